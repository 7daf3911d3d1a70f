// The statistics mode changed by the administrator in the piece-rate options window while an
// order already has process rows: the next refresh counts only the rows of the new mode, and
// the lines show their completion in every mode.
#include "ordmonfixture.h"

#include "kit/tradiogroup.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace wagetest {
namespace {

// One case of the suite: the database dialect, the statistics mode the database is made with
// (`from`), and the mode the administrator then picks in the options window (`to`).
struct ModeChange {
    wage::Dialect dialect;
    int from, to;
};

// Each case builds its database with `from`, refreshes once, switches to `to` through the real
// options window, and refreshes again; `changeModeInWindow` and `totals` are the two steps the
// test body chains.
class StatisticsModeChange : public OrdmonFixture, public ::testing::WithParamInterface<ModeChange> {
protected:
    // The administrator opens 选项设置 of the piece records, picks the mode and presses 应用;
    // the host restarts with the order module and the monitoring window again.
    void changeModeInWindow(int mode)
    {
        // The mode is changed the way the administrator does it, through the piece module f_jijm
        // and its 选项设置 function, rather than by writing tempconfig, so the apply path and its host
        // restart are covered too.
        host::TModuleForm *pieces = mainForm->openModule(QStringLiteral("f_jijm"));
        ASSERT_NE(pieces, nullptr);
        ASSERT_TRUE(pieces->openFunction(QStringLiteral("选项设置")));
        QWidget *options = nullptr;
        // The options window is a separate top-level widget, so it is found by its class name
        // among the visible top-levels; if several match, the last one listed is used.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && qstrcmp(w->metaObject()->className(), "TJJXXForm") == 0)
                options = w;
        }
        ASSERT_NE(options, nullptr);
        auto *orderMode = options->findChild<QCheckBox *>(QStringLiteral("CheckBox2"));
        ASSERT_NE(orderMode, nullptr);
        // The click lands 8 pixels from the left edge, on the indicator, so only the box is
        // toggled; the mode group below is asserted visible only after this box is ticked.
        if (!orderMode->isChecked())
            QTest::mouseClick(orderMode, Qt::LeftButton, {}, QPoint(8, orderMode->height() / 2));
        auto *modes = options->findChild<TRadioGroup *>(QStringLiteral("RadioGroup1"));
        ASSERT_NE(modes, nullptr);
        ASSERT_TRUE(modes->isVisible());
        QRadioButton *item = modes->button(mode);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
        // This confirms that the click on the indicator really selected the requested item before
        // the change is applied.
        ASSERT_EQ(modes->ItemIndex(), mode);
        // Pressing BitBtn3 must ask the host for exactly one restart; `restarts` is the fixture's
        // counter of those requests.
        const int before = restarts;
        QTest::mouseClick(options->findChild<QPushButton *>(QStringLiteral("BitBtn3")), Qt::LeftButton);
        ASSERT_EQ(restarts, before + 1);
        options->close();
        // The restart is played out here: the modules are closed, pending events are run, and the
        // order module and its 订单监控 function are opened again, so `orders` and `monitor()` refer
        // to the new window.
        mainForm->closeModules();
        QApplication::processEvents();
        orders = mainForm->openModule(QStringLiteral("f_pici"));
        ASSERT_NE(orders, nullptr);
        ASSERT_TRUE(orders->openFunction(QStringLiteral("订单监控")));
        ASSERT_NE(monitor(), nullptr);
    }

    // Order figures come from f_pici and line figures from f_pcmx, which the worked example fills
    // with one order and one line.
    struct Totals {
        double orderValue, orderPlanned, orderHours, orderProfit, orderDone, lineValue, lineUnitCost, linePlanned, lineDone;
    };
    Totals totals()
    {
        // The queries have no where clause, so they rely on that single order and single line; on
        // any other row count the checks fail and zeros are returned instead of indexing past the
        // end.
        const wage::QueryResult o = db->query(QStringLiteral("select pc_total,ip_jhsccb,WorkHours,shengchanYK,pc_wcl from f_pici"));
        const wage::QueryResult l = db->query(QStringLiteral("select pc_total,ip_dwsccb,ip_jhsccb,pc_wcl from f_pcmx"));
        EXPECT_EQ(o.rows.size(), 1);
        EXPECT_EQ(l.rows.size(), 1);
        if (o.rows.size() != 1 || l.rows.size() != 1)
            return {};
        return {o.rows[0][0].toDouble(), o.rows[0][1].toDouble(), o.rows[0][2].toDouble(), o.rows[0][3].toDouble(),
                o.rows[0][4].toDouble(), l.rows[0][0].toDouble(), l.rows[0][1].toDouble(), l.rows[0][2].toDouble(),
                l.rows[0][3].toDouble()};
    }
};

// This builds a readable test name from the case, for example MsSql, 1 and 2 give "MsSqlFrom1To2".
std::string changeName(const ::testing::TestParamInfo<ModeChange> &info)
{
    return (info.param.dialect == wage::Dialect::Access ? std::string("Access") : std::string("MsSql")) + "From"
           + std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
}

// The worked example: value 30 of planned cost 110, 30 hours; the line 30/110 done.
TEST_P(StatisticsModeChange, FiguresCountOnlyTheRowsOfTheNewMode)
{
    makeDatabase(GetParam().dialect, GetParam().from);
    // dingdan_mode is set to 1 in tempconfig before the window opens, so every case runs with the
    // same setting there.
    exec(QStringLiteral("insert into tempconfig (key_name,key_index) values ('dingdan_mode',1)"));
    seedWorkedExample();
    openMonitor();
    // The first refresh fills the process rows under the old mode; only its hours are checked,
    // because the comparison that matters comes after the change.
    click("ToolButton1");
    const Totals first = totals();
    EXPECT_NEAR(first.orderHours, 30, 1e-9);

    changeModeInWindow(GetParam().to);
    ASSERT_EQ(value(QStringLiteral("select key_index from tempconfig where key_name='statistics_mode'")).toInt(), GetParam().to);
    click("ToolButton1");
    const Totals after = totals();
    // These are the worked numbers: value 30 against a planned cost of 110 and 30 hours; the
    // profit of 80 equals 110 less 30; completion is 30/110 ≈ 0.2727 for both the order and the
    // line.
    const Totals expected{30, 110, 30, 80, 30.0 / 110, 30, 1.1, 110, 30.0 / 110};
    EXPECT_NEAR(after.orderValue, expected.orderValue, 1e-9);
    EXPECT_NEAR(after.orderPlanned, expected.orderPlanned, 1e-9);
    EXPECT_NEAR(after.orderHours, expected.orderHours, 1e-9);
    EXPECT_NEAR(after.orderProfit, expected.orderProfit, 1e-9);
    // The completion ratios are compared within 1e-4 rather than 1e-9, so a ratio kept to four
    // decimals, 0.2727, still passes.
    EXPECT_NEAR(after.orderDone, expected.orderDone, 1e-4);
    EXPECT_NEAR(after.lineValue, expected.lineValue, 1e-9);
    EXPECT_NEAR(after.lineUnitCost, expected.lineUnitCost, 1e-9);
    EXPECT_NEAR(after.linePlanned, expected.linePlanned, 1e-9);
    EXPECT_NEAR(after.lineDone, expected.lineDone, 1e-4);
    // Only the new mode's rows are left: one per process.
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pcjk")).toInt(), 2);
    // In mode 2 both remaining rows must carry the batch number PH1 of the worked example's line.
    if (GetParam().to == 2)
        EXPECT_EQ(value(QStringLiteral("select count(*) from f_pcjk where g_ph='PH1'")).toInt(), 2);
    // Another summary changes nothing.
    click("ToolButton2");
    EXPECT_NEAR(totals().orderHours, 30, 1e-9);
    EXPECT_NEAR(totals().orderValue, 30, 1e-9);
}

// Five changes among modes 0, 1 and 2, split over both dialects; each case starts from a freshly
// made database.
INSTANTIATE_TEST_SUITE_P(Changes, StatisticsModeChange,
                         ::testing::Values(ModeChange{wage::Dialect::MsSql, 1, 2}, ModeChange{wage::Dialect::Access, 0, 2},
                                           ModeChange{wage::Dialect::MsSql, 0, 1}, ModeChange{wage::Dialect::Access, 2, 1},
                                           ModeChange{wage::Dialect::MsSql, 2, 0}),
                         changeName);

} // namespace
} // namespace wagetest
