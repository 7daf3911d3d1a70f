// The summary run "汇总统计" over every order through the real plug-in (hosted in-process on
// the offscreen platform) beside a set-based reference written by hand for SQLite, on the
// demonstration database scaled to 200 orders x 5 lines x 8 processes. Both must give the same
// figures. The reference groups the piece records by the same keys, with the same text
// collation, as the plug-in's sums read them, so it reads the same index.
//
//   build/bench/ordmon_bench [records] [folder]     (default 100000 piece records, a
//                                                    temporary folder; a kept folder holds the
//                                                    database for the next run)
#include "benchhost.h"

#include "core/appdir.h"
#include "core/prompt.h"
#include "db/dataset.h"
#include "db/datasource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Runs the statement straight on the connection's QSqlDatabase and only reports a failure on
// stderr, so the later statements still run and differences shows the gaps.
void raw(wage::Connection *c, const QString &sql)
{
    QSqlQuery q(c->database());
    if (!q.exec(sql))
        std::fprintf(stderr, "参考语句失败：%s\n%s\n", q.lastError().text().toUtf8().constData(), sql.toUtf8().constData());
}

// The same figures in a few grouped statements (statistics mode 0, T-SQL dialect: a quotient
// of two money columns is money, rounded to four decimals).
void reference(wage::Connection *c)
{
    // Drops the tables first because every round of runOnce calls reference again and the create
    // statements would fail on existing tables.
    for (const char *t : {"ref_sum", "ref_pcjk", "ref_pcmx", "ref_pici"})
        raw(c, QStringLiteral("drop table if exists %1").arg(QLatin1String(t)));
    // Groups the piece records by trimmed order, product and process keys under WAGETEXT.
    // count(riqi) counts only rows with a non-null riqi, and that count serves as the number of
    // days.
    raw(c, QStringLiteral(
               "create table ref_sum as select rtrim(pc_no) as pc_no, rtrim(ip_no) as ip_no, rtrim(gsxu_no) as gsxu_no, "
               "sum(ip_uuld) as s, count(riqi) as c from f_jijm "
               "group by rtrim(\"pc_no\") COLLATE WAGETEXT, rtrim(\"ip_no\") COLLATE WAGETEXT, rtrim(\"gsxu_no\") COLLATE WAGETEXT"));
    raw(c, QStringLiteral("create index ref_sum_key on ref_sum (pc_no, ip_no, gsxu_no)"));
    // Makes one row per order line and per process of that line's product. The left join keeps
    // processes with no piece records, which get 0 for pc_sjcl and ip_days. ip_rjcl stays null for
    // them because the case has no else.
    raw(c, QStringLiteral(
               "create table ref_pcjk as select m.pc_id, p.pc_no, m.ip_no, b.gsxu_no, b.zcsl, b.ip_djjw, b.ip_islast, "
               "b.zcsl*m.pc_dhul as pc_dhul, coalesce(s.s, 0) as pc_sjcl, coalesce(s.c, 0) as ip_days, "
               "case when coalesce(s.c, 0) <> 0 then s.s*1.0/s.c end as ip_rjcl, b.zcsl*b.haoyong as workhours "
               "from f_pcmx m join f_pici p on p.pc_id = m.pc_id join f_ijpn a on a.ip_no = m.ip_no "
               "join f_ipgx b on b.ip_id = a.ip_id "
               "left join ref_sum s on s.pc_no = rtrim(p.pc_no) and s.ip_no = rtrim(m.ip_no) and s.gsxu_no = rtrim(b.gsxu_no)"));
    // The columns are added without a type and filled by the update below, because they derive
    // from pc_dhul and pc_sjcl computed just above. For example, pc_dhul 100, pc_sjcl 40 and
    // ip_rjcl 20 give pc_wwsl 60 and ip_syts 3.0.
    raw(c, QStringLiteral("alter table ref_pcjk add column pc_wwsl"));
    raw(c, QStringLiteral("alter table ref_pcjk add column ip_syts"));
    raw(c, QStringLiteral("update ref_pcjk set pc_wwsl = pc_dhul - pc_sjcl, "
                          "ip_syts = case when pc_dhul - pc_sjcl > 0 and ip_rjcl <> 0 then round((pc_dhul - pc_sjcl)/ip_rjcl, 4) end"));
    // One row per order line. pc_uizuu reads only the process marked 是 as last, with a nonzero
    // quantity and output. max picks one value and stays null when there is no such process.
    raw(c, QStringLiteral(
               "create table ref_pcmx as select r.pc_id, r.ip_no, sum(r.ip_djjw*r.zcsl) as ip_dwsccb, "
               "sum(r.ip_djjw*r.pc_sjcl) as pc_total, max(m.pc_dhul) as pc_dhul, "
               "max(case when r.ip_islast = '是' and r.zcsl <> 0 and r.pc_sjcl <> 0 then r.pc_sjcl*1.0/r.zcsl end) as pc_uizuu "
               "from ref_pcjk r join f_pcmx m on m.pc_id = r.pc_id and m.ip_no = r.ip_no group by r.pc_id, r.ip_no"));
    raw(c, QStringLiteral(
               "create table ref_pici as select pc_id, sum(pc_total) as pc_total, sum(pc_dhul*ip_dwsccb) as ip_jhsccb "
               "from ref_pcmx group by pc_id"));
    // workhours sums each process row's workhours times its pc_dhul over the order, through a
    // correlated subquery.
    raw(c, QStringLiteral("alter table ref_pici add column workhours"));
    raw(c, QStringLiteral("update ref_pici set workhours = (select sum(workhours*pc_dhul) from ref_pcjk r where r.pc_id = ref_pici.pc_id)"));
}

// Rows whose figures differ between the plug-in and the reference.
int differences(wage::Connection *c)
{
    // Returns -1 when the statement fails or yields no row, and the caller passes that -1 on as
    // its result.
    auto count = [c](const QString &sql) {
        QSqlQuery q(c->database());
        if (!q.exec(sql) || !q.next()) {
            std::fprintf(stderr, "%s\n", q.lastError().text().toUtf8().constData());
            return -1;
        }
        return q.value(0).toInt();
    };
    // Treats two nulls as equal and exactly one null as different, because each null becomes -1e9.
    // The tolerance grows with the reference value. For example, 10 against 10.0000005 differs by
    // 5e-7, which is under 1e-6 * 11, so the two count as equal.
    auto differ = [](const char *a, const char *b) {
        return QStringLiteral("(abs(coalesce(%1,-1e9) - coalesce(%2,-1e9)) > 1e-6 * (1 + abs(coalesce(%2,0))))")
            .arg(QLatin1String(a), QLatin1String(b));
    };
    // The left join with k.id is null also counts reference process rows that the plug-in did not
    // write. The two joins below are inner, so missing rows there are not counted.
    const int pcjk = count(QStringLiteral("select count(*) from ref_pcjk r left join f_pcjk k on k.pc_id = r.pc_id "
                                          "and k.ip_no = r.ip_no and k.gsxu_no = r.gsxu_no where k.id is null or ")
                           + QStringList{differ("k.pc_dhul", "r.pc_dhul"), differ("k.pc_sjcl", "r.pc_sjcl"),
                                         differ("k.ip_days", "r.ip_days"), differ("k.ip_rjcl", "r.ip_rjcl"),
                                         differ("k.pc_wwsl", "r.pc_wwsl"), differ("k.ip_syts", "r.ip_syts")}
                                 .join(QStringLiteral(" or ")));
    const int pcmx = count(QStringLiteral("select count(*) from ref_pcmx r join f_pcmx m on m.pc_id = r.pc_id and m.ip_no = r.ip_no where ")
                           + QStringList{differ("m.ip_dwsccb", "r.ip_dwsccb"), differ("m.pc_total", "r.pc_total"),
                                         differ("m.pc_uizuu", "r.pc_uizuu"), differ("m.ip_jhsccb", "r.pc_dhul*r.ip_dwsccb")}
                                 .join(QStringLiteral(" or ")));
    const int pici = count(QStringLiteral("select count(*) from ref_pici r join f_pici p on p.pc_id = r.pc_id where ")
                           + QStringList{differ("p.pc_total", "r.pc_total"), differ("p.ip_jhsccb", "r.ip_jhsccb"),
                                         differ("p.WorkHours", "r.workhours"),
                                         differ("p.pc_wcl", "round(r.pc_total*1.0/r.ip_jhsccb, 4)")}
                                 .join(QStringLiteral(" or ")));
    const int rows = count(QStringLiteral("select count(*) from ref_pcjk"));
    std::printf("  对比：工序行 %d 行，不一致 工序 %d / 明细 %d / 订单 %d\n", rows, pcjk, pcmx, pici);
    return pcjk < 0 || pcmx < 0 || pici < 0 ? -1 : pcjk + pcmx + pici;
}

struct Figures {
    // Each zero means no round has been recorded; runOnce returns all zeros when the host or
    // window fails.
    double plugin = 0, reference = 0, pluginCpu = 0, referenceCpu = 0;   // best of the rounds, ms
    int differing = 0;
};

// Counts processor time of the calling thread only, so work the plug-in hands to other threads is
// not included.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall and processor time of one run; stop() keeps the lower of each.
struct Clock {
    QElapsedTimer wall;
    // Read when the Clock is built; stop subtracts it.
    double cpu = threadCpuMs();
    Clock() { wall.start(); }
    void stop(double *bestWall, double *bestCpu) const
    {
        // A stored best of zero or less counts as unset, so the first round always sets it.
        const double w = wall.nsecsElapsed() / 1e6, c = threadCpuMs() - cpu;
        *bestWall = *bestWall > 0 ? std::min(*bestWall, w) : w;
        *bestCpu = *bestCpu > 0 ? std::min(*bestCpu, c) : c;
    }
};

Figures runOnce(int records, const QString &folder)
{
    BenchHost bench;
    if (!bench.build(records, folder)) {
        std::fprintf(stderr, "程序目录无法写入\n");
        return {};
    }
    // databaseMs of -1 means the database of a kept folder was used again.
    if (bench.databaseMs >= 0)
        std::printf("计件记录 %d 条：数据库 %lld ms（%s）\n", records, bench.databaseMs, qPrintable(bench.programDir));
    else
        std::printf("计件记录 %d 条：数据库沿用 %s\n", records, qPrintable(bench.programDir));
    wage::Connection *c = bench.connection();
    host::TModuleForm *orders = nullptr;
    QWidget *monitor = bench.openMonitor(&orders);
    if (!monitor) {
        std::fprintf(stderr, "订单监控窗口没有打开\n");
        return {};
    }
    QElapsedTimer t;
    // The choice is made before the refresh, so the rebuilt process rows and every summary round
    // share it.
    monitor->findChild<QRadioButton *>(QStringLiteral("RadioButton2"))->click();
    t.restart();
    monitor->findChild<QAbstractButton *>(QStringLiteral("ToolButton1"))->click();
    std::printf("  刷新（重建工序行）%lld ms\n", t.elapsed());
    // The machine is shared: each side runs three times and its best time counts, the time
    // on the clock and the processor time of this thread both.
    Figures f;
    for (int round = 0; round < 3; ++round) {
        // Puts the orders dataset back on its first record so each round starts from the same
        // current order.
        orders->datasource1->dataSet()->first();
        Clock plugin;
        // The timing assumes the plug-in finishes its summary before click() returns.
        monitor->findChild<QAbstractButton *>(QStringLiteral("ToolButton2"))->click();
        plugin.stop(&f.plugin, &f.pluginCpu);
        Clock ref;
        // Drops and rebuilds all four tables each round, so every round does the full work.
        reference(c);
        ref.stop(&f.reference, &f.referenceCpu);
    }
    // Compares the plug-in's figures from its last click with the reference tables from the last
    // round.
    f.differing = differences(c);
    std::printf("  汇总统计（插件）%.0f ms（处理器 %.0f ms）   手写 SQLite 参考 %.0f ms（处理器 %.0f ms）   比值 %.2f / 处理器 %.2f"
                "（目标不超过 3）\n",
                f.plugin, f.pluginCpu, f.reference, f.referenceCpu, f.reference > 0 ? f.plugin / f.reference : 0.0,
                f.referenceCpu > 0 ? f.pluginCpu / f.referenceCpu : 0.0);
    // Drops the reference tables so a kept database does not carry them into the next run.
    for (const char *t : {"ref_sum", "ref_pcjk", "ref_pcmx", "ref_pici"})
        raw(c, QStringLiteral("drop table if exists %1").arg(QLatin1String(t)));
    bench.mainForm->closeModules();
    QApplication::processEvents();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Line-buffered so each progress line appears as soon as it is printed, even when the output
    // goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    wage::ScopedScriptedPrompt prompt;
    // Must come before runOnce, because build loads the plug-ins.
    keepBenchRunning();
    const int records = argc > 1 ? atoi(argv[1]) : 100000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    std::printf("订单监控汇总统计：200 个订单 x 5 条明细 x 8 道工序\n");
    const Figures f = runOnce(records, folder);
    std::printf("\n%-12s %10s %10s %8s %12s %12s %8s\n", "计件记录", "插件 ms", "参考 ms", "比值", "插件处理器", "参考处理器", "比值");
    std::printf("%-12d %10.0f %10.0f %8.2f %12.0f %12.0f %8.2f\n", records, f.plugin, f.reference,
                f.reference > 0 ? f.plugin / f.reference : 0.0, f.pluginCpu, f.referenceCpu,
                f.referenceCpu > 0 ? f.pluginCpu / f.referenceCpu : 0.0);
    std::printf("结果一致：%s\n", f.differing == 0 ? "是" : "否");
    // Returns 1 when figures differ, when the comparison failed (-1) or when the plug-in was never
    // timed.
    return f.differing == 0 && f.plugin > 0 ? 0 : 1;
}
