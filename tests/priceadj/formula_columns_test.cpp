// The computed columns of the piece records: read from the registry with captions turned into
// column names, and recomputed for posted records both ways the runs do it, record by record
// on the embedded engine and a few hundred at a time on a server (here the SQLite ODBC driver).
#include "db/connection.h"
#include "db/dataset.h"
#include "priceadj/formulacolumns.h"
#include "testdir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace priceadj;

namespace {

const char *kOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

void makeTables(wage::Connection &c, int records)
{
    c.execute("create table f_jijm (dj_no integer primary key, ip_uuld float, ip_djjw money, jjje money, bonus money, locked nvarchar(10))");
    c.execute("create table f_system (table_name nvarchar(40), field_name nvarchar(40), field_caption nvarchar(40), "
              "field_jsgs nvarchar(255), field_index int)");
    const char *fields[][4] = {
        {"ip_uuld", "数量", nullptr, "1"},     {"ip_djjw", "单价", nullptr, "2"},
        {"jjje", "金额", "数量*单价", "3"},    {"bonus", "金额奖励", "金额*0.1+1", "4"},
        {"locked", "审核", "", "5"},
    };
    for (const auto &f : fields)
        c.execute("insert into f_system (table_name, field_name, field_caption, field_jsgs, field_index) values "
                  "('f_jijm', :n, :c, :f, :i)",
                  {{"n", f[0]}, {"c", QString::fromUtf8(f[1])}, {"f", f[2] ? QVariant(QString::fromUtf8(f[2])) : QVariant()}, {"i", f[3]}});
    c.beginTransaction();
    for (int i = 1; i <= records; ++i)
        c.execute("insert into f_jijm (dj_no, ip_uuld, ip_djjw, jjje) values (:k, :q, 1, :q)", {{"k", i}, {"q", i * 10}});
    c.commit();
}

} // namespace

TEST(FormulaColumns, CaptionsBecomeNamesAndBlankFormulasComputeNothing)
{
    wagetest::ProgramDirFixture dir;
    wage::Connection c;
    c.openFile(dir.file("f.db"), wage::Dialect::MsSql);
    makeTables(c, 0);
    const QList<FormulaColumn> columns = formulaColumns(&c, "f_jijm");
    ASSERT_EQ(columns.size(), 2);
    EXPECT_EQ(columns[0].assignment, "jjje=ip_uuld*ip_djjw");
    // "金额奖励" holds "金额": the longer caption is replaced first.
    EXPECT_EQ(columns[1].assignment, "bonus=jjje*0.1+1");
    EXPECT_EQ(columns[1].formula, "金额*0.1+1");
    EXPECT_EQ(columns[1].caption, "金额奖励");
    EXPECT_NO_THROW(checkFormulas(&c, columns));
}

// Posted records carry what their formulas give, a later formula seeing an earlier one's
// result, on both engines; the dataset's rows show the stored values.
TEST(FormulaColumns, PostedRecordsAreRecomputedOnBothEngines)
{
    for (bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "embedded");
        if (server)
            ASSERT_TRUE(QFile::exists(kOdbcDriver)) << "SQLite ODBC driver not installed; scripts/setup.sh installs it";
        wagetest::ProgramDirFixture dir;
        wage::Connection c;
        if (server)
            c.openDescription(QStringLiteral("ODBC#DRIVER={%1};Database=%2").arg(QLatin1String(kOdbcDriver), dir.file("f.db")),
                              QString());
        else
            c.openFile(dir.file("f.db"), wage::Dialect::MsSql);
        const int records = 600;   // more than one statement's worth of keys
        makeTables(c, records);
        wage::Dataset ds(&c, "select * from f_jijm");
        ds.open();
        // The registry's columns as read on the embedded engine (the driver here knows no LEN).
        const QList<FormulaColumn> columns = {{"jjje", "金额", "数量*单价", "jjje=ip_uuld*ip_djjw"},
                                              {"bonus", "金额奖励", "金额*0.1+1", "bonus=jjje*0.1+1"}};
        RecordFormulas computed(&c, columns);
        computed.follow(&ds);
        c.beginTransaction();
        for (int row = 0; row < ds.recordCount(); ++row) {
            if (row % 3 == 2)
                continue;   // left alone
            ds.moveTo(row);
            ds.setValue("ip_djjw", 2.5);
            ds.post();
            computed.posted(row);
        }
        computed.flush();
        c.commit();
        EXPECT_FALSE(computed.pending());
        int checked = 0;
        for (int row = 0; row < ds.recordCount(); ++row) {
            const int k = ds.value(row, ds.fieldIndex("dj_no")).toInt();
            const bool changed = row % 3 != 2;
            const double amount = changed ? k * 10 * 2.5 : k * 10;
            const wage::QueryResult stored = c.query("select jjje, bonus from f_jijm where dj_no=:k", {{"k", k}});
            ASSERT_EQ(stored.rows.size(), 1);
            EXPECT_DOUBLE_EQ(stored.rows[0][0].toDouble(), amount) << k;
            EXPECT_DOUBLE_EQ(ds.value(row, ds.fieldIndex("jjje")).toDouble(), amount) << k;
            if (changed) {
                EXPECT_DOUBLE_EQ(stored.rows[0][1].toDouble(), amount * 0.1 + 1) << k;
                EXPECT_DOUBLE_EQ(ds.value(row, ds.fieldIndex("bonus")).toDouble(), amount * 0.1 + 1) << k;
            }
            ++checked;
        }
        EXPECT_EQ(checked, records);
        EXPECT_EQ(ds.state(), wage::Dataset::Browse);
    }
}

// A formula that fails on a record makes the open transaction unfit to commit.
TEST(FormulaColumns, AFailedRecordRefusesTheCommit)
{
    wagetest::ProgramDirFixture dir;
    wage::Connection c;
    c.openFile(dir.file("f.db"), wage::Dialect::MsSql);
    makeTables(c, 3);
    c.execute("update f_system set field_jsgs='数量/单价' where field_name='jjje'");
    wage::Dataset ds(&c, "select * from f_jijm");
    ds.open();
    const QList<FormulaColumn> columns = formulaColumns(&c, "f_jijm");
    checkFormulas(&c, columns);   // it compiles
    RecordFormulas computed(&c, columns);
    computed.follow(&ds);
    c.beginTransaction();
    ds.moveTo(0);
    ds.setValue("ip_djjw", 0);
    ds.post();
    try {
        computed.posted(0);
        FAIL() << "a division by a price of 0 went through";
    } catch (const FormulaError &e) {
        EXPECT_TRUE(e.userText().contains("“金额”的计算公式无法计算：数量/单价")) << e.userText().toStdString();
        EXPECT_TRUE(e.logText().contains("update f_jijm set jjje=ip_uuld/ip_djjw")) << e.logText().toStdString();
    }
    EXPECT_THROW(computed.flush(), WageError);
    c.rollback();
    EXPECT_DOUBLE_EQ(c.query("select ip_djjw from f_jijm where dj_no=1").rows[0][0].toDouble(), 1.0);
}

// One statement that stores a price with the amounts its formulas give, beside the record
// editor's post and the recomputation on a twin record: the same figures wherever it is used,
// and not used where it could differ (the record editor's path runs instead).
TEST(FormulaColumns, OneStatementGivesWhatAPostAndARecomputationGive)
{
    struct Case {
        const char *name;
        const char *amount, *bonus;   // registry formulas (captions)
        double price;
        bool oneStatement;
    } cases[] = {
        {"a chain of formulas", "数量*单价", "金额*0.1+1", 2.5, true},
        {"the price twice", "数量*单价+单价", "金额*0.1+单价", 0.3333, true},
        {"a price finer than money", "数量*单价", "金额*0.1+1", 2.123456, false},
        {"a division", "数量/单价", "金额*0.1+1", 2.5, false},
        {"a qualified name", "f_jijm.ip_uuld*f_jijm.ip_djjw", "金额*0.1+1", 2.5, false},
    };
    for (wage::Dialect dialect : {wage::Dialect::MsSql, wage::Dialect::Access}) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(k.name) + (dialect == wage::Dialect::Access ? " (Jet SQL)" : " (T-SQL)"));
            wagetest::ProgramDirFixture dir;
            wage::Connection c;
            c.openFile(dir.file("f.db"), dialect);
            makeTables(c, 3);
            c.execute("update f_jijm set ip_uuld=7.5 where dj_no in (1,2)");   // twins
            c.execute("update f_system set field_jsgs=:f where field_name='jjje'", {{"f", QString::fromUtf8(k.amount)}});
            c.execute("update f_system set field_jsgs=:f where field_name='bonus'", {{"f", QString::fromUtf8(k.bonus)}});
            wage::Dataset ds(&c, "select * from f_jijm order by dj_no");
            ds.open();
            const QList<FormulaColumn> columns = formulaColumns(&c, "f_jijm");
            ASSERT_EQ(columns.size(), 2);
            RecordFormulas computed(&c, columns);
            computed.follow(&ds);
            c.beginTransaction();
            ds.moveTo(0);
            ds.setValue("ip_djjw", k.price);
            ds.post();
            computed.posted(0);
            ds.moveTo(1);
            EXPECT_EQ(computed.storeWithFormulas(1, ds.fieldIndex("ip_djjw"), k.price), k.oneStatement);
            if (!k.oneStatement) {
                ds.setValue("ip_djjw", k.price);
                ds.post();
                computed.posted(1);
            }
            computed.flush();
            c.commit();
            const wage::QueryResult stored = c.query("select ip_djjw, jjje, bonus from f_jijm where dj_no in (1,2) order by dj_no");
            ASSERT_EQ(stored.rows.size(), 2);
            for (int col = 0; col < 3; ++col) {
                SCOPED_TRACE(stored.columns.value(col).toStdString());
                EXPECT_EQ(stored.rows[1][col], stored.rows[0][col]);
                EXPECT_EQ(ds.value(1, ds.fieldIndex(stored.columns.value(col))).toDouble(), stored.rows[1][col].toDouble())
                    << "the row shows what the database holds";
            }
            EXPECT_EQ(ds.value(2, ds.fieldIndex("ip_djjw")).toDouble(), 1) << "the other record is left alone";
        }
    }
}

// A record deleted by another workstation stops the one statement as it stops a post.
TEST(FormulaColumns, OneStatementOnADeletedRecordSaysItIsGone)
{
    wagetest::ProgramDirFixture dir;
    wage::Connection c;
    c.openFile(dir.file("f.db"), wage::Dialect::MsSql);
    makeTables(c, 2);
    wage::Dataset ds(&c, "select * from f_jijm order by dj_no");
    ds.open();
    RecordFormulas computed(&c, formulaColumns(&c, "f_jijm"));
    computed.follow(&ds);
    c.execute("delete from f_jijm where dj_no=2");
    try {
        computed.storeWithFormulas(1, ds.fieldIndex("ip_djjw"), 2.5);
        ADD_FAILURE() << "no error";
    } catch (const wage::DbError &e) {
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("找不到要更新的记录"))) << e.reason().toStdString();
    }
    EXPECT_EQ(ds.value(1, ds.fieldIndex("ip_djjw")).toDouble(), 1);
}
