// The window at the host's size: every tool bar and grid of the pages fits without making the
// window grow; progress boxes close when their work is done; the loading text of a process
// stands over the record grid while its records are read.
#include "pricefixture.h"
#include "pricehand.h"

#include "kit/datagrid.h"
#include "progress/tprogress_form.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

using namespace pricetest;

namespace {

// Whether the whole of `w` lies inside the window and inside every widget that holds it.
bool wholeOnScreen(QWidget *w)
{
    const QRect own(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        const QRect area(p->mapTo(w->window(), QPoint(0, 0)), p->size());
        if (!area.contains(own))
            return false;
        if (p->isWindow())
            break;
    }
    return true;
}

// Every column of the grid shows without scrolling.
void expectAllColumnsShown(wage::DataGrid *grid)
{
    QTableView *view = grid->view();
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible()) << grid->objectName().toStdString();
    int total = 0;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        if (!view->isColumnHidden(c))
            total += view->columnWidth(c);
    EXPECT_LE(total, view->viewport()->width()) << grid->objectName().toStdString();
}

} // namespace

TEST_F(PriceTest, EveryToolBarAndGridFitsTheHostsSize)
{
    PriceDb db;
    { PriceWindow first(db); }   // makes and registers the sheet table
    db.exec("insert into F_PriceAdjust (ip_no,ip_name,ip_gvge,gsxu_no,ip_gsxu,ip_djjw,Active_state) "
            "values ('P1','男式长袖衬衫（加厚款）','XXL','G01','裁剪',1.8,'有效')");
    PriceWindow w(db);
    const QSize host(1024, 700);
    ASSERT_EQ(w.form->size(), host);
    EXPECT_LE(w.form->minimumSizeHint().width(), host.width());
    queryByHand(w);
    ASSERT_FALSE(w.form->Panel5->isHidden());
    EXPECT_EQ(w.form->size(), host);
    expectAllColumnsShown(w.form->DBGrid1);
    clickTab(w.form->PageControl2, "导入调价表");
    EXPECT_EQ(w.form->size(), host);
    for (QPushButton *b : w.form->Panel5->findChildren<QPushButton *>()) {
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
        EXPECT_TRUE(wholeOnScreen(b)) << b->text().toStdString();
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
    }
    expectAllColumnsShown(w.form->DBGridEh_Imp);
    saveShot(w.form.get(), "priceadj_fit_sheet.png");
    clickTab(w.form->PageControl1, "全局调整");
    EXPECT_EQ(w.form->size(), host);
    for (QWidget *c : {static_cast<QWidget *>(w.form->BitBtn9), static_cast<QWidget *>(w.form->Edit2),
                       static_cast<QWidget *>(w.form->BitBtn2)})
        EXPECT_TRUE(wholeOnScreen(c)) << c->objectName().toStdString();
    saveShot(w.form.get(), "priceadj_fit_global.png");
}

TEST_F(PriceTest, ProgressAndLoadingTextsGoWhereTheyBelong)
{
    PriceDb db;
    PriceWindow w(db);
    auto progressShown = [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<Tprogress_form *>(top) && top->isVisible())
                return true;
        return false;
    };
    // The start-up box went once the window was up.
    EXPECT_FALSE(progressShown());
    // A query of the global page closes its box too.
    clickTab(w.form->PageControl1, "全局调整");
    queryByHand(w);
    EXPECT_FALSE(progressShown());
    EXPECT_EQ(w.host()->recordCount(), 7);
    clickTab(w.form->PageControl1, "单一工序调整");
    queryByHand(w);
    EXPECT_FALSE(progressShown());
    // A click on a process: the loading text stands over the record grid while its records
    // are read, and the status bar is not used for it.
    bool overGrid = false;
    QString status;
    QObject::connect(w.host(), &wage::Dataset::afterOpen, w.form.get(), [&] {
        QLabel *label = w.form->Label_Preview;
        overGrid = label->isVisible() && label->text() == "正在生成预览数据.....检查无误，可进行调价。"
                   && label->parentWidget() == w.form->DBGrid2 && label->geometry().contains(w.form->DBGrid2->rect().center());
        status = w.form->statusPanel(0)->text();
        saveShot(w.form.get(), "priceadj_loading.png");
    });
    clickCell(w.form->DBGrid1, "工序编号", "G02");
    EXPECT_TRUE(overGrid);
    EXPECT_NE(status, "正在生成预览数据.....检查无误，可进行调价。");
    EXPECT_FALSE(w.form->Label_Preview->isVisible());
    EXPECT_EQ(w.host()->recordCount(), 1);
    EXPECT_EQ(w.form->statusPanel(0)->text(), "共有1条符合条件的记录");
}
