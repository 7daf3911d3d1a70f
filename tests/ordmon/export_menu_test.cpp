// 导出 of the grids' context menu, as the clerk uses it: a right click on the order grid, a
// click on 导出, the real save dialog with its type list, and the file read back.
#include "ordmonfixture.h"

#include "core/prompt.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "filedialogdriver.h"
#include "kit/datagrid.h"
#include "kit/exportdialog.h"
#include "kit/sheetreader.h"
#include "kit/shellopen.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTest>

namespace wagetest {
namespace {

// Message boxes from the script, the save dialog real.
class RealSaveDialog : public wage::ScriptedPrompt {
public:
    QString saveFileNameOfType(const QString &caption, const QString &name, const QStringList &types,
                               int *chosen) override
    {
        wage::setPrompt(nullptr);
        const QString file = wage::prompt().saveFileNameOfType(caption, name, types, chosen);
        wage::setPrompt(this);
        return file;
    }
};

class ExportMenu : public OrdmonFixture {};

TEST_F(ExportMenu, RightClickExportWritesThePickedFormat)
{
    makeDatabase(wage::Dialect::Access, 0);
    seedWorkedExample();
    addOrder(QStringLiteral("D2"));
    openMonitor();
    RealSaveDialog boxes;
    wage::setPrompt(&boxes);
    QStringList opened;
    wage::setShellOpener([&opened](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    });
    QDir::setCurrent(dir.path());

    auto *grid = control<wage::DataGrid>("DBGridEh_Master");
    ASSERT_NE(grid, nullptr);
    const int records = grid->dataSource()->dataSet()->recordCount();
    ASSERT_GE(records, 2);

    // The right click as the platform delivers it to the grid.
    QWidget *cells = grid->view()->viewport();
    const QPoint at(20, 10);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, cells->mapToGlobal(at));
    QApplication::sendEvent(cells, &rightClick);
    auto *menu = control<QMenu>("PopupMenu1");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction *exportItem = control<QAction>("N1");
    ASSERT_TRUE(exportItem && exportItem->isVisible());
    EXPECT_EQ(exportItem->text(), QStringLiteral("导出"));
    if (const QByteArray shots = qgetenv("WAGE_SHOT_DIR"); !shots.isEmpty())
        menu->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/ordmon-export-menu.png"));

    FileDialogSeen seen;
    whenFileDialogOpens([&seen](QFileDialog *d) {
        pickTypeAndAccept(d, 2, QStringLiteral("订单汇总"), false, &seen, QString::fromLocal8Bit(qgetenv("WAGE_SHOT_DIR")));
    });
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(exportItem).center());
    wage::setShellOpener(nullptr);

    EXPECT_EQ(seen.types, wage::exportDialogTypes());
    EXPECT_EQ(seen.types.value(1), QStringLiteral("csv格式 (*.csv)"));
    const QString file = QDir(dir.path()).filePath(QStringLiteral("订单汇总.csv"));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(boxes.saw(QStringLiteral("数据导出完成，") + file)) << boxes.texts().join('\n').toStdString();
    EXPECT_EQ(opened, QStringList{file});
    QList<QStringList> rows;
    QString reason;
    ASSERT_TRUE(wage::readSheetFile(file, &rows, &reason)) << reason.toStdString();
    // A title row, then the grid's rows.
    EXPECT_EQ(rows.size(), records + 1);
    // The title row is the grid's shown titles in the grid's order (the tick column has none).
    QStringList titles;
    QTableView *view = grid->view();
    for (int visual = 0; visual < view->model()->columnCount(); ++visual) {
        const int column = view->horizontalHeader()->logicalIndex(visual);
        const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
        if (!view->isColumnHidden(column) && !title.isEmpty())
            titles << title;
    }
    EXPECT_EQ(rows.value(0), titles);
}

} // namespace
} // namespace wagetest
