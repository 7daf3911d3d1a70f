// The arithmetic of order monitoring: process rows of one order line, the line's figures in
// f_pcmx and the order's figures in f_pici, all computed by SQL on the host's connection.
#include "ordmon/linesql.h"
#include "ordmon/pendingmessages.h"
#include "ordmon/progressshow.h"
#include "ordmon/runfailure.h"
#include "ordmon/runtransaction.h"
#include "ordmon/tordmon_form.h"

#include "core/config.h"
#include "core/errlog.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "core/textorder.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/sqlroutines.h"
#include "net/alert.h"

#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>

using ordmon::numberText;
using wage::sqlQuote;

namespace {

// Statements per statistics mode (0 product, 1 product and 规格 (size), 2 batch).
const char *const kProcessRows[] = {
    "select * from f_pcjk where pc_id=:pc_id and ip_no=:ip_no",
    "select * from f_pcjk where pc_id=:pc_id and ip_no=:ip_no and ip_gvge=:ip_gvge",
    "select * from f_pcjk where pc_id=:pc_id and ip_no=:ip_no and G_PH=:G_PH",
};
const char *const kDeleteRows[] = {
    "delete from f_pcjk  where pc_id=:pc_id and ip_no=:ip_no ",
    "delete from f_pcjk  where pc_id=:pc_id and ip_no=:ip_no and ip_gvge=:ip_gvge",
    "delete from f_pcjk  where pc_id=:pc_id and ip_no=:ip_no and G_PH=:G_PH",
};
const char *const kInsertHead = "Insert into f_pcjk ( pc_id,ip_no,ip_gvge, gsxu_no, ip_gsxu ,zcsl, ip_djjw,workhours) ";
const char *const kInsertSelect[] = {
    "select :pc_id,a.ip_no,a.ip_gvge, b.gsxu_no, b.ip_gsxu ,b.zcsl, b.ip_djjw,(b.zcsl*b.haoyong) as workhours from f_ijpn a,f_ipgx b where a.ip_id=b.ip_id and  a.ip_no=:ip_no ",
    "select :pc_id,a.ip_no,a.ip_gvge, b.gsxu_no, b.ip_gsxu ,b.zcsl, b.ip_djjw,(b.zcsl*b.haoyong) as workhours from f_ijpn a,f_ipgx b where a.ip_id=b.ip_id and a.ip_no=:ip_no and ip_gvge=:ip_gvge ",
};
// The line's process rows by mode: the selector of every statement on them.
const char *const kLineRows[] = {
    " where pc_id=:pc_id and ip_no=:ip_no ",
    " where pc_id=:pc_id and ip_no=:ip_no and ip_gvge=:ip_gvge",
    " where pc_id=:pc_id and ip_no=:ip_no and G_PH=:G_PH",
};

bool validMode(int mode) { return mode >= 0 && mode <= 2; }

// Process rows of the order that are some line's rows under the current mode. Rows built under
// a former mode stay in f_pcjk until a refresh replaces them and must not count twice.
QString currentModeRows(int mode)
{
    static const char *const keys[] = {"", " and m.ip_gvge=f_pcjk.ip_gvge", " and m.G_PH=f_pcjk.G_PH"};
    return QStringLiteral(" and exists (select 1 from f_pcmx m where m.pc_id=f_pcjk.pc_id and m.ip_no=f_pcjk.ip_no")
           + QLatin1String(validMode(mode) ? keys[mode] : "") + QLatin1Char(')');
}

QString u8(const char *s) { return QString::fromUtf8(s); }

} // namespace

// The configuration's connection type, read from the settings file once per run.
QString TOrdmon_form::connectionType()
{
    const QString key = QStringLiteral("#GetConType");
    auto it = runFacts.constFind(key);
    if (it == runFacts.constEnd())
        it = runFacts.insert(key, GetConType());
    return it.value();
}

int TOrdmon_form::readStatisticsMode() const
{
    return GetSqli(QStringLiteral("select key_index from tempconfig where key_name='statistics_mode'"), connection);
}

QString TOrdmon_form::QueryLineValue(const QString &sql, wage::DataSource *source)
{
    // A failing query stops the run (the caller reports it once): an empty value read as "no
    // row" would let the run write figures from nothing.
    const wage::QueryResult r = connection->queryRows(sql, 1, ordmon::paramsFromRecord(sql, source));
    if (r.rows.isEmpty() || r.rows.first().isEmpty())
        return QString();
    return ordmon::valueText(r.rows.first().first());
}

bool TOrdmon_form::ExecLineSql(const QString &sql, wage::DataSource *source)
{
    // A failure passes on to the run, which stops and reports it once with the statement.
    connection->execute(sql, ordmon::paramsFromRecord(sql, source), 0);
    return true;
}

void TOrdmon_form::runStatement(const QString &sql)
{
    connection->execute(sql, {}, 0);
}

QString TOrdmon_form::runText(const QString &sql)
{
    // As GetSqlStr, but a failure is left to the run's one report (no entry of its own).
    const wage::QueryResult r = connection->queryRows(sql, 2);
    if (r.rows.size() != 1 || r.rows.first().isEmpty() || r.rows.first().first().isNull())
        return QString();
    return TrimText(r.rows.first().first().toString());
}

void TOrdmon_form::OpenProcessQueries()
{
    const int mode = readStatisticsMode();
    Omq_ADOQuery1->close();
    Omq_ADOQuery1->setConnection(connection);
    Omq_ADOQuery1->setMasterSource(DataSource_detail);
    Omq_ADOQuery1->setCommandText(validMode(mode) ? u8(kProcessRows[mode]) : QString());
    if (validMode(mode))
        Omq_ADOQuery1->open();
    // A database without the script table still monitors its orders.
    try {
        openScriptList();
    } catch (const std::exception &e) {
        WriteErrLog(QString::fromUtf8(e.what()));
    }
}

void TOrdmon_form::RebuildLineProcesses()
{
    const int mode = readStatisticsMode();
    if (!validMode(mode))
        return;
    ExecLineSql(u8(kDeleteRows[mode]), DataSource_detail);
    // Rows of the product left from a former mode that are no line's rows now (the product
    // mode's rows have no batch; rows of another 规格 belong to no line).
    if (mode != 0)
        ExecLineSql(QStringLiteral("delete from f_pcjk where pc_id=:pc_id and ip_no=:ip_no and not exists "
                                   "(select 1 from f_pcmx m where m.pc_id=f_pcjk.pc_id and m.ip_no=f_pcjk.ip_no")
                        + QLatin1String(mode == 1 ? " and m.ip_gvge=f_pcjk.ip_gvge)" : " and m.G_PH=f_pcjk.G_PH)"),
                    DataSource_detail);
    QString insert;
    if (mode == 2)
        insert = QStringLiteral("Insert into f_pcjk ( pc_id,ip_no,ip_gvge, gsxu_no, ip_gsxu ,zcsl, ip_djjw,workhours,g_ph) "
                                "select :pc_id,a.ip_no,a.ip_gvge, b.gsxu_no, b.ip_gsxu ,b.zcsl, b.ip_djjw,(b.zcsl*b.haoyong) as workhours,'")
                 + sqlQuote(lineText(QStringLiteral("G_PH")))
                 + QStringLiteral("' from f_ijpn a,f_ipgx b where a.ip_id=b.ip_id and a.ip_no=:ip_no  ");
    else
        insert = u8(kInsertHead) + u8(kInsertSelect[mode]);
    ExecLineSql(insert, DataSource_detail);
}

void TOrdmon_form::ComputeLineProgress()
{
    const int mode = readStatisticsMode();
    wage::DataSource *line = DataSource_detail;
    if (validMode(mode)) {
        // planned quantities and the order number in one statement
        const QString orderNo = QStringLiteral("select pc_no from f_pici where pc_id=:pc_id");
        const QString pcIdKey = orderNo + QLatin1Char('#') + lineText(QStringLiteral("pc_id"));
        auto known = runFacts.constFind(pcIdKey);
        if (known == runFacts.constEnd())
            known = runFacts.insert(pcIdKey, QueryLineValue(orderNo, line));
        const QString P = known.value();
        ExecLineSql(QStringLiteral("update f_pcjk set pc_dhul=zcsl*:pc_dhul, pc_no='") + sqlQuote(P) + QLatin1Char('\'')
                        + u8(kLineRows[mode]),
                    line);
    }

    wage::Dataset *rows = Omq_ADOQuery1;
    // disabled before the refresh, so that its close and reopen do not each reset the grids;
    // enabled again however the computation ends
    ordmon::QuietDatasets quietRows{rows};
    if (rows->isActive())
        SetDataSetRefresh(rows);
    else if (!rows->commandText().isEmpty())
        rows->open();   // left closed by an earlier failure: "no process rows" would be wrong
    ProgressBar2->setMaximum(rows->isActive() ? rows->recordCount() : 0);
    if (!rows->isActive() || rows->isEmpty()) {
        AlertMess(QStringLiteral("提示"),
                  QStringLiteral("订单：") + orderText(QStringLiteral("pc_no")) + QStringLiteral("，产品：")
                      + TrimText(lineText(QStringLiteral("ip_no"))) + TrimText(lineText(QStringLiteral("ip_name")))
                      + QStringLiteral("，工序为空，请") + QLatin1Char('"') + QStringLiteral("刷新") + QLatin1Char('"')
                      + QStringLiteral("后重试，如仍出现此提示说明您没有定义工序。"));
        stopped = true;
        return;
    }

    const bool access = connectionType() == QLatin1String("ACCESS");
    // What the run never writes (the products' processes) is read once per run, not once per
    // process row.
    const auto once = [this](const QString &sql, const auto &read) {
        auto it = runFacts.constFind(sql);
        if (it == runFacts.constEnd())
            it = runFacts.insert(sql, read(sql));
        return it.value();
    };
    // The piece records of all the line's process rows in one reading, grouped by process: the
    // rows of a line share their order, product and 规格 or batch, and differ in the
    // process only. Each row then takes its process's sums, matched as the text collation
    // matches (trailing blanks and case do not count).
    QHash<QByteArray, QPair<double, double>> sums;
    if (validMode(mode)) {
        rows->first();
        QString prefix = QStringLiteral(" from f_jijm where Rtrim(pc_no)='")
                         + sqlQuote(TrimText(rows->value(QStringLiteral("pc_no")).toString()))
                         + QStringLiteral("' and Rtrim(ip_no)='") + sqlQuote(TrimText(rows->value(QStringLiteral("ip_no")).toString()));
        if (mode == 1)
            prefix += QStringLiteral("' and Rtrim(ip_gvge)='") + sqlQuote(TrimText(rows->value(QStringLiteral("ip_gvge")).toString()));
        else if (mode == 2)
            prefix += QStringLiteral("' and Rtrim(G_PH)='") + sqlQuote(TrimText(rows->value(QStringLiteral("G_PH")).toString()));
        const wage::QueryResult grouped = connection->query(QStringLiteral("select Rtrim(gsxu_no), sum(ip_uuld), count(riqi)") + prefix
                                                            + QStringLiteral("' group by Rtrim(gsxu_no)"));
        for (const QVariantList &g : grouped.rows) {
            QPair<double, double> &s = sums[wage::textSortKey(g.value(0).toString())];
            s.first += g.value(1).toDouble();
            s.second += g.value(2).toDouble();
        }
    }
    const auto sqlStr = [this](const QString &sql) { return runText(sql); };
    // The line's figures come from all its rows as saved; computed after every row they would
    // end as those of the last row, so they are computed once, from the last row's keys.
    QString L, Z, K, rowPcNo;
    rows->first();
    while (!rows->eof()) {
        ordmon::showProgress(ProgressBar2, rows->recNo());
        const QString rowIpNo = rows->value(QStringLiteral("ip_no")).toString();
        rowPcNo = TrimText(rows->value(QStringLiteral("pc_no")).toString());
        const QString rowProcess = TrimText(rows->value(QStringLiteral("gsxu_no")).toString());

        // The product's last process and its composition quantity; a product number that is
        // not unique in f_ijpn has no id, hence no last process.
        const QString I = numberText(once(QStringLiteral("select ip_id from f_ijpn where ip_no='") + sqlQuote(rowIpNo)
                                              + QLatin1Char('\''),
                                          sqlStr));
        L.clear();
        Z.clear();
        if (!I.isEmpty()) {
            L = once(QStringLiteral("select gsxu_no from f_ipgx where ip_id=") + I + QStringLiteral(" and ip_islast='是'"), sqlStr);
            if (!L.isEmpty())
                Z = once(QStringLiteral("select zcsl from f_ipgx where ip_id=") + I + QStringLiteral(" and gsxu_no='") + sqlQuote(L)
                             + QLatin1Char('\''),
                         sqlStr);
        }

        K = QStringLiteral("' and Rtrim(ip_no)='") + sqlQuote(TrimText(rowIpNo));
        if (mode == 1)
            K += QStringLiteral("' and Rtrim(ip_gvge)='") + sqlQuote(TrimText(rows->value(QStringLiteral("ip_gvge")).toString()));
        else if (mode == 2)
            K += QStringLiteral("' and Rtrim(G_PH)='") + sqlQuote(TrimText(rows->value(QStringLiteral("G_PH")).toString()));
        rows->edit();
        if (validMode(mode)) {
            // a process without records: an empty sum, read as 0, and no days
            const QPair<double, double> s = sums.value(wage::textSortKey(rowProcess));
            rows->setValue(QStringLiteral("pc_sjcl"), s.first);
            rows->setValue(QStringLiteral("ip_days"), s.second);
        }
        const double days = rows->value(QStringLiteral("ip_days")).toDouble();
        rows->setValue(QStringLiteral("ip_rjcl"),
                       days != 0 ? QVariant(rows->value(QStringLiteral("pc_sjcl")).toDouble() / days) : QVariant());
        try {
            rows->post();
        } catch (const wage::DbError &e) {
            rows->cancel();
            throw ordmon::RunStop(orderText(QStringLiteral("pc_no")) + QStringLiteral("统计未完成，稍后重试！"), e);
        }
        rows->next();
        ordmon::showLabel(Label2, [this] {
            return QStringLiteral("监控汇总中....%1/%2").arg(ProgressBar2->value()).arg(ProgressBar2->maximum());
        }, rows->eof());
        ordmon::letMessagesRun();
    }

    if (validMode(mode)) {
        // the line's order id and product number, as its process rows hold them
        QString C, N;
        {
            const wage::QueryResult key = connection->queryRows(
                QStringLiteral("select pc_id, ip_no from f_pcjk where pc_id=:pc_id and ip_no=:ip_no "), 1,
                ordmon::paramsFromRecord(QStringLiteral(":pc_id :ip_no"), line));
            if (!key.rows.isEmpty()) {
                C = ordmon::valueText(key.rows.first().value(0));
                N = ordmon::valueText(key.rows.first().value(1));
            }
        }
        const QString V = mode == 1 ? lineText(QStringLiteral("ip_gvge")) : lineText(QStringLiteral("G_PH"));
        const QString S0 = C + QStringLiteral(" and ip_no='") + sqlQuote(N) + QLatin1Char('\'');
        const QString Sm = mode == 0 ? S0
                           : mode == 1 ? S0 + QStringLiteral(" and ip_gvge='") + sqlQuote(V) + QLatin1Char('\'')
                                       : S0 + QStringLiteral(" and G_PH='") + sqlQuote(V) + QLatin1Char('\'');
        // (the rows' outstanding quantities follow below, for the whole order)
        if (!C.isEmpty()) {
            // unit cost and value so far in one reading of the rows, and one statement
            QString D, T;
            {
                const QString sums = QStringLiteral("select sum(ip_djjw*zcsl), sum(ip_djjw*pc_sjcl) From f_pcjk") + u8(kLineRows[mode]);
                const wage::QueryResult r = connection->queryRows(sums, 1, ordmon::paramsFromRecord(sums, line));
                if (!r.rows.isEmpty()) {
                    D = ordmon::valueText(r.rows.first().value(0));
                    T = ordmon::valueText(r.rows.first().value(1));
                }
            }
            QStringList set;
            if (!D.isEmpty())
                set << QStringLiteral("ip_dwsccb=") + D;
            if (!T.isEmpty())
                set << QStringLiteral("pc_total=") + T;
            if (!set.isEmpty())
                runStatement(QStringLiteral("update f_pcmx set ") + set.join(QLatin1Char(',')) + QStringLiteral(" where pc_id=") + Sm);
            // The line's completion (pc_wcl) follows in the order's summary, in every mode, from
            // the planned cost it sets first.
            if (!L.isEmpty() && !access) {
                const QString where = mode == 0 ? QStringLiteral(" where  pc_id=") + S0 : QStringLiteral(" where pc_id=") + Sm;
                const QString U = numberText(runText(QStringLiteral("select sum(ip_uuld) from f_jijm where  Rtrim(pc_no)='")
                                                           + sqlQuote(rowPcNo) + K + QStringLiteral("' and Rtrim(gsxu_no)='")
                                                           + sqlQuote(L) + QLatin1Char('\'')));
                bool zeroZ = true;
                const double z = QLocale::c().toDouble(TrimText(Z), &zeroZ);
                zeroZ = !zeroZ || z == 0;
                // Without output of the last process there is no finished quantity: a value
                // left from an earlier run must not be divided again.
                if (U.isEmpty() || zeroZ)
                    runStatement(QStringLiteral("update f_pcmx set pc_uizuu=null") + where);
                else {
                    runStatement(QStringLiteral("update f_pcmx set pc_uizuu=") + U + where);
                    runStatement(QStringLiteral("update f_pcmx set pc_uizuu=pc_uizuu/") + numberText(TrimText(Z)) + where);
                }
            }
        }
    }
    // Outstanding quantities and remaining days of the rows this line changed; the other lines'
    // rows got theirs when their line was computed.
    if (validMode(mode)) {
        ExecLineSql(QStringLiteral("update f_pcjk set pc_wwsl=pc_dhul-pc_sjcl") + u8(kLineRows[mode]), line);
        ExecLineSql(QStringLiteral("update f_pcjk set ip_syts=pc_wwsl/ip_rjcl") + u8(kLineRows[mode])
                        + QStringLiteral(" and pc_wwsl>0 and ip_rjcl<>0 "),
                    line);
    }
    ProgressBar2->setValue(0);
}

void TOrdmon_form::SummarizeOrder()
{
    const QString O = QueryLineValue(QStringLiteral("select pc_id from f_pici where pc_id=:pc_id"), DataSource_detail);
    if (O.isEmpty())
        return;
    const QString current = currentModeRows(readStatisticsMode());
    const QString A = numberText(
        runText(QStringLiteral("select sum(pc_sjcl*ip_djjw) from f_pcjk where pc_id=") + O + current));
    if (!A.isEmpty())
        runStatement(QStringLiteral("update f_pici set pc_total=") + A + QStringLiteral(" where pc_id=") + O);
    runStatement(QStringLiteral("update f_pcmx set ip_jhsccb=pc_dhul*ip_dwsccb  where pc_id=") + O);
    runStatement(QStringLiteral("update f_pcmx set pc_ilwcl=null  where pc_id=") + O);
    if (connectionType() != QLatin1String("ACCESS"))
        runStatement(QStringLiteral("update f_pcmx set pc_ilwcl=pc_uizuu/pc_dhul  where (pc_dhul <>0 and pc_dhul is not null) and pc_id=") + O);
    const QString B = numberText(runText(QStringLiteral("select sum(ip_jhsccb) from f_pcmx where pc_id=") + O));
    if (!B.isEmpty())
        runStatement(QStringLiteral("update f_pici set ip_jhsccb=") + B + QStringLiteral(" where pc_id=") + O);
    runStatement(QStringLiteral("update f_pici set pc_wcl=pc_total/ip_jhsccb where ip_jhsccb<>0 and pc_id=") + O);
    // The lines' planned cost is known only now: their completion follows it in this run.
    runStatement(QStringLiteral("update f_pcmx set pc_wcl=pc_total/ip_jhsccb where ip_jhsccb<>0 and pc_id=") + O);
    const double H = GetSqlFloat(QStringLiteral("select sum(workhours*pc_dhul) from f_pcjk where pc_id=") + O + current, connection)
                     + GetSqlFloat(QStringLiteral("select sum(zhunbei)  from f_pcjk where pc_id=") + O + current, connection);
    runStatement(QStringLiteral("update f_pici set WorkHours=") + ordmon::decimalText(H)
                      + QStringLiteral(",shengchanYK=ip_jhsccb-pc_total where pc_id=") + O);
}
