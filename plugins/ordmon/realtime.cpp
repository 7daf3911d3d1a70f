// The realtime page "实时产能": the newest piece records fed into the scratch table, the day,
// week and month totals, the alternating chart, and today's orders with one "订单实时" script
// per tick. Each timer is stopped while its handler runs, so a slow tick is skipped, never
// stacked.
#include "ordmon/runfailure.h"
#include "ordmon/tordmon_form.h"

#include "core/config.h"
#include "core/errlog.h"
#include "core/handlerguard.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/disgrid.h"
#include "kit/tradiogroup.h"
#include "net/alert.h"

#include <QSignalBlocker>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QValueAxis>

namespace {

// Moves the grid's cursor down by one screen of rows, the viewport height divided by the row
// height (300 px over 24 px rows gives 12). Both qMax calls keep the step at least 1 when the row
// height reads 0 or the viewport is shorter than a row. It does nothing for a missing grid or an
// inactive or empty dataset.
void pageDown(wage::DataGrid *grid)
{
    wage::Dataset *d = grid ? grid->dataset() : nullptr;
    if (!d || !d->isActive() || d->isEmpty())
        return;
    const int rowHeight = qMax(1, grid->view()->verticalHeader()->defaultSectionSize());
    const int page = qMax(1, grid->view()->viewport()->height() / rowHeight);
    d->moveBy(page);
    grid->view()->viewport()->update();
}

} // namespace

// Builds a comma-separated list of the dataset's fields, dropping a_id and Pat_id in any case.
// With a prefix, each name is qualified: fields a_id, dj_no, riqi with prefix "t" give
// "t.dj_no,t.riqi". Timer2Timer uses it twice on the same dataset, so the INSERT column list and
// the SELECT list match in order and count.
QString TOrdmon_form::JoinFieldNames(wage::Dataset *dataset, const QString &prefix)
{
    QStringList names;
    for (const QString &name : dataset->fieldNames()) {
        if (name.compare(QLatin1String("a_id"), Qt::CaseInsensitive) == 0 || name.compare(QLatin1String("Pat_id"), Qt::CaseInsensitive) == 0)
            continue;
        names.append(prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name);
    }
    return names.join(QLatin1Char(','));
}

// Creates the realtime page's widgets and timers. The timers are only connected here; Timer2 and
// Timer3 are started and stopped by PageControl2Change and by their own handlers.
void TOrdmon_form::buildRealtimeExtras(QWidget *left, QWidget *right)
{
    auto bigLabel = [left](const char *name) {
        auto *l = new QLabel(QStringLiteral("刷新中..."), left);
        l->setObjectName(QString::fromLatin1(name));
        QFont f(QStringLiteral("微软雅黑"));
        f.setPixelSize(21);
        f.setBold(true);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: teal"));
        return l;
    };
    // The labels show "刷新中..." until a tick sets them. Timer2 sets the day, week and month labels,
    // but only off ACCESS; Timer3 sets Label_dongtai.
    Label_day = bigLabel("Label_day");
    Label_week = bigLabel("Label_week");
    Label_month = bigLabel("Label_month");
    Label_dongtai = bigLabel("Label_dongtai");
    DBGridEh_PC = new wage::DataGrid(right);
    DBGridEh_PC->setObjectName(QStringLiteral("DBGridEh_PC"));
    DBGridEh_PC->setReadOnly(true);
    DBGridEh_PC->setCheckBoxes(true);
    DBGridEh_PC->setSearchPanel(true);
    DataSource_pc = new wage::DataSource(ADOQuery_pc, this);
    DBGridEh_PC->setDataSource(DataSource_pc);
    DBChart_pc = new QChart;
    DBChart_pc->setTitle(QStringLiteral("产量月统计分析"));
    DBChart_pc->legend()->hide();
    auto *view = new QChartView(DBChart_pc, right);
    view->setObjectName(QStringLiteral("DBChart_pc"));
    view->setMinimumHeight(220);
    // ShowCapacityChart casts this back to QChartView and swaps its chart on every tick.
    ChartView = view;

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Timer2 refreshes the records, totals and chart every 5 s. Timer3, at 7 s, steps through the
    // scripts and pages the order list.
    Timer1->setInterval(5000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(5000);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(7000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    connect(Timer3, &QTimer::timeout, this, [this] { Timer3Timer(); });
    connect(PageControl2, &QTabWidget::currentChanged, this, [this](int) { PageControl2Change(); });
}

void TOrdmon_form::PageControl2Change()
{
    // Only the realtime tab runs the two timers; leaving it stops them.
    const bool realtime = PageControl2->currentWidget() == TabSheet8;
    if (realtime) {
        Timer2->start();
        Timer3->start();
    } else {
        Timer2->stop();
        Timer3->stop();
    }
    // Tab 0 takes the monitoring scripts and every other tab the realtime ones, so the radio group
    // is set to match.
    scriptType = PageControl2->currentIndex() == 0 ? QStringLiteral("订单监控") : QStringLiteral("订单实时");
    if (RadioGroup_Scirip) {
        // The list is opened below for the page's type.
        const QSignalBlocker quiet(RadioGroup_Scirip);
        RadioGroup_Scirip->setItemIndex(PageControl2->currentIndex() == 0 ? 0 : 1);
    }
    wage::guardHandler(QStringLiteral("实时产能"), [this] { openScriptList(); });
    if (!realtime)
        return;
    // ACCESS compares formatted dates. The other dialect takes the half-open range from today's
    // midnight to tomorrow's, so the date index on riqi can be used.
    const QString sql = GetConType() == QLatin1String("ACCESS")
                            ? QStringLiteral("SELECT * FROM F_pici WHERE pc_no IN ( SELECT DISTINCT pc_no  FROM f_jijm    WHERE "
                                             "Format(riqi,\"yyyy-mm-dd\") = Format(Date(),\"yyyy-mm-dd\"))")
                            : QStringLiteral("select * from F_pici where pc_no in (select distinct pc_no from f_jijm where riqi >= "
                                             "CAST(GETDATE() AS DATE)   AND riqi < DATEADD(DAY, 1, CAST(GETDATE() AS DATE)))");
    try {
        ADOQuery_pc->close();
        ADOQuery_pc->setCommandText(sql);
        ADOQuery_pc->open();
    } catch (const std::exception &e) {
        // A failed open is reported at most once until a later tick succeeds; the grid setup below
        // still runs.
        realtimeStopped(e);
    }
    wage::guardHandler(QStringLiteral("实时产能"), [this] {
        DisGrid(QStringLiteral("f_pici"), userName.trimmed(), DataSource_pc, connection, DBGridEh_PC);
        AddProgressColumn(DBGridEh_PC);
    });
}

void TOrdmon_form::openScriptList()
{
    // Without the query or the connection, the list is left as it was.
    if (!ADOQuery_SQL || !connection)
        return;
    ADOQuery_SQL->close();
    ADOQuery_SQL->setConnection(connection);
    // Script_index gives the order in which Timer3 runs the scripts, one per tick.
    ADOQuery_SQL->setCommandText(QStringLiteral("select * from f_sqlcase where  script_type='") + wage::sqlQuote(scriptType)
                                 + QStringLiteral("' and script_table='f_pici' order by Script_index"));
    ADOQuery_SQL->open();
}

void TOrdmon_form::Timer2Timer()
{
    // The tag's parity picks the chart: even ticks show the month and odd ticks the day's ranking,
    // so the two alternate.
    ++timer2Tag;
    // The timer is stopped first so a slow tick cannot overlap the next one.
    Timer2->stop();
    // One tick is one run: it stops at its first failure. While the database stays busy the
    // ticks go on quietly; the clerk is told once, and again only after a tick has succeeded.
    try {
        // Pages the records grid and lets the repaint run before the database work.
        pageDown(DBGridEh_Temp);
        QCoreApplication::processEvents();
        if (ADOQuery_Temp->isActive()) {
            const QString S = scratchTable;
            // Copies into the scratch table those of the 50 highest-dj_no piece records whose
            // dj_no it does not hold yet. The column list and the SELECT list come from the
            // scratch dataset's own fields.
            const QString sql = QStringLiteral("INSERT INTO ") + S + QStringLiteral(" (") + JoinFieldNames(ADOQuery_Temp, QString())
                                + QStringLiteral(") SELECT ") + JoinFieldNames(ADOQuery_Temp, QStringLiteral("t"))
                                + QStringLiteral(" FROM ( SELECT TOP 50 * FROM f_jijm  ORDER BY dj_no DESC) t WHERE NOT EXISTS ( ")
                                + QStringLiteral(" SELECT 1 FROM ") + S + QStringLiteral(" WHERE ") + S + QStringLiteral(".dj_no = t.dj_no) ");
            runStatement(sql);
            SetDataSetRefresh(ADOQuery_Temp);
        }
        if (GetConType() != QLatin1String("ACCESS")) {
            // Date ranges on riqi, not a function of every record's date: the same sums, read
            // through the date index instead of a scan of every piece record.
            const struct {
                // Each entry is a label, its prefix and its statement; ISNULL makes a period
                // without records show 0. The week runs from today minus (weekday − 1) days for
                // seven days (on weekday 3: two days back to four days ahead), kept to the current
                // year.
                QLabel *label;
                const char *prefix;
                const char *sql;
            } totals[] = {
                {Label_day, "当日：", "SELECT ROUND(ISNULL(SUM(jjje),0),2) FROM f_jijm WHERE   riqi >= CAST(GETDATE() AS DATE)   AND riqi < DATEADD(DAY, 1, CAST(GETDATE() AS DATE))"},
                {Label_week, "当周：", "SELECT ROUND(ISNULL(SUM(jjje),0),2) FROM f_jijm WHERE riqi >= DATEADD(DAY, 1 - DATEPART(WEEKDAY, GETDATE()), CAST(GETDATE() AS DATE)) "
                                "AND riqi < DATEADD(DAY, 8 - DATEPART(WEEKDAY, GETDATE()), CAST(GETDATE() AS DATE)) AND YEAR(riqi) = YEAR(GETDATE())"},
                {Label_month, "当月：", "SELECT ROUND(ISNULL(SUM(jjje),0),2) FROM f_jijm WHERE riqi >= DATEFROMPARTS(YEAR(GETDATE()), MONTH(GETDATE()), 1) "
                                 "AND riqi < DATEADD(MONTH, 1, DATEFROMPARTS(YEAR(GETDATE()), MONTH(GETDATE()), 1))"},
            };
            for (const auto &t : totals)
                t.label->setText(QString::fromUtf8(t.prefix) + runText(QString::fromUtf8(t.sql)));
        }
        ShowCapacityChart(timer2Tag);
        // After a good tick, the next failure is told again.
        realtimeTold = false;
    } catch (const std::exception &e) {
        realtimeStopped(e);
    } catch (...) {
        // Anything that is not a std::exception is reported with a generic message.
        realtimeStopped(WageError(QStringLiteral("发生未知错误。")));
    }
    // The timer restarts only if the realtime tab is still current.
    if (PageControl2->currentWidget() == TabSheet8)
        Timer2->start();
}

void TOrdmon_form::realtimeStopped(const std::exception &e)
{
    // This flag is shared with Timer3's script alerts, so one message stands for a run of
    // failures.
    if (realtimeTold)
        return;
    realtimeTold = true;
    ordmon::reportRunStop(QStringLiteral("实时产能"), e,
                          QStringLiteral("计件记录没有改动；页面上的数字停在上次更新时。"),
                          QStringLiteral("页面会自动继续更新，无需操作"));
}

void TOrdmon_form::ShowCapacityChart(int tick)
{
    // A fresh chart per tick: nothing of the other series' axes stays behind.
    auto *view = static_cast<QChartView *>(ChartView);
    QChart *old = DBChart_pc;
    DBChart_pc = new QChart;
    DBChart_pc->legend()->hide();
    DBChart_pc->setTitle(old->title());
    // setChart releases the old chart without deleting it. It is deleted only after the view shows
    // the new one.
    view->setChart(DBChart_pc);
    delete old;
    ADOQuery_chart->close();
    // Example: tick 4 shows the month's daily totals, and tick 5 the top 20 workers of today.
    const bool month = tick % 2 == 0;
    // As the totals: the month's records are found by range and summed per stored date
    // before the dates are cast.
    const QString sql = month
        ? QStringLiteral("WITH MonthDayList AS ( SELECT DATEFROMPARTS(YEAR(GETDATE()), MONTH(GETDATE()), 1) AS day_date     UNION ALL      "
                         "SELECT DATEADD(DAY, 1, day_date)     FROM MonthDayList      WHERE day_date < EOMONTH(GETDATE())) SELECT t.day_date AS 日期, "
                         "ROUND(ISNULL(SUM(f.jjje), 0), 2) AS 当日产量  FROM MonthDayList t   LEFT JOIN (SELECT riqi, SUM(jjje) AS jjje FROM f_jijm "
                         "WHERE riqi >= DATEFROMPARTS(YEAR(GETDATE()), MONTH(GETDATE()), 1) AND riqi < DATEADD(DAY, 1, EOMONTH(GETDATE())) "
                         "GROUP BY riqi) f  ON t.day_date = CAST(f.riqi AS DATE) GROUP BY t.day_date ORDER BY t.day_date;")
        : QStringLiteral("WITH DayPersonData AS (     SELECT         f.ry_name,         SUM(f.jjje) AS person_jjje,         ROW_NUMBER() "
                         "OVER(ORDER BY SUM(f.jjje) DESC) AS rn     FROM f_jijm f     WHERE f.riqi >= CAST(GETDATE() AS DATE) AND f.riqi < DATEADD(DAY, 1, CAST(GETDATE() AS DATE))     "
                         "GROUP BY f.ry_name ) SELECT ry_name,person_jjje FROM DayPersonData WHERE rn <= 20 ORDER BY rn;");
    // a failure passes on to the tick, which reports it once
    ADOQuery_chart->setCommandText(sql);
    ADOQuery_chart->open();
    auto *set = new QBarSet(month ? QStringLiteral("Series1") : QStringLiteral("Series2"));
    set->setColor(month ? QColor(Qt::red) : QColor(Qt::yellow));
    set->setLabelColor(Qt::black);
    QStringList categories;
    double top = 0;
    // In the month query every day of the month has a row, the days without records included
    // (through the left join to the day list), so empty days show as 0-height bars.
    for (int row = 0; row < ADOQuery_chart->recordCount(); ++row) {
        QString label = ADOQuery_chart->value(row, 0).toString();
        if (month) {
            // The day of the month alone: a full date per bar does not fit a month of bars.
            const QDate day = QDate::fromString(label.left(10), Qt::ISODate);
            // A label whose first ten characters parse as an ISO date becomes its day number, so
            // the 9th shows "9". Otherwise the label's last two characters are used.
            label = day.isValid() ? QString::number(day.day()) : label.right(2);
        }
        categories.append(label);
        const double v = ADOQuery_chart->value(row, 1).toDouble();
        set->append(v);
        top = qMax(top, v);
    }
    auto *series = new QBarSeries;
    series->setObjectName(month ? QStringLiteral("Series1") : QStringLiteral("Series2"));
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    DBChart_pc->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    // A month of bars leaves each day too narrow for its figures written across.
    if (month)
        series->setLabelsAngle(-90);
    // The days and the workers' names in a smaller font, never cut: the axis cuts a label to
    // "…" long before it would touch its neighbour, which at the host's default size was every
    // day from 10 and every name of the ranking.
    QFont small = x->labelsFont();
    // Three quarters of the default height, at least 8 px: a 16 px font height gives 12 px.
    small.setPixelSize(qMax(8, QFontMetrics(small).height() * 3 / 4));
    x->setLabelsFont(small);
    x->setTruncateLabels(false);
    auto *y = new QValueAxis;
    // Headroom above the tallest bar leaves room for the values drawn outside its end: 1.8 times
    // for the month's upright labels (a top of 500 gives 900), 1.15 for the ranking. All zeros
    // give a range of 0 to 1.
    y->setRange(0, top > 0 ? top * (month ? 1.8 : 1.15) : 1);
    DBChart_pc->addAxis(x, Qt::AlignBottom);
    DBChart_pc->addAxis(y, Qt::AlignLeft);
    // The axes are added to the chart first, since Qt attaches a series only to axes the chart
    // already holds.
    series->attachAxis(x);
    series->attachAxis(y);
    DBChart_pc->setTitle(month ? QStringLiteral("月度日产量分析") : QStringLiteral("当日员工计件排名"));
}

void TOrdmon_form::Timer3Timer()
{
    // Stopped while it runs so ticks never stack; it restarts below only on the realtime tab.
    Timer3->stop();
    wage::guardHandler(QStringLiteral("实时产能"), [this] {
        pageDown(DBGridEh_PC);
        QCoreApplication::processEvents();
        // At the end of the list, paging starts again from the first order.
        if (ADOQuery_pc->isActive() && ADOQuery_pc->eof())
            ADOQuery_pc->first();
        if (ADOQuery_SQL->isActive()) {
            if (ADOQuery_SQL->isEmpty()) {
                Label_dongtai->setText(QStringLiteral("脚本空"));
            } else {
                const QString name = ADOQuery_SQL->value(QStringLiteral("Script_name")).toString();
                // An inactive script is skipped but still passes its turn; the list wraps to the
                // first script after the last.
                if (ADOQuery_SQL->value(QStringLiteral("Script_active")).toBool()) {
                    Label_dongtai->setText(QStringLiteral("核算：") + name);
                    QString failure;
                    if (RunUserScript(name, ADOQuery_SQL->value(QStringLiteral("Script")).toString(), connection, &failure))
                        realtimeTold = false;
                    else if (!realtimeTold) {
                        // told once while the failure lasts (the script logged its details)
                        realtimeTold = true;
                        AlertMess(QStringLiteral("自定义过程"), failure);
                    }
                }
                ADOQuery_SQL->next();
                if (ADOQuery_SQL->eof())
                    ADOQuery_SQL->first();
            }
        }
        // The order list is reread after the script, so figures the script wrote show on the page.
        if (ADOQuery_pc->isActive())
            SetDataSetRefresh(ADOQuery_pc);
    });
    if (PageControl2->currentWidget() == TabSheet8)
        Timer3->start();
}
