// Statements nested deeper than the translator takes are refused with a Chinese error that
// names the bound, in both dialects and whatever the construct; statements inside the bounds
// translate and run, also on a worker thread's stack.
#include "db/connection.h"
#include "db/sqlparser.h"

#include "testdir.h"

#include <QThread>

#include <functional>
#include <gtest/gtest.h>

using wage::Connection;
using wage::DbError;
using wage::Dialect;

namespace {

// Wraps inner in levels copies of open and close; nest(2, "abs(", "-a", ")") gives "abs(abs(-a))",
// and an empty close, as for the "- " and "not " prefixes, repeats only the prefix.
QString nest(int levels, const QString &open, const QString &inner, const QString &close)
{
    return open.repeated(levels) + inner + close.repeated(levels);
}

// `item op item op ...`: a chain of `terms` operands.
QString chain(int terms, const QString &op, const QString &item = QStringLiteral("1"))
{
    // chain(3, "+") gives "1+1+1"; a terms below 1 still gives the single item, since
    // QString::repeated returns an empty string for counts under one.
    return item + (op + item).repeated(terms - 1);
}

// Each test runs once per dialect given at the instantiation at the end of the file.
class StatementDepth : public ::testing::TestWithParam<Dialect> {
protected:
    // Declared before c, so the connection is built after the directory fixture and destroyed
    // before it.
    wagetest::ProgramDirFixture dir;
    Connection c;

    void SetUp() override
    {
        c.openFile(dir.file(QStringLiteral("w.db")), GetParam());
        c.execute(QStringLiteral("create table t (a int, b nvarchar(10))"));
        // The single row with a = 1 makes every "from t" query return one row, which is what one()
        // reads.
        c.execute(QStringLiteral("insert into t (a, b) values (1, 'x')"));
    }
    // Reads the first column of the first row; on an empty result value() gives an invalid
    // QVariant, so toInt() reads 0 rather than failing.
    QVariant one(const QString &sql) { return c.query(sql).rows.value(0).value(0); }
};

TEST_P(StatementDepth, InsideTheBoundsStatementsRun)
{
    // Expected values traced: 240 ones summed give 240; four minus signs (three prefixes and "-a")
    // and forty prefixes are even counts, so a stays 1; 41 "not" prefixes are odd, so no row
    // matches and count is 0.
    const struct {
        QString sql;
        int value;
    } cases[] = {
        {"select " + nest(40, "(", "a", ")") + " from t", 1},
        {"select " + nest(15, "abs(", "-a", ")") + " from t", 1},
        {"select " + chain(240, "+") + " from t", 240},
        {"select count(*) from t where " + chain(240, " or ", "a=1"), 1},
        {"select " + nest(8, "(select ", "a from t", ")"), 1},
        {"select a from " + nest(8, "(select a from ", "t", ") as d"), 1},
        {"select " + nest(3, "- ", "-a", "") + " from t", 1},
        {"select " + nest(40, "- ", "a", "") + " from t", 1},
        {"select count(*) from t where " + nest(41, "not ", "a = 1", ""), 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.sql.left(60).toStdString());
        // A refusal is recorded as a failure and the loop goes on to the remaining cases.
        try {
            EXPECT_EQ(one(k.sql).toInt(), k.value);
        } catch (const DbError &e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_P(StatementDepth, PastTheBoundsStatementsAreRefusedNamingTheBound)
{
    // Both bounds are named in the same "超过 N 层" form, built here from the translator's own
    // constants so the expectations follow any change to them.
    const QString nesting = QStringLiteral("超过 %1 层").arg(wage::sql::kMaxSqlNesting);
    const QString depth = QStringLiteral("超过 %1 层").arg(wage::sql::kMaxSqlDepth);
    // The first ten cases stack one construct past the nesting bound; the rest are long flat
    // chains, or 90 levels of 200-term chains, expected to be refused on the depth bound instead.
    const struct {
        QString sql;
        QString bound;
    } cases[] = {
        {"select " + nest(wage::sql::kMaxSqlNesting + 1, "(", "1", ")"), nesting},
        {"select " + nest(10000, "(", "1", ")"), nesting},
        {"select " + nest(3000, "abs(", "1", ")"), nesting},
        {"select " + nest(300, "(select ", "1", ")"), nesting},
        {"select a from " + nest(300, "(select a from ", "t", ") as d"), nesting},
        {"select * from " + nest(300, "(", "t", ")"), nesting},
        {"select " + nest(300, "case when 1=1 then ", "1", " end"), nesting},
        {"select " + nest(5000, "- ", "1", ""), nesting},
        {"select 1 from t where " + nest(5000, "not ", "1=1", ""), nesting},
        {"select a from t where a in " + nest(300, "(select a from t where a in ", "(1)", ")"), nesting},
        {"select " + chain(wage::sql::kMaxSqlDepth + 2, "+"), depth},
        {"select 1 from t where " + chain(20000, " or ", "a=1"), depth},
        {"select 'a'" + QStringLiteral(" + 'b'").repeated(5000), depth},
        {"update t set a = " + chain(3000, "*"), depth},
        {"select " + nest(90, "(", chain(200, "+"), ")"), depth},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.sql.left(60).toStdString());
        try {
            c.query(k.sql);
            // Reached only if the query came back without throwing.
            ADD_FAILURE() << "translated";
        } catch (const DbError &e) {
            EXPECT_TRUE(e.reason().contains(QStringLiteral("嵌套过深"))) << e.reason().toStdString();
            EXPECT_TRUE(e.reason().contains(k.bound)) << e.reason().toStdString();
            // The error keeps the whole statement, however long.
            EXPECT_EQ(e.statement(), k.sql);
            // The clerk's text stays short even for statements thousands of characters long.
            EXPECT_LT(e.userText().size(), 200) << "the clerk sees no statement";
        }
    }
    EXPECT_EQ(one(QStringLiteral("select a from t")).toInt(), 1) << "the connection goes on";
}

// Inside the translator's bounds the engine may still find a statement too deep for its own
// parser: the clerk is told so in Chinese, the engine's words go to the log only.
TEST_P(StatementDepth, TooDeepForTheEngineIsToldInChinese)
{
    // Both statements are expected to pass the translator; whether the engine's parser takes them
    // is left open, so either outcome below is accepted.
    for (const QString &sql : {"select " + nest(95, "(", "1", ")"), "select " + nest(80, "abs(", "1", ")")}) {
        SCOPED_TRACE(sql.left(60).toStdString());
        try {
            EXPECT_EQ(one(sql).toInt(), 1) << "an engine with a deeper parser runs it";
        } catch (const DbError &e) {
            EXPECT_EQ(e.userText(), QStringLiteral("语句嵌套过深，数据库无法执行（括号、函数或子查询嵌套太多，或表达式太长）。"))
                << e.what();
        }
    }
}

// The deepest statements the bounds let through, translated on a thread with the default
// stack of worker threads: the translation and every pass after it fit.
TEST_P(StatementDepth, DeepestAcceptedStatementsFitAWorkerThreadStack)
{
    const int n = wage::sql::kMaxSqlNesting;
    // At k equal to n, the fifth shape wraps a chain of kMaxSqlDepth minus n terms in n
    // parentheses, and the sixth and seventh reach kMaxSqlDepth operands or comparisons.
    const std::function<QString(int)> shapes[] = {
        [](int k) { return "select " + nest(k, "(", "1", ")"); },
        [](int k) { return "select " + nest(k, "abs(", "1", ")"); },
        [](int k) { return "select " + nest(k / 2, "(select ", "1", ")"); },
        [](int k) { return "select " + nest(k, "- ", "1", ""); },
        [n](int k) { return "select " + nest(k, "(", chain(wage::sql::kMaxSqlDepth - n, "+"), ")"); },
        [n](int k) { return "select 1 from t where " + chain(wage::sql::kMaxSqlDepth - n + k, " or ", "a=1"); },
        [n](int k) { return "select 1 from t where a" + QStringLiteral("=1").repeated(wage::sql::kMaxSqlDepth - n + k); },
    };
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape(3).toStdString());
        // The deepest of the shape that translates, found from the bound down.
        int accepted = -1;
        QString error;
        // QThread::create runs the search on a new thread with the default stack size; the lambda
        // captures c, accepted and error by reference, and wait() returns before they leave scope.
        QThread *worker = QThread::create([&] {
            // Counts down from the bound and stops at the first level that translates.
            for (int k = n; k > 0 && accepted < 0; --k) {
                try {
                    // Only a non-empty translation counts as accepted.
                    if (!c.translate(shape(k)).isEmpty())
                        accepted = k;
                } catch (const DbError &e) {
                    // Keeps the reason of the latest refusal for the messages below.
                    error = e.reason();
                }
            }
        });
        worker->start();
        ASSERT_TRUE(worker->wait(120000));
        delete worker;
        // The deepest accepted statement must lie within six levels of the bound.
        EXPECT_GE(accepted, n - 6) << error.toStdString();
        // Levels refused between it and the bound must be refused with the depth message, not
        // another error.
        if (accepted < n)
            EXPECT_TRUE(error.contains(QStringLiteral("嵌套过深"))) << error.toStdString();
    }
}

// The name generator gives the instantiations readable suffixes instead of indexes.
INSTANTIATE_TEST_SUITE_P(Dialects, StatementDepth, ::testing::Values(Dialect::Access, Dialect::MsSql),
                         [](const auto &info) { return info.param == Dialect::MsSql ? "MsSql" : "Access"; });

} // namespace
