// The realtime page: each piece record fed once, the totals, the alternating chart, and one
// "订单实时" script per tick with a failing script reported and the others still run.
#include "ordmonfixture.h"

#include "core/textcodec.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCheckBox>
#include <QChartView>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

namespace wagetest {
namespace {

// Emitting timeout directly runs the page's slot at once, with no wait for the timer's interval.
void tick(QTimer *timer)
{
    ASSERT_NE(timer, nullptr);
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

TEST_F(OrdmonFixture, RealtimePageFeedsTotalsChartAndScripts)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    // All seeded piece records are moved to today, with an amount of half their quantity.
    exec(QStringLiteral("update f_jijm set jjje=ip_uuld*0.5, riqi=CAST(GETDATE() AS DATE)"));
    // 60 more piece records for the same order and process, one unit each.
    for (int i = 0; i < 60; ++i)
        addPieces(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("G1"), QStringLiteral("PH1"), QStringLiteral("01"), 1, 1);
    // Script 1 names a table that does not exist, and script 2 is a valid one, so a tick must
    // report the first and still reach the second.
    exec(QStringLiteral("insert into f_sqlcase (script_type,script_table,script_name,Script_index,Script_active,Script) values "
                        "('订单实时','f_pici','坏脚本',1,1,'update no_such_table set x=1')"));
    exec(QStringLiteral("insert into f_sqlcase (script_type,script_table,script_name,Script_index,Script_active,Script) values "
                        "('订单实时','f_pici','入库',2,1,'update f_pici set CurDaySL=7')"));
    openMonitor();
    auto *pages = control<QTabWidget>("PageControl2");
    // Showing the third page starts Timer2 and Timer3, and showing the first page stops them
    // again.
    pages->setCurrentIndex(2);
    auto *timer2 = control<QTimer>("Timer2");
    auto *timer3 = control<QTimer>("Timer3");
    EXPECT_TRUE(timer2->isActive());
    EXPECT_TRUE(timer3->isActive());

    // The scratch table is the first table whose name starts with tmp; the page creates it.
    const QString scratch = db->tableNames().filter(QRegularExpression(QStringLiteral("^tmp"))).value(0);
    ASSERT_FALSE(scratch.isEmpty());
    tick(timer2);
    // One tick copies 50 of the records, each dj_no only once; the second tick leaves the count at
    // 50, so nothing is copied twice.
    EXPECT_EQ(value(QStringLiteral("select count(*) from ") + scratch).toInt(), 50);
    EXPECT_EQ(value(QStringLiteral("select count(distinct dj_no) from ") + scratch).toInt(), 50);
    auto *chart = control<QChartView>("DBChart_pc");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->chart()->title(), QStringLiteral("当日员工计件排名"));
    EXPECT_EQ(control<QLabel>("Label_day")->text(), QStringLiteral("当日：40"));
    tick(timer2);
    EXPECT_EQ(value(QStringLiteral("select count(*) from ") + scratch).toInt(), 50);
    // The same timer switches the chart from the ranking to the month on each tick.
    EXPECT_EQ(chart->chart()->title(), QStringLiteral("月度日产量分析"));
    EXPECT_TRUE(timer2->isActive());

    // The first Timer3 tick runs the failing script: its message appears and the valid script has
    // not yet changed anything.
    tick(timer3);
    EXPECT_TRUE(prompt.saw(QStringLiteral("脚本“坏脚本”执行失败：数据表“no_such_table”不存在。脚本所做的修改已全部撤销，没有保留任何结果。")))
        << qPrintable(prompt.texts().join('\n'));
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where CurDaySL=7")).toInt(), 0);
    tick(timer3);
    // The second tick runs the script with the next Script_index, which sets one f_pici row to 7
    // and names itself in Label_dongtai.
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where CurDaySL=7")).toInt(), 1);
    EXPECT_EQ(control<QLabel>("Label_dongtai")->text(), QStringLiteral("核算：入库"));

    pages->setCurrentIndex(0);
    EXPECT_FALSE(timer2->isActive());
    EXPECT_FALSE(timer3->isActive());
}

// Board mode with every order on one page: each tick reaches the end and runs the warehousing
// scripts; a failing one is reported by name and the next still runs. "自定义过程" runs only
// the active scripts.
TEST_F(OrdmonFixture, BoardModeAndCustomProcedures)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    addOrder(QStringLiteral("D2"));
    addOrder(QStringLiteral("D3"));
    // Fills in the script name, Script_index, Script_active and the statement, in that order.
    const QString insert = QStringLiteral("insert into f_sqlcase (script_type,script_table,script_name,Script_index,Script_active,Script) "
                                          "values ('订单监控','f_pici','%1',%2,%3,'%4')");
    exec(insert.arg(QStringLiteral("坏的入库数量")).arg(1).arg(1).arg(QStringLiteral("update nowhere set x=1")));
    // This script is inactive (Script_active 0), while the scripts at index 1 and 3 are active.
    exec(insert.arg(QStringLiteral("今日入库数量")).arg(2).arg(0).arg(QStringLiteral("update f_pici set CurDaySL=3")));
    exec(insert.arg(QStringLiteral("月度成本")).arg(3).arg(1).arg(QStringLiteral("update f_pici set CurMonCB=5")));
    openMonitor();
    auto *board = control<QCheckBox>("CheckBox1");
    // The first click turns board mode on and starts Timer1; the click at the end turns it off
    // again.
    board->click();
    auto *timer1 = control<QTimer>("Timer1");
    EXPECT_TRUE(timer1->isActive());
    tick(timer1);
    const QString failed = QStringLiteral("脚本“坏的入库数量”执行失败：数据表“nowhere”不存在。脚本所做的修改已全部撤销，没有保留任何结果。");
    EXPECT_TRUE(prompt.saw(failed)) << qPrintable(prompt.texts().join('\n'));
    // After one tick the inactive script has set all three orders, and the active script at index
    // 3 has set none.
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where CurDaySL=3")).toInt(), 3);
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where CurMonCB=5")).toInt(), 0);
    EXPECT_TRUE(timer1->isActive());

    // CurDaySL and the recorded messages are reset, so what follows shows only the effect of
    // SpeedButton3.
    exec(QStringLiteral("update f_pici set CurDaySL=null"));
    prompt.shown.clear();
    click("SpeedButton3");
    // SpeedButton3 runs the active scripts: the one at index 3 now sets all three rows, the
    // inactive one none, and the failing one is reported again.
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where CurMonCB=5")).toInt(), 3);
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where CurDaySL=3")).toInt(), 0);
    EXPECT_TRUE(prompt.saw(failed)) << qPrintable(prompt.texts().join('\n'));
    board->click();
    EXPECT_FALSE(timer1->isActive());
}

// User scripts run whole or not at all within the command time-out: a failing second statement
// keeps nothing of the first, an endless warehousing script ends at the limit in board mode, and
// the clerk and Error.Log learn which script, which line and why.
TEST_F(OrdmonFixture, UserScriptsRunWholeOrNotAtAll)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    // Like the previous test's template, except that every script is active.
    const QString insert = QStringLiteral("insert into f_sqlcase (script_type,script_table,script_name,Script_index,Script_active,Script) "
                                          "values ('订单监控','f_pici','%1',%2,1,'%3')");
    exec(insert.arg(QStringLiteral("月度成本")).arg(1).arg(QStringLiteral("update f_pici set CurMonCB=5\nupdate f_pici set nosuch=1")));
    exec(insert.arg(QStringLiteral("当日成本")).arg(2).arg(QStringLiteral("update f_pici set CurSTCB=4")));
    openMonitor();
    const QString failed = QStringLiteral("脚本“月度成本”第 2 行的语句执行失败：字段“nosuch”不存在。脚本所做的修改已全部撤销，没有保留任何结果。");
    // 测算 of the script page on the first script
    QMetaObject::invokeMethod(control<QObject>("MyNavigator1"), "Click", Qt::DirectConnection, Q_ARG(QString, QStringLiteral("测算")));
    EXPECT_TRUE(prompt.saw(failed)) << qPrintable(prompt.texts().join('\n'));
    // The first statement's update is gone as well, so the script is undone as a whole.
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where CurMonCB=5")).toInt(), 0);
    prompt.shown.clear();
    click("SpeedButton3");
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where CurMonCB=5")).toInt(), 0);
    // The failure of the first script does not stop the second, which sets the single seeded
    // f_pici row.
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where CurSTCB=4")).toInt(), 1);
    EXPECT_TRUE(prompt.saw(failed)) << qPrintable(prompt.texts().join('\n'));
    // Error.Log is read as GBK; it must hold both the clerk's message and the database's own error
    // text.
    QString log = wage::fromGbk(dir.read(QStringLiteral("Error.Log")));
    EXPECT_TRUE(log.contains(QStringLiteral("脚本“月度成本”第 2 行的语句执行失败"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("no such column: nosuch"))) << qPrintable(log);

    exec(QStringLiteral("delete from f_sqlcase"));
    exec(insert.arg(QStringLiteral("循环入库数量")).arg(1).arg(QStringLiteral("update f_pici set CurDaySL=3\nwhile 1=1 begin select 1 end")));
    // A one-second limit keeps the tick short; the 15 s bound below only proves that the limit
    // ended it.
    db->setCommandTimeout(1);
    prompt.shown.clear();
    control<QCheckBox>("CheckBox1")->click();
    QElapsedTimer took;
    took.start();
    tick(control<QTimer>("Timer1"));
    EXPECT_LT(took.elapsed(), 15000);
    EXPECT_TRUE(prompt.saw(QStringLiteral("脚本“循环入库数量”第 2 行的语句执行失败：执行超时（超过 1 秒），整批语句已中止，所做的修改已全部撤销。")))
        << qPrintable(prompt.texts().join('\n'));
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where CurDaySL=3")).toInt(), 0);
    EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
    control<QCheckBox>("CheckBox1")->click();
}

// The totals and the chart read ranges of dates; they must give what the whole-table
// statements give, for records on the days around today, with and without a time of day.
TEST_F(OrdmonFixture, RealtimeTotalsAndChartMatchTheWholeTableStatements)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    exec(QStringLiteral("delete from f_jijm"));
    const QDate today = QDate::currentDate();
    // For each day from 45 days ago to 10 days ahead there are two records, one at midnight and
    // one at 17:45; the worker is W plus |offset| mod 7, and the amount is 50 + offset, so the day
    // 45 days back gets 5 and today gets 50.
    for (int offset = -45; offset <= 10; ++offset) {
        const QDate day = today.addDays(offset);
        for (const QString &at : {day.toString(Qt::ISODate), day.toString(Qt::ISODate) + QStringLiteral(" 17:45:00")})
            db->execute(QStringLiteral("insert into f_jijm (riqi,ry_no,ry_name,pc_no,ip_no,gsxu_no,ip_uuld,jjje) "
                                       "values (:d,:w,:w,'D1','P1','01',1,:j)"),
                        {{"d", at}, {"w", QStringLiteral("W%1").arg(qAbs(offset) % 7)}, {"j", 50 + offset}});
    }
    openMonitor();
    control<QTabWidget>("PageControl2")->setCurrentIndex(2);
    auto *timer2 = control<QTimer>("Timer2");
    auto *view = control<QChartView>("DBChart_pc");
    ASSERT_NE(view, nullptr);
    // Every bar's value, series by series and set by set, in drawing order.
    auto bars = [view] {
        QList<double> values;
        for (QAbstractSeries *s : view->chart()->series())
            if (auto *bs = qobject_cast<QBarSeries *>(s))
                for (QBarSet *set : bs->barSets())
                    for (int i = 0; i < set->count(); ++i)
                        values.append(set->at(i));
        return values;
    };
    // Column index of each row the statement returns, as numbers.
    auto column = [this](const QString &sql, int index) {
        QList<double> values;
        for (const QVariantList &row : db->query(sql).rows)
            values.append(row.value(index).toDouble());
        return values;
    };

    tick(timer2);
    // Each label must equal the same sum taken through whole-table date functions; today's two
    // records (50 each) make the day total 100.
    const QString total = QStringLiteral("SELECT ROUND(ISNULL(SUM(jjje),0),2) FROM f_jijm WHERE ");
    EXPECT_EQ(control<QLabel>("Label_day")->text(),
              QStringLiteral("当日：") + value(total + QStringLiteral("CONVERT(varchar(10), riqi, 120) = CONVERT(varchar(10), GETDATE(), 120)")).toString());
    EXPECT_EQ(control<QLabel>("Label_week")->text(),
              QStringLiteral("当周：") + value(total + QStringLiteral("YEAR(riqi) = YEAR(GETDATE()) AND DATEPART(WEEK, riqi) = DATEPART(WEEK, GETDATE())")).toString());
    EXPECT_EQ(control<QLabel>("Label_month")->text(),
              QStringLiteral("当月：") + value(total + QStringLiteral("YEAR(riqi) = YEAR(GETDATE()) AND MONTH(riqi) = MONTH(GETDATE())")).toString());
    // The ranking's bars must be today's per-person totals, the top 20 in rank order; here only W0
    // has records today, so there is one bar.
    EXPECT_EQ(bars(), column(QStringLiteral("WITH DayPersonData AS (SELECT f.ry_name, SUM(f.jjje) AS person_jjje, ROW_NUMBER() OVER(ORDER BY SUM(f.jjje) DESC) AS rn "
                                            "FROM f_jijm f WHERE CAST(f.riqi AS DATE) = CAST(GETDATE() AS DATE) GROUP BY f.ry_name) "
                                            "SELECT ry_name, person_jjje FROM DayPersonData WHERE rn <= 20 ORDER BY rn"), 1));
    EXPECT_FALSE(bars().isEmpty());

    tick(timer2);
    // A recursive list of every day of the month, left-joined so that days without records count
    // as 0; that gives one bar per day, as many as the month has.
    const QList<double> month = column(
        QStringLiteral("WITH MonthDayList AS (SELECT DATEFROMPARTS(YEAR(GETDATE()), MONTH(GETDATE()), 1) AS day_date UNION ALL "
                       "SELECT DATEADD(DAY, 1, day_date) FROM MonthDayList WHERE day_date < EOMONTH(GETDATE())) "
                       "SELECT t.day_date, ROUND(ISNULL(SUM(f.jjje), 0), 2) FROM MonthDayList t LEFT JOIN f_jijm f ON t.day_date = CAST(f.riqi AS DATE) "
                       "GROUP BY t.day_date ORDER BY t.day_date"),
        1);
    EXPECT_EQ(month.size(), today.daysInMonth());
    EXPECT_EQ(bars(), month);
}

} // namespace
} // namespace wagetest
