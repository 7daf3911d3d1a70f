// Distribution of updates through the database: registering and storing on this workstation,
// taking a stored version over, and the document-management window.
#include "frm_main.h"

#include "lansync.h"
#include "updaterfiles.h"
#include "updatefile_form.h"

#include "core/config.h"

#include <QPushButton>
#include <QToolBar>

// Fills a SyncContext with the connection, progress display, parameters and any unfinished update
// version, then hands the whole sync to updater::ClientSync, which reports back only through the
// three callbacks.
bool TFrm_Main::ClientSync()
{
    updater::SyncContext context;
    context.connection = ADOConnection1;
    context.progress = progress1;
    context.parameters = m_parameters;
    context.unfinishedVersion = updater::unfinishedUpdate();
    context.status = [this](const QString &text) { setStatusText(2, text); };
    context.startProgram = [this](const QString &fileName) { return startProgram(fileName); };
    // The outcome is set before endRun so the run ends recorded as Updated rather than with its
    // earlier outcome.
    context.endProcess = [this] {
        m_outcome = Outcome::Updated;
        endRun();
    };
    return updater::ClientSync(context);
}

int TFrm_Main::RegisterVersion(const QString &version)
{
    return updater::RegisterVersion(ADOConnection1, GetConType(), version);
}

void TFrm_Main::StorePackageFile(int versionId, const QString &filePath, const QString &description)
{
    updater::StorePackageFile(ADOConnection1, GetConType(), versionId, filePath, description);
}

void TFrm_Main::BitBtn2Click()
{
    guarded([this] {
        // Document management works only on SQL Server; on any other dialect the button disables
        // itself and nothing opens.
        if (GetConType() != QLatin1String("MSSQL")) {
            BitBtn2->setEnabled(false);
            return;
        }
        // Runs before the form is built, so the form's queries open against a database already
        // prepared for them.
        updater::PrepareDocumentManagement(ADOConnection1);
        TUpdateFile form(ADOConnection1, this);
        form.ToolBar1->setVisible(true);
        form.openQueries();
        showModal(&form);
    });
}
