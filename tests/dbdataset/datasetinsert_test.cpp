// A posted new record holds what the database stored, whether or not the row is read back:
// the engine's affinities, column defaults, the auto-number and triggers that change the row.
#include "db/connection.h"
#include "db/dataset.h"

#include "testdir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>

using namespace wage;
using wagetest::ProgramDirFixture;

namespace {

struct Table {
    ProgramDirFixture dir;
    Connection c;
    Table()
    {
        c.openFile(dir.file("w.db"), Dialect::Access);
        c.execute("create table f_t (id integer primary key, t nvarchar(20), n money, r float, d datetime, "
                  "k int, note nvarchar(20))");
        c.execute("create table f_d (id integer primary key, t nvarchar(20), dflt nvarchar(10) default '未填')");
    }
};

// Every field of the dataset's current record against the same row read afresh: same type,
// same value.
void expectAsStored(Connection &c, Dataset &ds, const char *what, const char *table = "f_t")
{
    Dataset fresh(&c, QStringLiteral("select * from %1 where id=%2").arg(QLatin1String(table)).arg(ds.value("id").toLongLong()));
    fresh.open();
    ASSERT_EQ(fresh.recordCount(), 1) << what;
    for (int f = 0; f < ds.fieldCount(); ++f) {
        const QVariant shown = ds.value(ds.field(f).name()), stored = fresh.value(ds.field(f).name());
        EXPECT_EQ(shown.isNull(), stored.isNull()) << what << " " << ds.field(f).name().toStdString();
        if (shown.isNull() || stored.isNull())
            continue;
        EXPECT_EQ(shown.typeId(), stored.typeId()) << what << " " << ds.field(f).name().toStdString();
        EXPECT_EQ(shown, stored) << what << " " << ds.field(f).name().toStdString() << ": "
                                 << shown.toString().toStdString() << " / " << stored.toString().toStdString();
        if (shown.typeId() == QMetaType::Double)
            EXPECT_EQ(std::signbit(shown.toDouble()), std::signbit(stored.toDouble())) << what;
    }
}

// A statement in the engine's own words, on a connection of its own: another program.
void runElsewhere(const QString &file, const char *sql)
{
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(other);
}

} // namespace

TEST(DatasetInsert, ANewRecordHoldsWhatTheDatabaseStored)
{
    Table db;
    Dataset ds(&db.c, "select * from f_t");
    ds.open();
    const struct {
        const char *what;
        const char *field;
        QVariant value;
    } cases[] = {
        {"whole money", "n", 12.0},
        {"money with four decimals", "n", 0.1234},
        {"number typed as text into money", "n", QStringLiteral("0012")},
        {"number typed as text with spaces", "n", QStringLiteral(" 1e3 ")},
        {"text that is not a number into money", "n", QStringLiteral("12元")},
        {"whole float", "r", 7.0},
        {"negative zero float", "r", -0.0},
        {"integer into float", "k", qlonglong(5)},
        {"integer into a float column", "r", qlonglong(5)},
        {"date text", "d", QStringLiteral("2026-12-01")},
        {"date and time text", "d", QStringLiteral("2026-12-01 08:30:00")},
        {"a number typed into a date column", "d", QStringLiteral("12")},
        {"number into a text column", "t", 3.5},
        {"text", "t", QStringLiteral("张三")},
        {"text of digits into a text column", "t", QStringLiteral("007")},
        {"nothing set", "note", QVariant()},
    };
    for (const auto &c : cases) {
        ds.append();
        if (c.value.isValid())
            ds.setValue(QString::fromLatin1(c.field), c.value);
        ds.post();
        expectAsStored(db.c, ds, c.what);
    }
    // The auto-number follows the rows.
    EXPECT_EQ(ds.value("id").toLongLong(), qlonglong(std::size(cases)));

    // A column's default: taken when nothing is written; an emptied field stays empty.
    Dataset defaults(&db.c, "select * from f_d");
    defaults.open();
    defaults.append();
    defaults.setValue("t", "甲");
    defaults.post();
    expectAsStored(db.c, defaults, "default taken", "f_d");
    EXPECT_EQ(defaults.value("dflt").toString(), "未填");
    defaults.append();
    defaults.setValue("dflt", QVariant());
    defaults.post();
    expectAsStored(db.c, defaults, "default emptied", "f_d");
}

TEST(DatasetInsert, TextsRecordAfterRecordEachReachTheirRow)
{
    // A text bound again as the same string is not encoded again: record after record of the
    // same shape must still each store their own texts, however they alternate, in texts of
    // the same length and in two columns given the one string.
    Table db;
    Dataset ds(&db.c, "select * from f_t");
    ds.open();
    const QString first = QStringLiteral("甲一"), second = QStringLiteral("乙二");
    const struct {
        QString t, note;
    } rows[] = {{first, first}, {first, first}, {second, first}, {first, second}, {second, second},
                {QString(), first}, {first, QString()}, {QStringLiteral("甲一丙"), first}};
    for (const auto &row : rows) {
        ds.append();
        ds.setValue("k", 1);   // every record has the same shape
        ds.setValue("t", row.t.isEmpty() ? QVariant() : QVariant(row.t));
        ds.setValue("note", row.note.isEmpty() ? QVariant() : QVariant(row.note));
        ds.post();
    }
    const QueryResult stored = db.c.query("select t, note from f_t order by id");
    ASSERT_EQ(stored.rows.size(), qsizetype(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(stored.rows.at(qsizetype(i)).at(0).toString(), rows[i].t) << "row " << i;
        EXPECT_EQ(stored.rows.at(qsizetype(i)).at(1).toString(), rows[i].note) << "row " << i;
    }
}

TEST(DatasetInsert, ATriggerThatChangesTheRowShowsInTheRecord)
{
    Table db;
    Dataset ds(&db.c, "select * from f_t");
    ds.open();
    ds.append();
    ds.setValue("t", "甲");
    ds.post();
    expectAsStored(db.c, ds, "before any trigger");
    EXPECT_TRUE(ds.value("note").isNull());

    // Made by another program after the dataset's insert statement: the next record still
    // shows its change.
    runElsewhere(db.dir.file("w.db"),
                 "create trigger f_t_note after insert on f_t begin update f_t set note='夜班', n=n*2 where id=new.id; end");
    ds.append();
    ds.setValue("t", "乙");
    ds.setValue("n", 1.5);
    ds.post();
    expectAsStored(db.c, ds, "trigger made later");
    EXPECT_EQ(ds.value("note").toString(), "夜班");
    EXPECT_DOUBLE_EQ(ds.value("n").toDouble(), 3.0);

    // A dataset opened with the trigger in place.
    Dataset other(&db.c, "select * from f_t");
    other.open();
    other.append();
    other.setValue("t", "丙");
    other.post();
    EXPECT_EQ(other.value("note").toString(), "夜班");

    // Dropped again, on the dataset's own connection: records are as entered.
    ASSERT_EQ(sqlite3_exec(db.c.sqliteHandle(), "drop trigger f_t_note", nullptr, nullptr, nullptr), SQLITE_OK);
    ds.append();
    ds.setValue("t", "丁");
    ds.setValue("n", 1.5);
    ds.post();
    expectAsStored(db.c, ds, "trigger dropped");
    EXPECT_TRUE(ds.value("note").isNull());
    EXPECT_DOUBLE_EQ(ds.value("n").toDouble(), 1.5);
}
