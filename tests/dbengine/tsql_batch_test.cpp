// User scripts in T-SQL batches on the embedded engine: variables, control flow, temporary
// tables, transactions and the constructs that are refused before anything runs.
#include "db/connection.h"

#include "testdir.h"

#include <gtest/gtest.h>

using wage::Connection;
using wage::DbError;
using wage::Dialect;

namespace {

// Each test gets a fresh MsSql-dialect file seeded with three tables; f_log starts empty, so its
// identity values begin at 1.
class TsqlBatch : public ::testing::Test {
protected:
    wagetest::ProgramDirFixture dir;
    Connection c;

    void SetUp() override
    {
        c.openFile(path(), Dialect::MsSql);
        // f_jijm holds 001 with 5 and 16 in December, 002 with 15 in December and 003 with 6 in
        // November; f_pici has one row with pc_wcl 0.
        for (const char *sql : {
                 "create table f_jijm (ry_no nvarchar(20), riqi datetime, jjje money)",
                 "create table f_pici (pc_id int, pc_wcl money)",
                 "create table f_log (id int identity(1,1), n int, note nvarchar(20))",
                 "insert into f_jijm values ('001', '2025-12-01', 5)",
                 "insert into f_jijm values ('001', '2025-12-05', 16)",
                 "insert into f_jijm values ('002', '2025-12-05', 15)",
                 "insert into f_jijm values ('003', '2025-11-30', 6)",
                 "insert into f_pici values (1, 0)",
             })
            c.execute(QString::fromUtf8(sql));
    }

    // The same path is reopened after close() in the first test.
    QString path() { return dir.file(QStringLiteral("wage.db")); }
    QVariant one(const QString &sql) { return c.query(sql).rows.value(0).value(0); }
};

// Traced: style 112 gives yyyymmdd, so the first six characters match '202512' only for December
// rows, leaving 001 with 21 and 002 with 15; total is 36, 21 passes amount > 20, so pc_wcl becomes
// 36 / 100 = 0.36; the loop inserts for @i 1 and 3, skips 2 by CONTINUE and leaves at 4 by BREAK.
// The OBJECT_ID check drops a #sums left by an earlier run on the same connection.
const char *kMonthScript = R"(SET NOCOUNT ON
DECLARE @month varchar(6), @total money, @i int
SET @month = '202512'
SET @i = 0
IF OBJECT_ID('tempdb..#sums') IS NOT NULL DROP TABLE #sums
SELECT ry_no, sum(jjje) AS amount INTO #sums FROM f_jijm WHERE CONVERT(varchar(6), riqi, 112) = @month GROUP BY ry_no
SELECT @total = sum(amount) FROM #sums
IF EXISTS (SELECT 1 FROM #sums WHERE amount > 20)
BEGIN
    UPDATE f_pici SET pc_wcl = @total / 100 WHERE pc_id = 1
END
ELSE
    UPDATE f_pici SET pc_wcl = -1 WHERE pc_id = 1
WHILE @i < 5
BEGIN
    SET @i = @i + 1
    IF @i = 2 CONTINUE
    IF @i = 4 BREAK
    INSERT INTO f_log (n, note) VALUES (@i, 'run ' + CAST(@i AS varchar(10)))
END
SELECT @total AS total, @@ROWCOUNT AS rc, count(*) AS people FROM #sums)";

// The second run must find the first run's #sums still on the connection and drop it before SELECT
// INTO.
TEST_F(TsqlBatch, MonthScriptRunsTwiceWithTemporaryTableLoopAndVariables)
{
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const wage::QueryResult r = c.query(QString::fromUtf8(kMonthScript));
        ASSERT_EQ(r.rows.size(), 1);
        EXPECT_EQ(r.value(0, QStringLiteral("total")).toDouble(), 36.0);
        EXPECT_EQ(r.value(0, QStringLiteral("rc")).toInt(), 1);
        EXPECT_EQ(r.value(0, QStringLiteral("people")).toInt(), 2);
        EXPECT_DOUBLE_EQ(one(QStringLiteral("select pc_wcl from f_pici where pc_id=1")).toDouble(), 0.36);
        const wage::QueryResult log = c.query(QStringLiteral("select n, note from f_log order by id"));
        // f_log is never emptied between runs, so it grows by two rows per run.
        ASSERT_EQ(log.rows.size(), 2 * run);
        EXPECT_EQ(log.rows[0][0].toInt(), 1);
        // The second row is "run 3", because @i = 2 was skipped.
        EXPECT_EQ(log.rows[1][1].toString(), QStringLiteral("run 3"));
    }
    // the temporary table belongs to the connection, never to the file
    EXPECT_FALSE(c.tableNames().contains(QStringLiteral("#sums"), Qt::CaseInsensitive));
    // The embedded file's schema table holds no name starting with "#".
    EXPECT_EQ(one(QStringLiteral("select count(*) from sqlite_master where name like '#%'")).toInt(), 0);
    c.close();
    // Reopening starts a new connection, where the temporary table is gone but f_log remains.
    c.openFile(path(), Dialect::MsSql);
    EXPECT_TRUE(one(QStringLiteral("select OBJECT_ID('tempdb..#sums')")).isNull());
    EXPECT_FALSE(one(QStringLiteral("select OBJECT_ID('f_log')")).isNull());
}

TEST_F(TsqlBatch, TransactionsCommitRollBackAndFailWholly)
{
    // The UPDATE touches the single f_pici row, so @@ROWCOUNT is 1 and the COMMIT branch runs.
    c.execute(QStringLiteral("BEGIN TRAN\nUPDATE f_pici SET pc_wcl = 1 WHERE pc_id = 1\nIF @@ROWCOUNT <> 1 ROLLBACK ELSE COMMIT TRAN"));
    EXPECT_EQ(one(QStringLiteral("select pc_wcl from f_pici")).toInt(), 1);
    // Statements separated by ";" work as well; the rollback leaves the committed 1.
    c.execute(QStringLiteral("BEGIN TRANSACTION; UPDATE f_pici SET pc_wcl = 2; ROLLBACK TRANSACTION"));
    EXPECT_EQ(one(QStringLiteral("select pc_wcl from f_pici")).toInt(), 1);

    // an error inside the script's transaction undoes all of it
    EXPECT_THROW(c.execute(QStringLiteral("BEGIN TRANSACTION\nUPDATE f_pici SET pc_wcl = 3\nSELECT 1/0\nCOMMIT")), DbError);
    // The division by zero fails the script, and no transaction is left open afterwards.
    EXPECT_FALSE(c.inTransaction());
    EXPECT_EQ(one(QStringLiteral("select pc_wcl from f_pici")).toInt(), 1);
    // a transaction left open at the end is not left holding the database
    EXPECT_THROW(c.execute(QStringLiteral("BEGIN TRAN UPDATE f_pici SET pc_wcl = 4")), DbError);
    // This script ends with BEGIN TRAN unmatched; it throws and the update to 4 is undone.
    EXPECT_FALSE(c.inTransaction());
    EXPECT_EQ(one(QStringLiteral("select pc_wcl from f_pici")).toInt(), 1);
}

TEST_F(TsqlBatch, IdentityRowCountAndServerFunctions)
{
    // Traced: the two inserts get ids 1 and 2, so SCOPE_IDENTITY() and @@IDENTITY are 2; the
    // UPDATE touches both rows, so @n is 2 and n becomes 11 and 12, picking the '工资' row; STUFF
    // removes three characters from position 2 and inserts XY; the first digit of 'ab12' is at 3;
    // DATALENGTH counts two bytes per character of the nvarchar note and one per character of
    // 'ab'.
    const wage::QueryResult r = c.query(QStringLiteral(
        "DECLARE @id int, @s nvarchar(20), @n int\n"
        "INSERT INTO f_log (n, note) VALUES (10, 'x')\n"
        "INSERT INTO f_log (n, note) VALUES (11, '工资')\n"
        "SET @id = SCOPE_IDENTITY()\n"
        "UPDATE f_log SET n = n + 1\n"
        "SET @n = @@ROWCOUNT\n"
        "SELECT @s = STUFF('abcdef', 2, 3, 'XY')\n"
        "SELECT @id, @@IDENTITY, @n, @s, PATINDEX('%[0-9]%', 'ab12'), PATINDEX('%z%', 'ab'), DATALENGTH(note), DATALENGTH('ab') FROM f_log WHERE n = 12"));
    ASSERT_EQ(r.rows.size(), 1);
    const QVariantList &row = r.rows.first();
    EXPECT_EQ(row[0].toInt(), 2);
    EXPECT_EQ(row[1].toInt(), 2);
    EXPECT_EQ(row[2].toInt(), 2);
    EXPECT_EQ(row[3].toString(), QStringLiteral("aXYef"));
    EXPECT_EQ(row[4].toInt(), 3);
    EXPECT_EQ(row[5].toInt(), 0);
    EXPECT_EQ(row[6].toInt(), 4);
    EXPECT_EQ(row[7].toInt(), 2);

    // TRUNCATE TABLE empties the table and starts the identity again
    c.execute(QStringLiteral("TRUNCATE TABLE f_log"));
    // After TRUNCATE the first insert gets id 1 again.
    c.execute(QStringLiteral("insert into f_log (n) values (1)"));
    EXPECT_EQ(one(QStringLiteral("select id from f_log")).toInt(), 1);
}

TEST_F(TsqlBatch, PrintLinesReachTheCallerThatShowsThemAndNobodyElse)
{
    // A caller that shows every result gets each PRINT's line in its place, as a result without
    // columns, and @@ROWCOUNT is 0 after it. Without such a caller (the host's user scripts) PRINT
    // lines are not worked out, as before: a PRINT of what cannot be worked out, or a bare PRINT,
    // fails nothing.
    const QString script = QStringLiteral(
        "DECLARE @n int\n"
        "UPDATE f_jijm SET jjje = jjje WHERE ry_no = '001'\n"
        "SET @n = @@ROWCOUNT\n"
        "PRINT '改了 ' + CAST(@n AS varchar(5)) + ' 条'\n"
        "SELECT @@ROWCOUNT AS after_print\n"
        "PRINT\n"
        "PRINT N'完'");
    // Each result is recorded as "print:" plus its text when it has no columns, otherwise as its
    // column names and first value.
    QStringList seen;
    c.executeAll(script, [&](const wage::QueryResult &r) {
        seen << (r.columns.isEmpty() ? QStringLiteral("print:") + r.rows.value(0).value(0).toString()
                                     : r.columns.join(QLatin1Char(',')) + QLatin1Char('=') + r.rows.value(0).value(0).toString());
    });
    // The UPDATE touches both rows of 001; the bare PRINT adds no line.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("print:改了 2 条"), QStringLiteral("after_print=0"), QStringLiteral("print:完")}));

    // Without a callback, neither the undeclared variable and unknown function nor the bare PRINT
    // makes the script fail.
    EXPECT_NO_THROW(c.execute(QStringLiteral("DECLARE @k int\nPRINT @undeclared + no_such_function(1)\nPRINT\nSET @k = 1")));
}

TEST_F(TsqlBatch, VariablesTakeTheirDeclaredTypesAndBatchesTheirOwnVariables)
{
    // Traced: 7.9 into int gives 7, then += 1 makes 8; money 30 / 110 is kept to four places as
    // 0.2727; varchar(3) keeps "abc"; '2025/12/5' becomes a date matching the two December 5 rows;
    // decimal(10,2) rounds 1.236 to 1.24. After GO, @i is declared anew and takes count(*) = 4;
    // only the first batch's SELECT returns rows.
    const wage::QueryResult r = c.query(QStringLiteral(
        "DECLARE @i int = 7.9, @m money = 30, @c varchar(3) = 'abcdef', @d datetime = '2025/12/5', @x decimal(10,2)\n"
        "SET @x = 1.236\n"
        "SET @i += 1\n"
        "UPDATE f_pici SET pc_wcl = @m / 110\n"
        "SELECT @i, (SELECT pc_wcl FROM f_pici), @c, @d, @x, (SELECT count(*) FROM f_jijm WHERE riqi = @d)\n"
        "GO\n"
        "DECLARE @i int\n"
        "SELECT @i = count(*) FROM f_jijm\n"
        "UPDATE f_pici SET pc_wcl = @i"));
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_EQ(r.rows[0][0].toInt(), 8);
    EXPECT_DOUBLE_EQ(r.rows[0][1].toDouble(), 0.2727);
    EXPECT_EQ(r.rows[0][2].toString(), QStringLiteral("abc"));
    EXPECT_EQ(r.rows[0][3].toString(), QStringLiteral("2025-12-05"));
    EXPECT_DOUBLE_EQ(r.rows[0][4].toDouble(), 1.24);
    EXPECT_EQ(r.rows[0][5].toInt(), 2);
    EXPECT_EQ(one(QStringLiteral("select pc_wcl from f_pici")).toInt(), 4);
    // statements one after the other without ";"
    c.execute(QStringLiteral("insert into f_log (n) values (1) insert into f_log (n) values (2)\nupdate f_log set note = 'b' where n = 2"));
    // Only the second insert's row is updated.
    EXPECT_EQ(one(QStringLiteral("select count(*) from f_log where note = 'b'")).toInt(), 1);
}

TEST_F(TsqlBatch, RefusedConstructsNameThemselvesAndRunNothing)
{
    // The first seven scripts begin with an UPDATE to 9, so pc_wcl still 0 after each case shows
    // nothing ran before the refusal; the last two name the undeclared variable read or assigned.
    const struct {
        const char *script;
        const char *named;
    } cases[] = {
        {"UPDATE f_pici SET pc_wcl = 9\nEXEC sp_who", "EXEC"},
        {"UPDATE f_pici SET pc_wcl = 9\nBEGIN TRY SELECT 1 END TRY BEGIN CATCH SELECT 2 END CATCH", "TRY"},
        {"UPDATE f_pici SET pc_wcl = 9\nDECLARE @t TABLE (a int)", "表变量"},
        {"UPDATE f_pici SET pc_wcl = 9\nDECLARE c CURSOR FOR SELECT 1", "游标"},
        {"UPDATE f_pici SET pc_wcl = 9\nSET ROWCOUNT 10", "SET ROWCOUNT"},
        {"UPDATE f_pici SET pc_wcl = 9\nRAISERROR('x', 16, 1)", "RAISERROR"},
        {"UPDATE f_pici SET pc_wcl = 9\nIF 1 = 1", "IF"},
        {"SELECT @undeclared", "@undeclared"},
        {"DECLARE @a int\nSET @b = 1", "@b"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.script);
        const QString script = QString::fromUtf8(k.script);
        try {
            c.execute(script);
            ADD_FAILURE() << "ran";
        } catch (const DbError &e) {
            EXPECT_TRUE(e.reason().contains(QString::fromUtf8(k.named))) << e.what();
            // The error keeps the whole script as its statement.
            EXPECT_EQ(e.statement(), script);
        }
        EXPECT_EQ(one(QStringLiteral("select pc_wcl from f_pici")).toInt(), 0);
    }
}

// BEGIN, IF and WHILE nest to the runner's bound and run; one level more is refused before
// anything runs, with the bound named, however deep the text goes.
TEST_F(TsqlBatch, NestingPastTheBoundIsRefusedBeforeAnythingRuns)
{
    // Each builder first sets pc_wcl to 9 and adds 1 in the innermost statement, so a script that
    // runs leaves 10.
    const auto blocks = [](int levels) {
        return QString("UPDATE f_pici SET pc_wcl = 9\n") + QString("BEGIN\n").repeated(levels)
               + "UPDATE f_pici SET pc_wcl = pc_wcl + 1\n" + QString("END\n").repeated(levels);
    };
    const auto ifs = [](int levels) {
        return QString("UPDATE f_pici SET pc_wcl = 9\n") + QString("IF 1 = 1 ").repeated(levels)
               + "UPDATE f_pici SET pc_wcl = pc_wcl + 1";
    };
    // Each level here is a WHILE with its own BEGIN block, and the cases use 31 and 33 of them
    // rather than 63 and 64.
    const auto whiles = [](int levels) {
        // Each loop runs its body once: the innermost statement sets the flag they all test.
        return QString("UPDATE f_pici SET pc_wcl = 9\nDECLARE @go int = 1\n")
               + QString("WHILE @go = 1 BEGIN\n").repeated(levels) + "SET @go = 0 UPDATE f_pici SET pc_wcl = pc_wcl + 1\n"
               + QString("END\n").repeated(levels);
    };
    // The last case opens 3000 IF, BEGIN and WHILE levels with no END at all and must still be
    // refused on the bound.
    const struct {
        QString script;
        bool runs;
    } cases[] = {
        {blocks(63), true}, {ifs(63), true}, {whiles(31), true},
        {blocks(64), false}, {ifs(64), false}, {whiles(33), false},
        {blocks(10000), false}, {ifs(20000), false},
        {QString("IF 1 = 1 BEGIN WHILE 1 = 0 ").repeated(3000) + "PRINT 1", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.script.left(60).toStdString());
        // Reset before every case, so the 10 or 0 read afterwards comes from this case alone.
        c.execute("UPDATE f_pici SET pc_wcl = 0");
        if (k.runs) {
            c.execute(k.script);
            EXPECT_EQ(one("select pc_wcl from f_pici").toInt(), 10);
            continue;
        }
        try {
            c.execute(k.script);
            ADD_FAILURE() << "ran";
        } catch (const DbError &e) {
            // The bound is named as 64 levels for BEGIN, IF and WHILE together.
            EXPECT_TRUE(e.reason().contains("BEGIN/IF/WHILE 嵌套超过 64 层")) << e.reason().toStdString();
            EXPECT_LT(e.userText().size(), 200) << "the clerk sees no statement";
        }
        // The leading UPDATE to 9 never took effect.
        EXPECT_EQ(one("select pc_wcl from f_pici").toInt(), 0);
    }
}

} // namespace
