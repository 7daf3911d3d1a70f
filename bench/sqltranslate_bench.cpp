// Translated statements against hand-written SQLite for the same work, on piece records of the
// embedded engine; and the growth of an indexed sum from 100,000 to 1,000,000 records. The
// hand-written statements are prepared once with sqlite3 directly and run with bound values,
// the best direct means.
//
//   build/bench/sqltranslate_bench [records]     (default 1000000)
#include "db/connection.h"
#include "db/embeddedindexes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <initializer_list>

using wage::Connection;

namespace {

void fill(Connection &c, int records)
{
    c.execute(QStringLiteral("create table f_jijm (dj_no int, riqi datetime, ry_no nvarchar(20), ry_name nvarchar(20), "
                             "pc_no nvarchar(20), ip_no nvarchar(20), G_PH nvarchar(20), gsxu_no nvarchar(20), "
                             "ip_gsxu nvarchar(40), ip_djjw money, ip_uuld money, jjje money, locked nvarchar(10))"));
    c.execute(QStringLiteral("create table F_PriceAdjust (gsxu_no nvarchar(20), ip_djjw money, Active_state nvarchar(10))"));
    for (int g = 0; g < 20; ++g)
        c.execute(QStringLiteral("insert into F_PriceAdjust values ('G%1', 1.5, '%2')").arg(g, 2, 10, QLatin1Char('0')).arg(g % 2 ? QStringLiteral("有效") : QStringLiteral("失效")));
    // generated through the raw handle: filling is not what is measured
    sqlite3 *h = c.sqliteHandle();
    // One transaction around the whole load; without it SQLite would commit, and sync, each insert
    // on its own.
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    // Twelve placeholders and a literal NULL, so the locked column starts empty in every record.
    sqlite3_prepare_v2(h, "INSERT INTO f_jijm VALUES (?,?,?,?,?,?,?,?,?,?,?,?,NULL)", -1, &st, nullptr);
    for (int i = 0; i < records; ++i) {
        // The date cycles through 365 days from 2025-01-01: record 400 gets 400 % 365 = 35, so
        // 2025-02-05.
        const QByteArray riqi = QDate(2025, 1, 1).addDays(i % 365).toString(Qt::ISODate).toLatin1();
        const QByteArray ry = QByteArray::number(i % 500);
        // order numbers stored padded now and then, as the host does
        // 50 records per order: more records mean more orders, as in a factory's database
        const QByteArray pc = "PC" + QByteArray::number(i / 50).rightJustified(6, '0') + (i % 3 ? "" : "  ");
        // The process code cycles over G00 to G19 and gets one trailing space when i % 5 == 0: i =
        // 5 gives "G05 ", i = 7 gives "G07".
        const QByteArray gs = "G" + QByteArray::number(i % 20).rightJustified(2, '0') + (i % 5 ? "" : " ");
        // dj_no runs from 1 to records with no gaps, which the key formula of the small
        // statements, 1 + (i * 7919) % records, relies on.
        sqlite3_bind_int(st, 1, i + 1);
        // SQLITE_TRANSIENT makes SQLite copy the text, since these byte arrays end with the
        // iteration; the string literals live on and are bound as SQLITE_STATIC.
        sqlite3_bind_text(st, 2, riqi.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, ry.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, "工人", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, pc.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, "P01", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 7, "B1", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 8, gs.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 9, "工序", -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 10, 0.5);
        // ip_uuld cycles 0 to 49 and jjje is half of it, so the sums have known, repeating values.
        sqlite3_bind_int(st, 11, i % 50);
        sqlite3_bind_double(st, 12, (i % 50) * 0.5);
        sqlite3_step(st);
        // Reset before the next round so the statement can be bound and stepped again; every
        // placeholder is bound anew each round.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    // Called only after the load, so whatever it ensures covers the full table.
    wage::ensureEmbeddedIndexes(&c);
    // both paths commit alike; without the disk's flush time the figures show the engines' work
    sqlite3_exec(h, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
}

// The two works alternate round by round, so that caches favour neither.
std::pair<double, double> timePair(int rounds, const std::function<void(int)> &a, const std::function<void(int)> &b)
{
    // Each side keeps its own running total of nanoseconds; the result is milliseconds per round,
    // e.g. 600,000,000 ns over 300 rounds gives 2.0 ms.
    qint64 ta = 0, tb = 0;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        // The timer restarts before each side, so each total holds only its own work.
        t.start();
        a(i);
        ta += t.nsecsElapsed();
        t.start();
        b(i);
        tb += t.nsecsElapsed();
    }
    return {ta / 1e6 / rounds, tb / 1e6 / rounds};
}

// One timer spans all rounds, loop included; the result is the mean in milliseconds per round.
double timeIt(int rounds, const std::function<void(int)> &work)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        work(i);
    return t.nsecsElapsed() / 1e6 / rounds;
}

// Count of distinct order numbers, set by main to records / 50 after each fill; it starts at 1 so
// the modulo in keyPc never divides by zero.
int g_orders = 1;
// Multiplying by 7919 scatters consecutive rounds across the orders: with g_orders = 20,000, round
// 3 gives 23,757 % 20,000 = 3,757, so "PC003757"; keyG of round 23 gives "G03".
QString keyPc(int i) { return QStringLiteral("PC%1").arg((i * 7919) % g_orders, 6, 10, QLatin1Char('0')); }
QString keyG(int i) { return QStringLiteral("G%1").arg(i % 20, 2, 10, QLatin1Char('0')); }

// A hand-written statement, prepared once on the engine's own handle (which has the text
// collation); each run binds its values, steps through every row reading every column, and
// resets.
class Hand {
public:
    // On a failed prepare the message is printed and m_st holds no statement, so run then returns
    // at once.
    Hand(Connection &c, const char *sql) : m_db(c.sqliteHandle())
    {
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_st, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "hand-written statement failed: %s: %s\n", sql, sqlite3_errmsg(m_db));
    }
    ~Hand() { sqlite3_finalize(m_st); }
    Hand(const Hand &) = delete;
    Hand &operator=(const Hand &) = delete;
    // Values bind in list order to ?1, ?2 and so on: Int and LongLong as 64-bit integers, Double
    // as a double, anything else as UTF-8 text.
    void run(std::initializer_list<QVariant> values)
    {
        if (!m_st)
            return;
        int at = 1;
        for (const QVariant &v : values) {
            if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                sqlite3_bind_int64(m_st, at, v.toLongLong());
            else if (v.typeId() == QMetaType::Double)
                sqlite3_bind_double(m_st, at, v.toDouble());
            else {
                const QByteArray text = v.toString().toUtf8();
                // The text is passed with its byte length and copied by SQLite, as the byte array
                // dies at the end of the branch.
                sqlite3_bind_text(m_st, at, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
            ++at;
        }
        int rc;
        while ((rc = sqlite3_step(m_st)) == SQLITE_ROW) {
            // Reading each column's byte size makes SQLite produce every value of the row, as the
            // translated path does when it returns rows.
            for (int i = 0; i < sqlite3_column_count(m_st); ++i)
                m_sink += sqlite3_column_bytes(m_st, i);
        }
        // A failure is printed but the run goes on; the statement is reset either way.
        if (rc != SQLITE_DONE)
            std::fprintf(stderr, "hand-written statement failed: %s\n", sqlite3_errmsg(m_db));
        sqlite3_reset(m_st);
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_st = nullptr;
    // Total of bytes read, only accumulated, never printed.
    qint64 m_sink = 0;
};

void row(const char *what, double translated, double hand)
{
    // The last column is translated over hand: 2.00 means the translated statement took twice as
    // long.
    std::printf("%-44s %12.3f %12.3f %8.2f\n", what, translated, hand, translated / hand);
}

// Translated before (each text translated and prepared on its own) and after (statements of one
// shape share both), beside hand-written SQLite; the three alternate round by round, each on rows
// of its own so that none finds its pages warmed by another.
void compareShared(Connection &c, const char *what, int rounds, const std::function<void(int)> &translated,
                   const std::function<void(int)> &hand)
{
    qint64 tb = 0, ta = 0, th = 0;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        // Sharing is off for the first timing and on for the second, and stays on after the last
        // round.
        c.setStatementSharing(false);
        t.start();
        translated(i);
        tb += t.nsecsElapsed();
        c.setStatementSharing(true);
        t.start();
        // The offsets give each variant its own keys: with 2000 rounds, round 5 uses 5, 2005 and
        // 4005.
        translated(i + rounds);
        ta += t.nsecsElapsed();
        t.start();
        hand(i + 2 * rounds);
        th += t.nsecsElapsed();
    }
    const double before = tb / 1e6 / rounds, after = ta / 1e6 / rounds, base = th / 1e6 / rounds;
    std::printf("%-44s %10.3f %10.3f %10.3f %8.2f %8.2f\n", what, before, after, base, before / base, after / base);
}

void compareSmall(Connection &c, int records)
{
    std::printf("\n%-44s %10s %10s %10s %8s %8s\n", "small statement (ms per run)", "before", "after", "hand", "before x", "after x");
    const int rounds = 2000;
    Hand byNo(c, "SELECT ry_name, jjje FROM f_jijm WHERE dj_no = ?1");
    compareShared(c, "select by dj_no", rounds,
        [&](int i) { c.query(QStringLiteral("select ry_name, jjje from f_jijm where dj_no=%1").arg(1 + (i * 7919) % records)); },
        [&](int i) { byNo.run({1 + (i * 7919) % records}); });
    // ?2 comes first in the SQL, but run binds by number, so the list gives dj_no then the lock
    // text.
    Hand updateNo(c, "UPDATE f_jijm SET locked = ?2 WHERE dj_no = ?1");
    compareShared(c, "update by dj_no", rounds,
        [&](int i) { c.execute(QStringLiteral("update f_jijm set locked='%2' where dj_no=%1").arg(1 + (i * 7919) % records).arg(i % 2 ? QStringLiteral("锁") : QString())); },
        [&](int i) { updateNo.run({1 + (i * 7919) % records, i % 2 ? QStringLiteral("锁") : QString()}); });
    Hand sum(c, "SELECT sum(ip_uuld) FROM f_jijm WHERE rtrim(pc_no) COLLATE WAGETEXT = ?1 AND rtrim(gsxu_no) COLLATE WAGETEXT = ?2");
    // 300 rounds rather than 2000 for the sum.
    compareShared(c, "sum over Rtrim(pc_no), Rtrim(gsxu_no)", 300,
        [&](int i) { c.query(QStringLiteral("select sum(ip_uuld) from f_jijm where Rtrim(pc_no)='%1' and Rtrim(gsxu_no)='%2'").arg(keyPc(i), keyG(i))); },
        [&](int i) { sum.run({keyPc(i), keyG(i)}); });
}

double sumQuery(Connection &c, int rounds)
{
    return timeIt(rounds, [&](int i) {
        c.query(QStringLiteral("select sum(ip_uuld) from f_jijm where Rtrim(pc_no)='%1' and Rtrim(gsxu_no)='%2'").arg(keyPc(i), keyG(i)));
    });
}

void compare(Connection &c)
{
    std::printf("%-44s %12s %12s %8s\n", "statement (ms per run)", "translated", "hand SQLite", "ratio");
    const int rounds = 300;
    // warm both paths: every statement of the run translated once and cached, pages in memory
    sumQuery(c, rounds);
    Hand handSum(c, "SELECT sum(ip_uuld) FROM f_jijm WHERE rtrim(pc_no) COLLATE WAGETEXT = ?1 AND rtrim(gsxu_no) COLLATE WAGETEXT = ?2");
    const auto sum = timePair(rounds,
        [&](int i) {
            c.query(QStringLiteral("select sum(ip_uuld) from f_jijm where Rtrim(pc_no)='%1' and Rtrim(gsxu_no)='%2'").arg(keyPc(i), keyG(i)));
        },
        [&](int i) { handSum.run({keyPc(i), keyG(i)}); });
    row("sum over Rtrim(pc_no), Rtrim(gsxu_no)", sum.first, sum.second);

    const int intoRounds = 100;
    Hand handInto(c, "CREATE TABLE T_X AS SELECT * FROM f_jijm WHERE rtrim(pc_no) COLLATE WAGETEXT = ?1");
    // IF EXISTS lets the drop run even when the create before it failed.
    Hand handDrop(c, "DROP TABLE IF EXISTS T_X");
    const auto into = timePair(intoRounds,
        [&](int i) {
            // The translated side runs two statements per round, each through the translator, as
            // the hand side runs two prepared ones.
            c.execute(QStringLiteral("select * into T_X from f_jijm where Rtrim(pc_no)='%1'").arg(keyPc(i)));
            c.execute(QStringLiteral("drop table T_X"));
        },
        [&](int i) {
            handInto.run({keyPc(i)});
            handDrop.run({});
        });
    row("select * into ... where Rtrim(pc_no)=", into.first, into.second);

    const int updRounds = 300;
    auto translatedUpdate = [&](int i) {
        return QStringLiteral("update f_jijm set ip_djjw= F_PriceAdjust.ip_djjw+%2 from F_PriceAdjust where F_PriceAdjust.Active_state='有效' "
                              "and f_jijm.gsxu_no=F_PriceAdjust.gsxu_no and Rtrim(f_jijm.pc_no)='%1'").arg(keyPc(i)).arg(i + 1);
    };
    // Only translates, filling the cache; nothing is executed and the time is discarded.
    timeIt(updRounds, [&](int i) { c.translate(translatedUpdate(i)); }); // cached
    Hand handUpdate(c, "UPDATE f_jijm SET ip_djjw = F_PriceAdjust.ip_djjw + ?2 FROM F_PriceAdjust WHERE F_PriceAdjust.Active_state = '有效' "
                       "AND f_jijm.gsxu_no COLLATE WAGETEXT = F_PriceAdjust.gsxu_no AND rtrim(f_jijm.pc_no) COLLATE WAGETEXT = ?1");
    const auto upd = timePair(updRounds,
        [&](int i) { c.execute(translatedUpdate(i)); },
        [&](int i) { handUpdate.run({keyPc(i), i + 100}); });
    row("update ... from F_PriceAdjust (one order)", upd.first, upd.second);

    QSqlQuery plan(c.database());
    // Column 3 of SQLite's EXPLAIN QUERY PLAN rows is the detail text of each step.
    plan.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + c.translate(QStringLiteral("select sum(ip_uuld) from f_jijm where Rtrim(pc_no)='PC000001' and Rtrim(gsxu_no)='G01'")));
    while (plan.next())
        std::printf("plan of the translated sum: %s\n", qPrintable(plan.value(3).toString()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int large = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    // One tenth of the records for the growth figure: by default 100,000 against 1,000,000.
    const int small = large / 10;
    QTemporaryDir dir;
    std::printf("translated statements vs hand-written SQLite, %d piece records\n", large);
    double sumSmall = 0, sumLarge = 0;
    {
        // Each connection lives in its own block, so the small database is closed before the large
        // one is filled.
        Connection c;
        c.openFile(dir.filePath(QStringLiteral("small.db")), wage::Dialect::MsSql);
        fill(c, small);
        // Set after filling and before any key is made: 100,000 records give 2,000 orders.
        g_orders = small / 50;
        sumQuery(c, 300);
        // The first run of 300 only warms; this second one is the measured time.
        sumSmall = sumQuery(c, 300);
    }
    {
        Connection c;
        c.openFile(dir.filePath(QStringLiteral("large.db")), wage::Dialect::MsSql);
        fill(c, large);
        g_orders = large / 50;
        compare(c);
        compareSmall(c, large);
        // Keeps the growth division below from dividing by zero.
        sumSmall = sumSmall > 0 ? sumSmall : 1e-9;
        sumQuery(c, 300);
        sumLarge = sumQuery(c, 300);
    }
    std::printf("\nindexed sum, ms per run: %d records %.3f, %d records %.3f, growth %.2fx\n", small, sumSmall, large, sumLarge,
                sumLarge / sumSmall);
    return 0;
}
