// One command, one unit: a T-SQL batch (or statements separated by ";") keeps all it did or
// nothing; one time limit covers all of it, loops included, and ends with the first row of a
// query, never cutting the reading short; the user scripts' routine names the script, the line
// and the reason.
#include "core/textcodec.h"
#include "db/connection.h"
#include "db/dbroutines.h"

#include "testdir.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <sqlite3.h>

using wage::Connection;
using wage::DbError;
using wage::Dialect;

namespace {

class CommandUnits : public ::testing::Test {
protected:
    wagetest::ProgramDirFixture dir;
    Connection c;

    void open(Dialect dialect)
    {
        c.openFile(dir.file(QStringLiteral("w.db")), dialect);
        c.execute(QStringLiteral("create table t (id int, a int)"));
        c.execute(QStringLiteral("insert into t (id, a) values (1, 1)"));
        c.execute(QStringLiteral("insert into t (id, a) values (2, 1)"));
    }
    void SetUp() override { open(Dialect::MsSql); }

    // every row of t, "id=a" in order of id
    QString state()
    {
        QStringList rows;
        for (const QVariantList &r : c.query(QStringLiteral("select id, a from t order by id")).rows)
            rows.append(r.value(0).toString() + QLatin1Char('=') + r.value(1).toString());
        return rows.join(QLatin1Char(' '));
    }
    QString log() { return wage::fromGbk(dir.read(QStringLiteral("Error.Log"))); }
};

TEST_F(CommandUnits, ScriptFailingPartWayKeepsNothingAndNamesTheLine)
{
    const struct {
        Dialect dialect;
        const char *script;
        int line;
        const char *engineWords; // what Error.Log must hold of the database's reason
    } cases[] = {
        {Dialect::MsSql, "update t set a = 2\nupdate nowhere set x = 1", 2, "nowhere"},
        // statements separated by ";" only
        {Dialect::MsSql, "update t set a = 2;\n\ninsert into t (id, a) values (3, 3);\nupdate t set nosuch = 1", 4, "nosuch"},
        // the script's own transaction committed: still undone with the rest of the batch
        {Dialect::MsSql,
         "declare @n int\nBEGIN TRAN\nupdate t set a = 5\nCOMMIT\nselect @n = count(*) from t\nIF @n > 0\n"
         "    insert into t (id, nosuch) values (9, 9)",
         7, "nosuch"},
        // VALUES followed by a SELECT on the next line is two statements; the temporary table goes too
        {Dialect::MsSql, "insert into t (id, a) values (7, 7)\nSELECT a INTO #seen FROM t\nSELECT a INTO #seen FROM t", 3, "already exists"},
        {Dialect::Access, "update t set a = 2;\nupdate nowhere set x = 1", 2, "nowhere"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.script);
        c.close();
        QFile::remove(dir.file(QStringLiteral("w.db")));
        QFile::remove(dir.file(QStringLiteral("Error.Log")));
        open(k.dialect);
        const QString before = state();
        const QString script = QString::fromUtf8(k.script);
        QString failure;
        EXPECT_FALSE(RunUserScript(QStringLiteral("月度入库数量"), script, &c, &failure));
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(c.inTransaction());
        EXPECT_TRUE(c.query(QStringLiteral("select name from sqlite_temp_master where name like '#%'")).rows.isEmpty());

        // the clerk: which script, which line, that nothing was kept; never the statement
        EXPECT_TRUE(failure.startsWith(QStringLiteral("脚本“月度入库数量”第 %1 行的语句执行失败：").arg(k.line))) << qPrintable(failure);
        EXPECT_TRUE(failure.contains(QStringLiteral("没有保留任何结果"))) << qPrintable(failure);
        for (const char *sql : {"update", "insert", "select", "values"})
            EXPECT_FALSE(failure.contains(QLatin1String(sql), Qt::CaseInsensitive)) << qPrintable(failure);
        // the administrator: the same, the database's words and the script
        const QString entry = log();
        EXPECT_TRUE(entry.contains(QStringLiteral("脚本“月度入库数量”第 %1 行的语句执行失败").arg(k.line))) << qPrintable(entry);
        EXPECT_TRUE(entry.contains(QLatin1String(k.engineWords), Qt::CaseInsensitive)) << qPrintable(entry);
        EXPECT_TRUE(entry.contains(QString(script).replace(QLatin1Char('\n'), QStringLiteral("\r\n")))
                    || entry.contains(script))
            << qPrintable(entry);

        // the connection goes on: the same script without its fault is kept whole
        EXPECT_TRUE(RunUserScript(QStringLiteral("月度入库数量"), QStringLiteral("update t set a = 4;\nupdate t set a = a + 1 where id = 2"), &c));
        EXPECT_EQ(state().left(7), QStringLiteral("1=4 2=5"));
    }
}

TEST_F(CommandUnits, EndlessScriptEndsAtTheTimeLimitWithNothingKept)
{
    c.setCommandTimeout(1);
    const char *scripts[] = {
        "update t set a = 7\nwhile 1=1 begin select 1 end",
        "update t set a = 7\ndeclare @i int\nset @i = 0\nwhile 1=1\n    set @i = @i + 1",
        "update t set a = 7\nWITH n AS (SELECT 1 AS i UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
    };
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        QElapsedTimer took;
        took.start();
        QString failure;
        EXPECT_FALSE(RunUserScript(QStringLiteral("死循环"), QString::fromUtf8(script), &c, &failure));
        EXPECT_LT(took.elapsed(), 15000);
        EXPECT_TRUE(failure.startsWith(QStringLiteral("脚本“死循环”"))) << qPrintable(failure);
        EXPECT_TRUE(failure.contains(QStringLiteral("执行超时（超过 1 秒）"))) << qPrintable(failure);
        EXPECT_TRUE(failure.contains(QStringLiteral("撤销"))) << qPrintable(failure);
        EXPECT_TRUE(log().contains(QStringLiteral("脚本“死循环”"))) << qPrintable(log());
        EXPECT_EQ(state(), QStringLiteral("1=1 2=1"));
        EXPECT_FALSE(c.inTransaction());
        c.execute(QStringLiteral("update t set a = 1 where id = 1")); // nothing left holding the file
    }
    // a batch that ends in time is kept
    EXPECT_TRUE(RunUserScript(QStringLiteral("有限循环"),
                              QStringLiteral("declare @i int\nset @i = 0\nwhile @i < 200\nbegin\n  set @i = @i + 1\n  update t set a = @i\nend"), &c));
    EXPECT_EQ(state(), QStringLiteral("1=200 2=200"));
}

TEST_F(CommandUnits, LockOfAnotherConnectionEndsTheScriptAtTheTimeLimit)
{
    Connection other;
    other.openFile(dir.file(QStringLiteral("w.db")), Dialect::MsSql);
    other.beginTransaction();
    other.execute(QStringLiteral("insert into t (id, a) values (3, 3)")); // holds the write lock
    c.setCommandTimeout(1);

    QElapsedTimer took;
    took.start();
    QString failure;
    EXPECT_FALSE(RunUserScript(QStringLiteral("入库数量"), QStringLiteral("update t set a = 2 where id = 1\nupdate t set a = 2 where id = 2"), &c, &failure));
    EXPECT_GE(took.elapsed(), 900);
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("脚本“入库数量”"))) << qPrintable(failure);
    EXPECT_TRUE(failure.contains(QStringLiteral("其他程序"))) << qPrintable(failure);
    EXPECT_TRUE(log().contains(QStringLiteral("locked"))) << qPrintable(log());

    // reading is not held up by the other's pending write
    EXPECT_EQ(c.query(QStringLiteral("declare @n int\nselect @n = count(*) from t\nselect @n as n")).rows.value(0).value(0).toInt(), 2);

    other.commit();
    EXPECT_TRUE(RunUserScript(QStringLiteral("入库数量"), QStringLiteral("update t set a = 2 where id = 1\nupdate t set a = 2 where id = 2"), &c));
    EXPECT_EQ(state(), QStringLiteral("1=2 2=2 3=3"));
}

// The limit ends with the first row: reading a long result takes as long as it takes.
TEST_F(CommandUnits, ReadingManyRowsOutlastsTheTimeLimit)
{
    sqlite3 *handle = c.sqliteHandle();
    ASSERT_NE(handle, nullptr);
    c.execute(QStringLiteral("create table big (i int)"));
    ASSERT_EQ(sqlite3_exec(handle, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT INTO big SELECT i FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // a column that takes its time for every row: the whole read takes about 2 s
    sqlite3_create_function(handle, "slow_row", 1, SQLITE_UTF8, nullptr,
                            [](sqlite3_context *ctx, int, sqlite3_value **v) {
                                QThread::usleep(100);
                                sqlite3_result_value(ctx, v[0]);
                            },
                            nullptr, nullptr);
    c.setCommandTimeout(1);

    QElapsedTimer took;
    took.start();
    const wage::QueryResult all = c.query(QStringLiteral("select slow_row(i) as i from big"));
    EXPECT_EQ(all.rows.size(), 20000);
    EXPECT_EQ(all.rows.last().value(0).toInt(), 20000);
    EXPECT_GT(took.elapsed(), 1000) << "the read must outlast the limit to show anything";

    int rows = 0;
    bool waited = false;
    c.queryEach(QStringLiteral("select i from big"), {}, [&](QVariantList &) {
        if (!waited) {
            QThread::msleep(1300); // the reader is slow, not the database
            waited = true;
        }
        ++rows;
    });
    EXPECT_EQ(rows, 20000);

    // a statement whose first row comes after the limit is still stopped
    try {
        c.query(QStringLiteral("select count(*) from big b1, big b2 where slow_row(b1.i) > b2.i"));
        FAIL() << "ran past its limit";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.reason().contains(QStringLiteral("超时"))) << e.what();
    }
}

// Inside the caller's transaction a batch is a savepoint: its failure undoes the batch only.
TEST_F(CommandUnits, BatchInsideTheCallersTransaction)
{
    c.beginTransaction();
    c.execute(QStringLiteral("update t set a = 8 where id = 1"));
    EXPECT_THROW(c.execute(QStringLiteral("update t set a = 9 where id = 2\nupdate nowhere set x = 1")), DbError);
    EXPECT_TRUE(c.inTransaction());
    c.execute(QStringLiteral("BEGIN TRAN\nupdate t set a = 6\nROLLBACK"));
    c.execute(QStringLiteral("BEGIN TRAN\nupdate t set a = 3 where id = 2\nCOMMIT"));
    c.commit();
    EXPECT_EQ(state(), QStringLiteral("1=8 2=3"));
}

} // namespace
