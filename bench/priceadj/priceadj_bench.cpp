// The price adjustment at scale, through the window's own code on a demonstration database:
//   0. the query of all records (work table of every process, the host's records reopened)
//      beside the same work table made and every record read through the sqlite3 API;
//   1. single-process adjustment of the displayed records of one process (100,000 by default)
//      beside a direct parameterised UPDATE of the same records, price and amount (one prepared
//      statement, one transaction, through the sqlite3 API; the records' keys are known to both
//      sides beforehand, as the window's records hold them);
//   2. the same adjustment over 10,000 and 100,000 displayed records with the footer of sums
//      attached to the record grid (order of growth);
//   3. line-by-line execution of a 500-line price-adjustment sheet, records per second beside
//      the same direct UPDATE of the records it changes.
//   priceadj_bench [pieceRecords] [folder] [displayed]   (defaults 1000000, a temporary folder,
//                                                        100000; a kept folder holds the
//                                                        database for the next run)
#include "core/prompt.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "db/embeddedindexes.h"
#include "demodata.h"
#include "kit/datagrid.h"
#include "kit/rights.h"
#include "kit/tchoice.h"
#include "priceadj/radiogroup.h"
#include "priceadj/tgxtzform.h"
#include "progress/tprogress.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void exec(sqlite3 *db, const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), error ? error : "");
        sqlite3_free(error);
        std::exit(1);
    }
}

// The keys of one selection, read through the index the window's query used (not timed: the
// window's records hold them before its run starts).
std::vector<long long> keysOf(sqlite3 *db, const QString &where)
{
    std::vector<long long> ids;
    sqlite3_stmt *sel = nullptr;
    sqlite3_prepare_v2(db, ("select dj_no from f_jijm where " + where).toUtf8().constData(), -1, &sel, nullptr);
    while (sqlite3_step(sel) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(sel, 0));
    sqlite3_finalize(sel);
    return ids;
}

// The baseline: one prepared UPDATE per record, price and amount together, in one transaction.
double directUpdate(sqlite3 *db, const std::vector<long long> &ids, double price)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *up = nullptr;
    // The price and the amount its formula gives, as the plug-in stores them.
    sqlite3_prepare_v2(db, "update f_jijm set ip_djjw=?1, jjje=ip_uuld*?1 where dj_no=?2", -1, &up, nullptr);
    exec(db, "begin");
    for (long long id : ids) {
        sqlite3_bind_double(up, 1, price);
        sqlite3_bind_int64(up, 2, id);
        sqlite3_step(up);
        sqlite3_reset(up);
    }
    exec(db, "commit");
    sqlite3_finalize(up);
    return t.nsecsElapsed() / 1e9;
}

// The query's reference: the same work table (distinct processes with their audit mark) and
// every record read, each value kept.
double directQuery(sqlite3 *db, qint64 *kept)
{
    QElapsedTimer t;
    t.start();
    exec(db, "drop table if exists ref_work");
    exec(db, "create table ref_work as select distinct ip_no as 产品编号, ip_name as 产品名称, gsxu_no as 工序编号, "
             "ip_gsxu as 工序名称, ip_djjw as 计价单价 from f_jijm");
    exec(db, "alter table ref_work add 审核 nvarchar(20)");
    exec(db, "update ref_work set 审核=f_ipgx.Locked from f_ipgx where ref_work.工序编号=f_ipgx.gsxu_no");
    sqlite3_stmt *all = nullptr;
    sqlite3_prepare_v2(db, "select * from f_jijm", -1, &all, nullptr);
    // Every value kept, packed one after another as the engine hands it over: the cheapest way
    // to hold what the plug-in's grid holds, so that the reference pays no per-cell objects.
    std::string arena;
    qint64 values = 0;
    const int columns = sqlite3_column_count(all);
    while (sqlite3_step(all) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i, ++values) {
            switch (sqlite3_column_type(all, i)) {
            case SQLITE_INTEGER: {
                const sqlite3_int64 v = sqlite3_column_int64(all, i);
                arena.append(reinterpret_cast<const char *>(&v), sizeof v);
                break;
            }
            case SQLITE_FLOAT: {
                const double v = sqlite3_column_double(all, i);
                arena.append(reinterpret_cast<const char *>(&v), sizeof v);
                break;
            }
            case SQLITE_NULL: arena.push_back('\0'); break;
            default:
                arena.append(reinterpret_cast<const char *>(sqlite3_column_text(all, i)), size_t(sqlite3_column_bytes(all, i)));
                arena.push_back('\0');
            }
        }
    }
    sqlite3_finalize(all);
    *kept = values;
    const double s = t.nsecsElapsed() / 1e9;
    exec(db, "drop table ref_work");
    return s;
}

struct Window {
    QObject dataModule;
    QWidget hostWindow;
    wage::Dataset *host;
    Tprogress progress;
    TGxtzForm form{QStringLiteral("插件版本："), &progress};
    Window(wage::Connection *c)
    {
        c->setObjectName(QStringLiteral("adoconnection1"));
        c->setParent(&dataModule);
        host = new wage::Dataset(c, GetDataSQLStr(wage::administratorName(), QStringLiteral("f_jijm"), c), &hostWindow);
        auto *source = new wage::DataSource(host, &hostWindow);
        source->setObjectName(QStringLiteral("datasource1"));
        form.userName = wage::administratorName();
        form.hostWindow = &hostWindow;
        form.hostDataModule = &dataModule;
        form.connection = c;
        form.setUpWindow();
        form.resize(1100, 700);
        form.show();
        QCoreApplication::processEvents();
    }
    ~Window() { form.connection->setParent(nullptr); }
};

// Shows one process's records and adjusts all displayed ones; seconds of the adjustment alone.
double adjustProcess(Window &w, const QString &process, const QString &value, int *shown)
{
    w.form.ADOQuery1->locate(QStringLiteral("工序编号"), process);
    w.form.ShowProcessRecords(process);
    *shown = w.host->recordCount();
    w.form.ComboBox2->setCurrentIndex(w.form.ComboBox2->findText(QStringLiteral("单价")));
    w.form.LEdit1->setText(value);
    w.form.RadioGroup2->setItemIndex(0);
    QElapsedTimer t;
    t.start();
    w.form.BitBtn7Click();
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int displayed = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int small = displayed / 10;
    const int sheetLines = 500, sheetRecords = 100000;
    if (records < displayed + small + sheetRecords) {
        std::fprintf(stderr, "pieceRecords must be at least %d\n", displayed + small + sheetRecords);
        return 1;
    }
    wage::ScopedScriptedPrompt prompt;   // every question answered Yes, messages recorded
    QTemporaryDir dir;
    const QString path = folder.isEmpty() ? dir.filePath(QStringLiteral("wage.db"))
                                          : QDir(folder).absoluteFilePath(QStringLiteral("priceadj_%1_%2.db").arg(records).arg(displayed));
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    QElapsedTimer t;
    t.start();
    if (QFileInfo::exists(path)) {
        std::printf("demonstration database: %d piece records (kept in %s)\n\n", records, qPrintable(path));
    } else {
        wage::Connection c;
        c.openFile(path, wage::Dialect::MsSql);
        wage::DemoSize size;
        size.pieceRecords = records;
        wage::createWageDatabase(&c, wage::Dialect::MsSql, size);
        wage::ensureEmbeddedIndexes(&c);
        // Processes of known size: GB01 (displayed), GB02 (a tenth of it), S0..S499 (the sheet).
        // The engine's own handle carries the text collation of the columns.
        sqlite3 *db = c.sqliteHandle();
        exec(db, "begin");
        exec(db, QStringLiteral("update f_jijm set gsxu_no='GB01', locked=null where dj_no<=%1").arg(displayed));
        exec(db, QStringLiteral("update f_jijm set gsxu_no='GB02', locked=null where dj_no>%1 and dj_no<=%2").arg(displayed).arg(displayed + small));
        exec(db, QStringLiteral("update f_jijm set gsxu_no='S' || (dj_no % %1), locked=null where dj_no>%2 and dj_no<=%3")
                     .arg(sheetLines).arg(displayed + small).arg(displayed + small + sheetRecords));
        exec(db, "insert into tempconfig (key_name,gridwidth) values ('F_jijm_TZGJ','单价,数量,')");
        exec(db, "create table F_PriceAdjust (im_no nvarchar(20), ip_no nvarchar(20),ip_name nvarchar(60),ip_gvge nvarchar(20),"
                 "gsxu_no nvarchar(20),ip_gsxu nvarchar(40),ip_djjw money,Active_state nvarchar(10))");
        for (int i = 0; i < sheetLines; ++i)
            exec(db, QStringLiteral("insert into F_PriceAdjust (gsxu_no,ip_gsxu,ip_djjw,Active_state) values ('S%1','工序%1',%2,'失效')")
                         .arg(i).arg(1 + i / 100.0));
        exec(db, "commit");
        exec(db, "analyze");
        std::printf("demonstration database: %d piece records (%.1f s)\n\n", records, t.nsecsElapsed() / 1e9);
    }
    {
        // a kept database starts as a new one: the sheet not yet done, its records at the old prices
        wage::Connection c;
        c.openFile(path, wage::Dialect::MsSql);
        exec(c.sqliteHandle(), "update F_PriceAdjust set Active_state='失效'");
        exec(c.sqliteHandle(), "update f_jijm set ip_djjw=0.5 where gsxu_no like 'S%'");
    }

    wage::Connection c;
    c.openFile(path, wage::Dialect::MsSql);
    Window w(&c);
    // The footer sums the edited column too, so that every post reaches it.
    w.form.DBGrid2->setFooterSums(true, {QStringLiteral("ip_uuld"), QStringLiteral("ip_djjw"), QStringLiteral("jjje")});
    t.restart();
    w.form.BitBtn2Click();   // query without condition: work table of every process
    const double query = t.nsecsElapsed() / 1e9;
    qint64 kept = 0;
    const double directQ = directQuery(c.sqliteHandle(), &kept);
    std::printf("0. query of all records (work table of every process, the records reopened)\n");
    std::printf("   plug-in                          %8.2f s  (%d processes listed, %d records shown)\n", query,
                w.form.ADOQuery1->recordCount(), w.host->recordCount());
    std::printf("   direct work table + read all     %8.2f s  (%lld values kept)\n", directQ, kept);
    std::printf("   ratio plug-in / direct           %8.2f x  (goal at most 3x)\n\n", query / directQ);

    int shownBig = 0, shownSmall = 0, direct = 0;
    const double smallRun = adjustProcess(w, QStringLiteral("GB02"), QStringLiteral("3.5"), &shownSmall);
    const double big = adjustProcess(w, QStringLiteral("GB01"), QStringLiteral("2.5"), &shownBig);
    const std::vector<long long> bigKeys =
        keysOf(c.sqliteHandle(), QStringLiteral("rtrim(gsxu_no) COLLATE WAGETEXT='GB01' and (locked is null or trim(locked)='')"));
    direct = int(bigKeys.size());
    const double directBig = directUpdate(c.sqliteHandle(), bigKeys, 2.75);
    std::printf("1. single-process adjustment of %d displayed records (footer of sums attached)\n", shownBig);
    std::printf("   plug-in (the window's run)       %8.2f s  %9.0f records/s\n", big, shownBig / big);
    std::printf("   direct parameterised UPDATE      %8.2f s  %9.0f records/s  (%d records)\n", directBig, direct / directBig, direct);
    std::printf("   ratio plug-in / direct           %8.2f x  (goal at most 3x)\n\n", big / directBig);

    std::printf("2. order of growth with the footer attached\n");
    std::printf("   %6d records                   %8.3f s\n", shownSmall, smallRun);
    std::printf("   %6d records                   %8.3f s\n", shownBig, big);
    std::printf("   ratio                            %8.2f x  (records x%.0f; goal at most 10x)\n\n", big / smallRun,
                double(shownBig) / shownSmall);

    w.form.ActivateByProcessList();
    w.form.F_PriceAdjust->first();
    prompt.shown.clear();
    t.restart();
    w.form.BitBtnTClick(13);
    const double sheet = t.nsecsElapsed() / 1e9;
    const int changed = GetSqli(QStringLiteral("select count(*) from f_jijm where gsxu_no like 'S%' and ip_djjw>=1"), &c);
    const int done = GetSqli(QStringLiteral("select count(*) from F_PriceAdjust where Active_state='已调价'"), &c);
    const std::vector<long long> sheetKeys = keysOf(c.sqliteHandle(), QStringLiteral("gsxu_no like 'S%'"));
    const int directSheet = int(sheetKeys.size());
    const double directSheetS = directUpdate(c.sqliteHandle(), sheetKeys, 1.5);
    std::printf("3. line-by-line execution of a %d-line sheet (%d lines done, %d records)\n", sheetLines, done, changed);
    std::printf("   plug-in                          %8.2f s  %9.0f records/s\n", sheet, changed / sheet);
    std::printf("   direct parameterised UPDATE      %8.2f s  %9.0f records/s  (%d records)\n", directSheetS,
                directSheet / directSheetS, directSheet);
    std::printf("   ratio plug-in / direct           %8.2f x\n", sheet / directSheetS);
    return 0;
}
