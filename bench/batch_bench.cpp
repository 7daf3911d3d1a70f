// User scripts as one unit, and long reads under a short command time-out.
//
// 1. A T-SQL script with a loop of N inserts runs through the batch runner as one unit, beside
//    the same statements each committed on its own (as batches ran before they became one
//    unit) and beside the best direct means: one prepared insert stepped N times in one
//    transaction on the raw engine.
// 2. A query of M rows read with a command time-out of 1 s (the limit ends with the first row),
//    beside stepping the same statement on the raw engine.
//
// Usage: batch_bench [N inserts, default 2000] [M rows, default 1000000]
#include "db/connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using wage::Connection;
using wage::Dialect;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 2000;
    const int m = argc > 2 ? atoi(argv[2]) : 1000000;
    QTemporaryDir dir;
    Connection c;
    c.openFile(dir.filePath(QStringLiteral("b.db")), Dialect::MsSql);
    c.execute(QStringLiteral("create table log (i int, note nvarchar(20))"));
    sqlite3 *h = c.sqliteHandle();

    const QString script = QStringLiteral("DECLARE @i int\nSET @i = 0\nWHILE @i < %1\nBEGIN\n  SET @i = @i + 1\n"
                                          "  INSERT INTO log (i, note) VALUES (@i, 'run ' + CAST(@i AS varchar(10)))\nEND")
                               .arg(n);
    QElapsedTimer t;
    t.start();
    c.execute(script, {}, 0);
    const qint64 unitMs = t.elapsed();

    // the same statements, each committed on its own
    c.execute(QStringLiteral("delete from log"));
    t.restart();
    for (int i = 1; i <= n; ++i)
        c.execute(QStringLiteral("INSERT INTO log (i, note) VALUES (:i, :note)"), {{"i", i}, {"note", QStringLiteral("run %1").arg(i)}}, 0);
    const qint64 eachMs = t.elapsed();

    c.execute(QStringLiteral("delete from log"));
    t.restart();
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO log (i, note) VALUES (?, ?)", -1, &ins, nullptr);
    for (int i = 1; i <= n; ++i) {
        const QByteArray note = QByteArray("run ") + QByteArray::number(i);
        sqlite3_bind_int(ins, 1, i);
        sqlite3_bind_text(ins, 2, note.constData(), int(note.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    const qint64 directMs = t.elapsed();

    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("script with a loop of %d inserts\n", n);
    std::printf("  batch runner, one unit:              %6lld ms\n", static_cast<long long>(unitMs));
    std::printf("  same statements, each committed:     %6lld ms\n", static_cast<long long>(eachMs));
    std::printf("  baseline, raw prepared insert in one transaction: %6lld ms\n", static_cast<long long>(directMs));

    c.execute(QStringLiteral("create table big (i int, t nvarchar(20))"));
    const QByteArray fill = "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + QByteArray::number(m)
                            + ") INSERT INTO big SELECT i, 'row ' || i FROM s";
    sqlite3_exec(h, fill.constData(), nullptr, nullptr, nullptr);
    c.setCommandTimeout(1);
    t.restart();
    qint64 rows = 0;
    c.queryEach(QStringLiteral("select i, t from big"), {}, [&](QVariantList &) { ++rows; });
    const qint64 readMs = t.elapsed();
    t.restart();
    const wage::QueryResult all = c.query(QStringLiteral("select i, t from big"));
    const qint64 queryMs = t.elapsed();
    t.restart();
    sqlite3_stmt *sel = nullptr;
    sqlite3_prepare_v2(h, "select i, t from big", -1, &sel, nullptr);
    qint64 direct = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
        sqlite3_column_int(sel, 0);
        sqlite3_column_text(sel, 1);
        ++direct;
    }
    sqlite3_finalize(sel);
    const qint64 rawMs = t.elapsed();
    std::printf("reading %lld rows with a command time-out of 1 s (the limit used to cover the whole read)\n", static_cast<long long>(rows));
    std::printf("  queryEach:                            %6lld ms\n", static_cast<long long>(readMs));
    std::printf("  query (%lld rows kept):               %6lld ms\n", static_cast<long long>(all.rows.size()), static_cast<long long>(queryMs));
    std::printf("  baseline, raw stepping (%lld rows):   %6lld ms\n", static_cast<long long>(direct), static_cast<long long>(rawMs));
    return rows == m && direct == m ? 0 : 1;
}
