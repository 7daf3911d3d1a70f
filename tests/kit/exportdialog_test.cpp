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
#include "filedialogdriver.h"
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
    wage::ExportChoice exportVia(int type, const QString &name, bool nameFirst, wagetest::FileDialogSeen *seen, const QString &shot = {})
    {
        wagetest::whenFileDialogOpens([=](QFileDialog *d) { wagetest::pickTypeAndAccept(d, type, name, nameFirst, seen, shot); });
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
        wagetest::FileDialogSeen seen;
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
    wagetest::FileDialogSeen seen;
    const wage::ExportChoice choice =
        f.exportVia(2, QStringLiteral("截图"), false, &seen, QStringLiteral(WAGE_KIT_SHOTS_DIR));
    EXPECT_TRUE(seen.popupShown);
    EXPECT_EQ(seen.types.size(), 5);
    for (const QString &text : {seen.acceptText, seen.cancelText, seen.typeLabel, seen.nameLabel})
        EXPECT_TRUE(hasChinese(text)) << text.toStdString();
    EXPECT_TRUE(seen.acceptText.contains(QStringLiteral("保存"))) << seen.acceptText.toStdString();
    EXPECT_TRUE(choice.file.endsWith(QStringLiteral("截图.csv")));

    // Cancelled: no file, nothing to write.
    wagetest::whenFileDialogOpens([](QFileDialog *d) { QTest::keyClick(d, Qt::Key_Escape); });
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
