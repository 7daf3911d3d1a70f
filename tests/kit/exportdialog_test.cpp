// The export menus' save dialog, driven as a clerk drives it: the real Qt file dialog opens,
// the type is picked from its list with the mouse and the keyboard, a name is typed and 保存 is
// pressed; the file written must be in the picked format under the name the system gives it.
#include "core/prompt.h"
#include "core/qttranslations.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "kit/datagrid.h"
#include "kit/disgrid.h"
#include "kit/exportdialog.h"
#include "kit/sheetreader.h"
#include "kitdb.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace kittest;

namespace {

bool hasChinese(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// Types as the clerk does: Latin letters, digits and marks as keys, Chinese through the input
// method, which hands the widget the chosen characters.
void typeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(w, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(w, &commit);
        }
    }
}

// Runs `drive` on the file dialog once it is open and modal.
void whenDialogOpens(std::function<void(QFileDialog *)> drive)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        drive(dialog);
    });
    poll->start();
}

struct Seen {
    QStringList types;
    QString acceptText, typeLabel, nameLabel, cancelText;
    bool popupShown = false;
};

// Picks type `index` (1-based) by opening the list with a click and walking it with the keys,
// types `name` and clicks the accept button.
void pickTypeAndSave(QFileDialog *dialog, int index, const QString &name, bool nameFirst, Seen *seen,
                     const QString &shotDir = QString())
{
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(types && edit && buttons);
    for (int i = 0; i < types->count(); ++i)
        seen->types << types->itemText(i);
    QPushButton *accept = buttons->button(QDialogButtonBox::Open) ? buttons->button(QDialogButtonBox::Open)
                                                                  : buttons->button(QDialogButtonBox::Save);
    QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
    seen->acceptText = accept ? accept->text() : QString();
    seen->cancelText = cancel ? cancel->text() : QString();
    if (auto *l = dialog->findChild<QLabel *>(QStringLiteral("fileTypeLabel")))
        seen->typeLabel = l->text();
    if (auto *l = dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel")))
        seen->nameLabel = l->text();
    // The dialog reads the folder in the background; a person looks before typing.
    QTest::qWait(300);
    auto typeName = [&] {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        typeText(edit, name);
    };
    if (nameFirst)
        typeName();
    QTest::mouseClick(types, Qt::LeftButton);
    QAbstractItemView *list = types->view();
    seen->popupShown = list->isVisible();
    // From the first entry down to the wanted one, then Enter.
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 1; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    if (!shotDir.isEmpty()) {
        QDir().mkpath(shotDir);
        list->window()->grab().save(shotDir + QStringLiteral("/export-dialog-types.png"));
    }
    QTest::keyClick(list, Qt::Key_Return);
    if (!nameFirst)
        typeName();
    if (!shotDir.isEmpty())
        dialog->grab().save(shotDir + QStringLiteral("/export-dialog.png"));
    QTest::mouseClick(accept, Qt::LeftButton);
}

struct ExportFixture {
    KitDb db;
    wage::Dataset ds{db.conn(), "select * from f_jijm order by dj_no"};
    wage::DataSource source{&ds};
    wage::DataGrid grid;
    QString dir;
    ExportFixture()
    {
        ds.open();
        DisGrid("f_jijm", "王五", &source, db.conn(), &grid);
        dir = db.path();
        // The real dialogs, not a script.
        wage::setPrompt(nullptr);
        QDir::setCurrent(dir);
    }
    // What the export command does with the answer.
    wage::ExportChoice exportVia(int type, const QString &name, bool nameFirst, Seen *seen, const QString &shot = {})
    {
        whenDialogOpens([=](QFileDialog *d) { pickTypeAndSave(d, type, name, nameFirst, seen, shot); });
        const wage::ExportChoice c = wage::askExportFile(QStringLiteral("导出"), QStringLiteral("临时输出"));
        if (!c.file.isEmpty() && c.known)
            grid.exportTo(c.file, c.format);
        return c;
    }
};

QByteArray head(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(200) : QByteArray();
}

} // namespace

TEST(ExportDialog, PickedTypeDecidesFormatAndExtension)
{
    ASSERT_TRUE(wage::installQtChineseTranslations()) << "Qt's Chinese translations are not installed";
    const struct {
        int type;
        const char *typed;
        bool nameFirst;
        const char *file;            // the name the file is written under
        wage::ExportFormat format;
        const char *starts;          // the first bytes of that format
    } cases[] = {
        {1, "报表.XLS", false, "报表.XLS", wage::ExportFormat::Xls, "<?xml"},
        {1, "报表", false, "报表.xls", wage::ExportFormat::Xls, "<?xml"},
        {2, "报表", false, "报表.csv", wage::ExportFormat::Csv, ""},
        {3, "月报", false, "月报.htm", wage::ExportFormat::Htm, ""},
        {4, "月报", false, "月报.rtf", wage::ExportFormat::Rtf, "{\\rtf"},
        {5, "临时输出", false, "临时输出.txt", wage::ExportFormat::Txt, ""},
        // A name typed with one extension and another type picked afterwards: the dialog
        // changes the extension to the picked type's.
        {2, "汇总.xls", true, "汇总.csv", wage::ExportFormat::Csv, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        ExportFixture f;
        Seen seen;
        const wage::ExportChoice choice = f.exportVia(c.type, QString::fromUtf8(c.typed), c.nameFirst, &seen);
        EXPECT_EQ(seen.types, wage::exportDialogTypes());
        ASSERT_TRUE(choice.known);
        EXPECT_EQ(choice.format, c.format);
        EXPECT_EQ(QFileInfo(choice.file).fileName(), QString::fromUtf8(c.file));
        ASSERT_TRUE(QFileInfo::exists(choice.file)) << choice.file.toStdString();
        EXPECT_TRUE(head(choice.file).startsWith(c.starts)) << head(choice.file).constData();
        if (c.format == wage::ExportFormat::Htm)
            EXPECT_TRUE(head(choice.file).toLower().contains("<html"));
        if (c.format == wage::ExportFormat::Csv || c.format == wage::ExportFormat::Txt) {
            // Read back: the separator is the format's, the rows the grid's.
            QList<QStringList> rows;
            QString reason;
            ASSERT_TRUE(wage::readSheetFile(choice.file, &rows, &reason)) << reason.toStdString();
            EXPECT_EQ(rows.value(0).value(2), QStringLiteral("员工姓名"));
            EXPECT_EQ(rows.size(), f.ds.recordCount() + 1);
        }
    }
}

TEST(ExportDialog, TypeListAndDialogSpeakChinese)
{
    ASSERT_TRUE(wage::installQtChineseTranslations());
    EXPECT_EQ(wage::exportDialogTypes(),
              (QStringList{QStringLiteral("xls格式 (*.xls)"), QStringLiteral("csv格式 (*.csv)"), QStringLiteral("htm格式 (*.htm)"),
                           QStringLiteral("rtf格式 (*.rtf)"), QStringLiteral("txt格式 (*.txt)")}));
    ExportFixture f;
    Seen seen;
    const wage::ExportChoice choice =
        f.exportVia(2, QStringLiteral("截图"), false, &seen, QStringLiteral(WAGE_KIT_SHOTS_DIR));
    EXPECT_TRUE(seen.popupShown);
    EXPECT_EQ(seen.types.size(), 5);
    for (const QString &text : {seen.acceptText, seen.cancelText, seen.typeLabel, seen.nameLabel})
        EXPECT_TRUE(hasChinese(text)) << text.toStdString();
    EXPECT_TRUE(seen.acceptText.contains(QStringLiteral("保存"))) << seen.acceptText.toStdString();
    EXPECT_TRUE(choice.file.endsWith(QStringLiteral("截图.csv")));

    // Cancelled: no file, nothing to write.
    whenDialogOpens([](QFileDialog *d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_TRUE(wage::askExportFile(QStringLiteral("导出"), QStringLiteral("临时输出")).file.isEmpty());
}

TEST(ExportDialog, FiltersOfEitherFormBecomeOneEntryPerType)
{
    EXPECT_EQ(wage::fileDialogFilters(QStringLiteral("xls格式|*.xls|csv格式|*.csv")),
              (QStringList{QStringLiteral("xls格式 (*.xls)"), QStringLiteral("csv格式 (*.csv)")}));
    EXPECT_EQ(wage::fileDialogFilters(QStringLiteral("表格|*.xls;*.xlsx")), QStringList{QStringLiteral("表格 (*.xls *.xlsx)")});
    EXPECT_EQ(wage::fileDialogFilters(QStringLiteral("xls格式 (*.xls);;所有文件 (*)")),
              (QStringList{QStringLiteral("xls格式 (*.xls)"), QStringLiteral("所有文件 (*)")}));
    EXPECT_EQ(wage::fileDialogFilters(QStringLiteral("xls格式 (*.xls)")), QStringList{QStringLiteral("xls格式 (*.xls)")});

    // A scripted or unattended service answers with a name only: its extension names the type.
    wage::ScopedScriptedPrompt prompt;
    prompt.files << QStringLiteral("/tmp/报表.rtf") << QStringLiteral("/tmp/报表");
    wage::ExportChoice c = wage::askExportFile(QStringLiteral("导出"), QStringLiteral("临时输出"));
    EXPECT_EQ(c.format, wage::ExportFormat::Rtf);
    EXPECT_EQ(c.file, QStringLiteral("/tmp/报表.rtf"));
    c = wage::askExportFile(QStringLiteral("导出"), QStringLiteral("临时输出"));
    EXPECT_EQ(c.format, wage::ExportFormat::Xls);
    EXPECT_EQ(c.file, QStringLiteral("/tmp/报表.xls"));
}
