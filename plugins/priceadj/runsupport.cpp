/*
 * Helpers the long price runs share: BatchTransaction groups posted records into transactions it
 * opens itself, ProgressPacer limits how often the progress box is redrawn, ControlsOff freezes a
 * dataset's views for a scope, and free functions classify, word, log and report failures. A run
 * calls begin, then recordPosted per record and commit or commitAndContinue. On failure it calls
 * abandon, or leaves it to the destructor.
 */
#include "priceadj/runsupport.h"

#include "core/errlog.h"
#include "core/prompt.h"
#include "core/wageerror.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "kit/datagrid.h"
#include "progress/tprogress.h"

namespace priceadj {

BatchTransaction::BatchTransaction(wage::Connection *connection) : m_connection(connection) {}

BatchTransaction::~BatchTransaction()
{
    // A destructor may run while another exception unwinds the stack, so a failing rollback is
    // swallowed here.
    try {
        abandon();
    } catch (const std::exception &) {
    }
}

void BatchTransaction::begin()
{
    // Returns early when a transaction is already open, whoever opened it, so m_own is set only
    // for a transaction this object started.
    if (m_own || !m_connection || m_connection->inTransaction())
        return;
    m_connection->beginTransaction();
    m_own = true;
}

void BatchTransaction::commit()
{
    // The hook and the commit run only for an owned, open transaction; a throwing hook skips the
    // commit and leaves m_own and m_pending unchanged.
    if (m_own && m_connection && m_connection->inTransaction()) {
        if (m_beforeCommit)
            m_beforeCommit();
        m_connection->commit();
    }
    // Pending posts count as committed even when the transaction belongs to another owner; its
    // commit is left to that owner.
    m_own = false;
    m_committed += m_pending;
    m_pending = 0;
}

void BatchTransaction::commitAndContinue()
{
    commit();
    begin();
}

void BatchTransaction::abandon()
{
    // Rolls back only a transaction this object opened; the committed count keeps what earlier
    // commits saved.
    if (m_own && m_connection && m_connection->inTransaction())
        m_connection->rollback();
    m_own = false;
    m_pending = 0;
}

void ProgressPacer::showNow(int position, int maximum, const QString &text)
{
    // The QPointer turns a destroyed progress object into null, so the call is skipped.
    if (m_progress)
        m_progress->showpress(position, maximum, text);
}

ControlsOff::ControlsOff(wage::Dataset *dataset) : m_dataset(dataset)
{
    if (m_dataset) {
        // Records whether controls were already off, so the destructor re-enables only what this
        // object disabled.
        m_was = m_dataset->controlsDisabled();
        if (!m_was)
            m_dataset->disableControls();
    }
}

ControlsOff::~ControlsOff()
{
    if (m_dataset && !m_was && m_dataset->controlsDisabled())
        m_dataset->enableControls();
}

bool recordVanished(const std::exception &e)
{
    // Only a DbError whose reason starts with the fixed text counts; any other exception type
    // gives false.
    const auto *db = dynamic_cast<const wage::DbError *>(&e);
    return db && db->reason().startsWith(QStringLiteral("找不到要更新的记录"));
}

void closeProgress(Tprogress *progress)
{
    // Skips a progress object that has no form.
    if (progress && progress->form())
        progress->showpress(1, 1, QString());
}

bool rowDisplayed(const wage::DataGrid *grid, int row)
{
    // With no grid, every row counts as displayed.
    return !grid || grid->isRowShown(row);
}

QString failureText(const std::exception &e)
{
    return wage::userTextOf(e);
}

QString reasonText(const std::exception &e)
{
    QString text = failureText(e);
    const QString general = QStringLiteral("请稍后再试。");
    // Removes the general sentence once, and only when it ends the text.
    if (text.endsWith(general))
        text.chop(general.size());
    return text;
}

void logFailure(const QString &context, const std::exception &e)
{
    try {
        QString text = context;
        // Carriage returns in the caption become spaces, so the context stays on one line of the
        // log text.
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        wage::WriteTimedLog(text + QStringLiteral("：") + wage::logTextOf(e));
    } catch (...) {
        // A log that cannot be written must not hide the message from the clerk.
    }
}

void reportRunFailure(const QString &caption, const QString &text, const std::exception &e)
{
    // Logs before the message box, so the log entry exists even while the box waits for the clerk;
    // with no caption the log gets the text alone and the box gets a default caption.
    logFailure(caption.isEmpty() ? text : caption + QStringLiteral("：") + text, e);
    wage::prompt().error(text, caption.isEmpty() ? QStringLiteral("提示") : caption);
}

void cancelPending(wage::Dataset *dataset)
{
    try {
        // Only an edit or insert in progress is cancelled; a cancel that throws is dropped.
        if (dataset && (dataset->state() == wage::Dataset::Edit || dataset->state() == wage::Dataset::Insert))
            dataset->cancel();
    } catch (const std::exception &) {
    }
}

} // namespace priceadj
