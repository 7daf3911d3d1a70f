// What the window looks like at its edges: the remembered pane sizes through repeated
// openings, the process rows' footer, the month chart's day labels.
#include "ordmonfixture.h"

#include "core/inifile.h"
#include "db/dataset.h"
#include "kit/datagrid.h"
#include "kit/gridfooter.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace wagetest {
namespace {

// The three keys in the display section of USERTEM.INI, in the same order as each case's values
// and as the three sizes checked below: the master grid's width, Panel0's height and
// PageControl1's height.
const char *const kLayoutKeys[] = {"PCJKForm_EhMaster", "PCJKForm_Panel0", "PCJKForm_PageC"};

// Reads one key with "(none)" passed as the default value, so the comparison fails visibly against
// any expected number when that is what comes back.
QString stored(const char *key)
{
    return inistring(QStringLiteral("display"), QString::fromLatin1(key), QStringLiteral("(none)"), QStringLiteral("USERTEM.INI"),
                     QStringLiteral("read"));
}

// mkpath makes the directory and any missing parents, and does nothing if it already exists; the
// suffix of name picks the image format.
void shot(QWidget *w, const QString &name)
{
    QDir().mkpath(QStringLiteral(ORDMON_SHOTS_DIR));
    w->grab().save(QStringLiteral(ORDMON_SHOTS_DIR "/") + name);
}

// Each test opens the monitor window, measures it, and closes it through the host, so the next
// opening starts from what was written to USERTEM.INI.
class Layout : public OrdmonFixture {
protected:
    // The close box, then the host frees the window; the next opening makes a new one, which
    // reads the remembered sizes again.
    void closeAndFree()
    {
        ASSERT_NE(monitor(), nullptr);
        // The window is closed first and each loaded plugin closed after it; processEvents then
        // lets any deferred deletion finish before the check.
        monitor()->close();
        for (const host::LoadedPlugin &p : plugins.plugins())
            p.close();
        QApplication::processEvents();
        // The window must be gone here, otherwise the next openShown would reuse it and never
        // reread the stored sizes.
        ASSERT_EQ(monitor(), nullptr);
    }
    void openShown()
    {
        openMonitor();
        QWidget *w = monitor();
        ASSERT_NE(w, nullptr);
        // Waiting until the window is exposed and then processing events lets the splitters take
        // their sizes before anything is measured.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QApplication::processEvents();
    }
};

TEST_F(Layout, FiveOpeningsLeaveEveryStoredSizeAsItWas)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    openShown();
    // The first close writes the sizes the window used, so after it the defaults below must be
    // present.
    closeAndFree();
    // Nothing stored: the defaults are stored, then kept.
    const QStringList defaults{QStringLiteral("280"), QStringLiteral("288"), QStringLiteral("264")};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stored(kLayoutKeys[i]), defaults.at(i)) << kLayoutKeys[i];

    // Each case gives three values for kLayoutKeys by index, and what names the case in failure
    // messages.
    const struct {
        const char *what;
        QStringList values;
    } cases[] = {
        {"defaults", defaults},
        {"stored by a user", {QStringLiteral("500"), QStringLiteral("350"), QStringLiteral("150")}},
        {"narrow panes", {QStringLiteral("120"), QStringLiteral("140"), QStringLiteral("130")}},
        // More than this window has room for: shown smaller, remembered as chosen.
        {"larger than the window", {QStringLiteral("2000"), QStringLiteral("1500"), QStringLiteral("1200")}},
    };
    // The values are written, then the window is opened and closed five times; each close must
    // write back exactly what was written.
    for (const auto &c : cases) {
        for (int i = 0; i < 3; ++i)
            inistring(QStringLiteral("display"), QString::fromLatin1(kLayoutKeys[i]), c.values.at(i), QStringLiteral("USERTEM.INI"),
                      QStringLiteral("write"));
        for (int cycle = 1; cycle <= 5; ++cycle) {
            openShown();
            // The sizes are compared only while the first value is below 1000; of the four cases
            // (280, 500, 120, 2000) only "larger than the window" is skipped, because it is shown
            // smaller than stored.
            if (c.values.first().toInt() < 1000) {
                EXPECT_EQ(control<QWidget>("DBGridEh_Master")->width(), c.values.at(0).toInt()) << c.what;
                EXPECT_EQ(control<QWidget>("Panel0")->height(), c.values.at(1).toInt()) << c.what;
                EXPECT_EQ(control<QWidget>("PageControl1")->height(), c.values.at(2).toInt()) << c.what;
            }
            // One picture per case, named from the first value, for example layout-500.png.
            if (cycle == 1)
                shot(monitor(), QStringLiteral("layout-%1.png").arg(c.values.first()));
            closeAndFree();
            // The check comes after closing, so a window that had to shrink a pane must still
            // leave the chosen value stored, for example 2000 rather than the width actually
            // shown.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(stored(kLayoutKeys[i]), c.values.at(i)) << c.what << ", cycle " << cycle << ", " << kLayoutKeys[i];
        }
    }
}

// A handle the user drags is the size remembered; the window's own resizing leaves the pane as
// it is.
TEST_F(Layout, DraggedSizeIsRememberedAndKeptOnResize)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    openShown();
    auto *split = control<QSplitter>("Splitter2");
    ASSERT_NE(split, nullptr);
    // handle(1) sits between the splitter's first and second widgets; QSplitter never shows
    // handle(0).
    QWidget *handle = split->handle(1);
    const QPoint grip = handle->rect().center();
    // Press, a move 40 px to the right, and a release at the moved point; 320 is the default 280
    // plus those 40 px.
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(40, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(40, 0));
    QApplication::processEvents();
    const int dragged = control<QWidget>("DBGridEh_Master")->width();
    EXPECT_EQ(dragged, 320);
    // The window shrinks by 150 by 100 px; neither the dragged width nor Panel0's default 288 may
    // change with it.
    monitor()->resize(monitor()->width() - 150, monitor()->height() - 100);
    QApplication::processEvents();
    EXPECT_EQ(control<QWidget>("DBGridEh_Master")->width(), dragged);
    EXPECT_EQ(control<QWidget>("Panel0")->height(), 288);
    closeAndFree();
    // Closing stores the dragged width, not the default.
    EXPECT_EQ(stored("PCJKForm_EhMaster"), QString::number(dragged));
}

// The process rows total their quantities in one footer row, and the total follows a run.
TEST_F(Layout, ProcessRowsHaveAFooterOfQuantities)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    openShown();
    auto *grid = control<wage::DataGrid>("Ordmon_DBGridEh");
    ASSERT_NE(grid, nullptr);
    // ToolButton1 loads the process rows; the worked example gives two of them.
    QTest::mouseClick(control<QWidget>("ToolButton1"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(grid->dataset()->recordCount(), 2);
    EXPECT_TRUE(grid->footerSums());
    // Finds the column by field name regardless of case and returns its footer text; "(no column)"
    // makes a missing column fail both the numeric and the empty checks.
    auto footerOf = [grid](const char *field) {
        for (int i = 0; i < grid->columnCount(); ++i)
            if (grid->column(i).fieldName.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                return grid->footerText(i);
        return QStringLiteral("(no column)");
    };
    // Planned 100 + 200, made 30 + 50, outstanding 70 + 150.
    EXPECT_EQ(footerOf("pc_dhul").toDouble(), 300);
    EXPECT_EQ(footerOf("pc_sjcl").toDouble(), 80);
    EXPECT_EQ(footerOf("pc_wwsl").toDouble(), 220);
    // Units per product, days and averages have no total.
    EXPECT_EQ(footerOf("zcsl"), QString());
    EXPECT_EQ(footerOf("ip_days"), QString());
    EXPECT_EQ(footerOf("ip_rjcl"), QString());
    shot(control<QWidget>("GroupBox1"), QStringLiteral("process-footer.png"));

    // At the host's default size the remembered heights above and below leave the process rows
    // a row and their footer, not nothing.
    closeAndFree();
    // The host is set to 1024 by 700 before the next opening, so the window takes its size from
    // there.
    mainForm->setGeometry(20, 20, 1024, 700);
    openShown();
    QTest::mouseClick(control<QWidget>("ToolButton1"), Qt::LeftButton);
    QApplication::processEvents();
    grid = control<wage::DataGrid>("Ordmon_DBGridEh");
    QTableView *rows = grid->view();
    ASSERT_EQ(rows->model()->rowCount(), 2);
    // The bottom of the first row must lie inside the viewport, so at least one whole row is
    // visible above the footer.
    EXPECT_LE(rows->rowViewportPosition(0) + rows->rowHeight(0), rows->viewport()->height());
    EXPECT_TRUE(grid->footer()->isVisible());
    EXPECT_GT(grid->footer()->height(), 0);
    // At this size the remembered height of the lower pane stays at its default 264.
    EXPECT_EQ(stored("PCJKForm_PageC"), QStringLiteral("264"));
    shot(monitor(), QStringLiteral("process-footer-1024.png"));
}

// Every label of both charts is readable, whole, at the host's default size and others: the
// ranking's names (the first tick) and the month's day numbers (the second).
TEST_F(Layout, ChartLabelsAreWhole)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    // The seeded piece records are removed, so only the 21 below are counted.
    exec(QStringLiteral("delete from f_jijm"));
    const QStringList names = QStringLiteral("王伟,李秀英,张敏,刘洋,陈静,杨磊,赵丽,黄强,周杰,吴芳,徐明,孙丽娟,马超,朱红,胡军,郭晓燕,何平,"
                                             "高峰,林小红,罗勇,梁晨")
                                  .split(QLatin1Char(','));
    // Each name gets one record dated today with amount 1000 − 37·i: the first gets 1000, the
    // twentieth 297 and the last 260, so the last name ranks 21st and falls outside the top 20.
    for (int i = 0; i < names.size(); ++i)
        db->execute(QStringLiteral("insert into f_jijm (riqi,ry_no,ry_name,pc_no,ip_no,gsxu_no,ip_uuld,jjje) "
                                   "values (CAST(GETDATE() AS DATE),:w,:w,'D1','P1','01',1,:j)"),
                    {{"w", names.at(i)}, {"j", 1000 - i * 37}});
    const QSize sizes[] = {{1024, 700}, {1200, 800}, {800, 600}};
    for (const QSize &size : sizes) {
        // The previous window is closed and the host resized only when a host form already exists.
        if (mainForm) {
            closeAndFree();
            mainForm->setGeometry(20, 20, size.width(), size.height());
        }
        openShown();
        // If the window did not come up at the host's size less 10 px of height, it is closed and
        // opened once more at the same host size.
        if (monitor()->size() != size - QSize(0, 10)) {
            closeAndFree();
            mainForm->setGeometry(20, 20, size.width(), size.height());
            openShown();
        }
        QTabBar *tabs = control<QTabWidget>("PageControl2")->tabBar();
        // The third tab is clicked at its centre, as a user would; selecting it is what drives the
        // realtime page.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        ASSERT_EQ(control<QTabWidget>("PageControl2")->currentIndex(), 2);
        auto *timer2 = control<QTimer>("Timer2");
        auto *view = control<QChartView>("DBChart_pc");
        // The texts drawn whole within the chart (a label pushed past its edge is not shown).
        auto labels = [view] {
            QApplication::processEvents();
            // Grabbing the view forces a paint, which is when the axis labels get their final
            // positions.
            view->grab();   // lays out the axis labels
            const QRectF chart = view->chart()->mapRectToScene(view->chart()->rect());
            QStringList shown;
            for (QGraphicsItem *item : view->scene()->items())
                if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && text->isVisible()) {
                    const QRectF r = text->sceneBoundingRect();
                    // Only the horizontal extent is tested; a label partly outside the chart's
                    // left or right edge is left out of the list.
                    if (r.left() >= chart.left() && r.right() <= chart.right())
                        shown << text->toPlainText();
                }
            return shown;
        };
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());

        // The first tick shows the ranking and the second the month chart; the title checks
        // confirm which one is being examined.
        QMetaObject::invokeMethod(timer2, "timeout", Qt::DirectConnection);
        ASSERT_EQ(view->chart()->title(), QStringLiteral("当日员工计件排名"));
        QStringList shown = labels();
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(shown.contains(names.at(i))) << names.at(i).toStdString() << " at " << at.toStdString();
        EXPECT_FALSE(shown.contains(names.last())) << "only the first 20";
        for (const QString &t : shown)
            EXPECT_FALSE(t.contains(QStringLiteral("…")) || t.contains(QStringLiteral("..."))) << t.toStdString() << " at " << at.toStdString();
        shot(monitor(), QStringLiteral("ranking-%1.png").arg(size.width()));

        QMetaObject::invokeMethod(timer2, "timeout", Qt::DirectConnection);
        ASSERT_EQ(view->chart()->title(), QStringLiteral("月度日产量分析"));
        shown = labels();
        // Every day of the current month, 28 to 31 of them, must appear as its own label.
        const int days = QDate::currentDate().daysInMonth();
        for (int day = 1; day <= days; ++day)
            EXPECT_TRUE(shown.contains(QString::number(day))) << "day " << day << " at " << at.toStdString();
        for (const QString &t : shown)
            EXPECT_FALSE(t.contains(QStringLiteral("…")) || t.contains(QStringLiteral("..."))) << t.toStdString() << " at " << at.toStdString();
        shot(monitor(), QStringLiteral("month-chart-%1.png").arg(size.width()));
    }
}

} // namespace
} // namespace wagetest
