// The packed column store behind datasets: every cell reads back as exactly the value stored
// (type included), texts are pooled per column, and datasets on it keep editing, posting and
// sorting as before.
#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasetstore.h"

#include "testdir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace wage;
using wagetest::ProgramDirFixture;

namespace {

QString describe(const QVariant &v)
{
    return QStringLiteral("%1:%2:%3").arg(QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "invalid"),
                                          v.isNull() ? QStringLiteral("null") : QStringLiteral("set"), v.toString());
}

} // namespace

// Each column gets a run of values, some of which do not fit the column's packing (decided by
// its first value); all read back identical, in type as well as value.
TEST(DatasetStore, EveryCellReadsBackAsStored)
{
    const QVariant nullText(QMetaType::fromType<QString>());
    const QDateTime when(QDate(2026, 3, 2), QTime(8, 30, 15, 250));
    const QList<QVariantList> columns = {
        // numbers: integers and reals mixed (a money column of the embedded engine), a text, NULLs
        {qlonglong(12), 12.5, nullText, qlonglong(-1), 0.0001, QVariant(), QString("abc"), qlonglong(1) << 62},
        // texts: repeats, empty, NULL of both kinds, a number aside
        {QString("张三"), QString("李四"), QString("张三"), QString(""), nullText, QVariant(), qlonglong(7), QString("张三")},
        // server values: int, dates, a date-only value
        {int(5), qlonglong(6), QVariant(QMetaType::fromType<int>()), int(-3)},
        {when, QDateTime(QDate(1999, 12, 31), QTime(23, 59)), nullText, QDate(2026, 1, 1)},
        {QDate(2026, 2, 28), QDate(2000, 1, 1), QVariant()},
        // a first value that packs nothing: the column keeps QVariants
        {QByteArray("\x00\x01", 2), QString("x"), true, nullText},
        {true, false, qlonglong(1)},
        // only NULLs
        {nullText, nullText},
    };
    int rows = 0;
    for (const QVariantList &c : columns)
        rows = std::max(rows, int(c.size()));
    DatasetStore store(int(columns.size()));
    for (int r = 0; r < rows; ++r)
        store.appendRow();
    for (int c = 0; c < columns.size(); ++c)
        for (int r = 0; r < columns[c].size(); ++r)
            store.setValue(r, c, columns[c][r]);
    for (int c = 0; c < columns.size(); ++c) {
        for (int r = 0; r < columns[c].size(); ++r) {
            const QVariant &want = columns[c][r];
            const QVariant got = store.value(r, c);
            SCOPED_TRACE(QStringLiteral("column %1 row %2: %3").arg(c).arg(r).arg(describe(want)).toStdString());
            EXPECT_EQ(got.typeId(), want.typeId()) << describe(got).toStdString();
            EXPECT_EQ(got.isNull(), want.isNull());
            EXPECT_EQ(store.isNull(r, c), want.isNull());
            if (!want.isNull())
                EXPECT_EQ(got, want) << describe(got).toStdString();
        }
        // Rows the column was not given are NULL.
        for (int r = int(columns[c].size()); r < rows; ++r)
            EXPECT_TRUE(store.isNull(r, c)) << c << " " << r;
    }
    // Overwriting a cell that was kept aside with one that fits packs it again.
    store.setValue(6, 0, qlonglong(99));
    EXPECT_EQ(store.value(6, 0), QVariant(qlonglong(99)));
    EXPECT_FALSE(store.isOdd(6, 0));
    // Footer sums see numbers and numeric texts, never NULL or other texts.
    double x = 0;
    EXPECT_TRUE(store.summand(1, 0, &x));
    EXPECT_DOUBLE_EQ(x, 12.5);
    EXPECT_FALSE(store.summand(2, 0, &x));
    EXPECT_FALSE(store.summand(0, 1, &x));
}

// Texts are kept once per distinct value however many rows repeat them, and a text met again
// after thousands of others is still found.
TEST(DatasetStore, TextsArePooledPastTheFirstDistinctValue)
{
    DatasetStore store(2);
    const int rows = 70000;   // past 65536 distinct texts in the second column
    for (int r = 0; r < rows; ++r) {
        store.appendRow();
        const QByteArray worker = QStringLiteral("工人%1").arg(r % 300).toUtf8();
        store.setText(r, 0, worker.constData(), size_t(worker.size()));
        const QByteArray note = QByteArray::number(r);   // a text of its own per row
        store.setText(r, 1, note.constData(), size_t(note.size()));
    }
    EXPECT_EQ(store.pool(0).count(), 300u);
    EXPECT_EQ(store.pool(1).count(), quint32(rows));
    for (int r : {0, 1, 299, 300, 12345, 65535, 65536, 65537, rows - 1}) {
        EXPECT_EQ(store.value(r, 0).toString(), QStringLiteral("工人%1").arg(r % 300));
        EXPECT_EQ(store.value(r, 1).toString(), QString::number(r));
        EXPECT_EQ(store.textIndexAt(r, 0), store.textIndexAt(r % 300, 0));
    }
    // A changed text joins the pool; the other rows keep theirs.
    store.setValue(5, 0, QStringLiteral("新工人"));
    EXPECT_EQ(store.value(5, 0).toString(), QStringLiteral("新工人"));
    EXPECT_EQ(store.value(305, 0).toString(), QStringLiteral("工人5"));
    EXPECT_EQ(store.pool(0).count(), 301u);
}

namespace {

struct PieceDb {
    ProgramDirFixture dir;
    Connection c;
    PieceDb()
    {
        c.openFile(dir.file("p.db"), Dialect::MsSql);
        c.execute("create table f_jijm (dj_no integer primary key, riqi datetime, ry_name nvarchar(20), "
                  "ip_djjw money, ip_uuld float, bz nvarchar(40))");
        const char *rows[] = {
            "('2026-03-02', '张三', 1.2345, 10, NULL)",
            "('2026-03-01', '李四', 0.0001, NULL, '加班')",
            "(NULL, NULL, NULL, 3, NULL)",
            "('2026-03-03', '张三', 12, 2.5, '')",
            "('2026-02-27', '阿明', 7.5, 1, NULL)",
        };
        for (const char *r : rows)
            c.execute(QStringLiteral("insert into f_jijm (riqi, ry_name, ip_djjw, ip_uuld, bz) values %1").arg(QString::fromUtf8(r)));
    }
};

QStringList columnOf(const Dataset &ds, const QString &field)
{
    QStringList out;
    const int f = ds.fieldIndex(field);
    for (int r = 0; r < ds.recordCount(); ++r) {
        const QVariant v = ds.value(r, f);
        out << (v.isNull() ? QStringLiteral("NULL") : v.toString());
    }
    return out;
}

} // namespace

TEST(DatasetStore, DatasetReadsEditsPostsAndSortsOnPackedColumns)
{
    PieceDb db;
    Dataset ds(&db.c, "select * from f_jijm order by dj_no");
    ds.open();
    ASSERT_EQ(ds.recordCount(), 5);
    // NULLs, dates as the engine stores them, money with four decimals, integers kept integers.
    EXPECT_EQ(columnOf(ds, "riqi"), QStringList({"2026-03-02", "2026-03-01", "NULL", "2026-03-03", "2026-02-27"}));
    EXPECT_EQ(ds.value(0, ds.fieldIndex("ip_djjw")), QVariant(1.2345));
    EXPECT_EQ(ds.value(1, ds.fieldIndex("ip_djjw")), QVariant(0.0001));
    EXPECT_EQ(ds.value(3, ds.fieldIndex("ip_djjw")).typeId(), QMetaType::LongLong);
    EXPECT_TRUE(ds.value(2, ds.fieldIndex("ry_name")).isNull());
    EXPECT_EQ(ds.value(3, ds.fieldIndex("bz")).toString(), "");
    EXPECT_FALSE(ds.value(3, ds.fieldIndex("bz")).isNull());
    EXPECT_DOUBLE_EQ(ds.fieldSum(ds.fieldIndex("ip_djjw")), 1.2345 + 0.0001 + 12 + 7.5);
    EXPECT_EQ(ds.fieldByName("riqi").asDate(), QDate(2026, 3, 2));

    // A post of a changed text: the new name is written back and only this record shows it.
    ds.first();
    ds.edit();
    ds.fieldByName("ry_name").setAsString("王五");
    ds.fieldByName("ip_djjw").setAsFloat(2.3456);
    EXPECT_DOUBLE_EQ(ds.fieldSum(ds.fieldIndex("ip_djjw")), 2.3456 + 0.0001 + 12 + 7.5);
    ds.post();
    EXPECT_EQ(columnOf(ds, "ry_name"), QStringList({"王五", "李四", "NULL", "张三", "阿明"}));
    const QueryResult back = db.c.query("select ry_name, ip_djjw from f_jijm order by dj_no");
    EXPECT_EQ(back.rows[0][0].toString(), "王五");
    EXPECT_DOUBLE_EQ(back.rows[0][1].toDouble(), 2.3456);
    EXPECT_EQ(back.rows[3][0].toString(), "张三");
    // A cancelled edit puts the text back exactly.
    ds.edit();
    ds.fieldByName("ry_name").clear();
    ds.cancel();
    EXPECT_EQ(ds.fieldByName("ry_name").asString(), "王五");

    // Sorting columns with NULLs: NULL first ascending and last descending, texts in pinyin
    // order (阿 a, 李 l, 王 w, 张 z), dates in time order, numbers by value.
    const struct {
        const char *sort;
        const char *field;
        QStringList want;
    } cases[] = {
        {"ry_name", "ry_name", {"NULL", "阿明", "李四", "王五", "张三"}},
        {"ry_name DESC", "ry_name", {"张三", "王五", "李四", "阿明", "NULL"}},
        {"riqi", "riqi", {"NULL", "2026-02-27", "2026-03-01", "2026-03-02", "2026-03-03"}},
        {"ip_uuld DESC", "ip_uuld", {"10", "3", "2.5", "1", "NULL"}},
        {"bz, dj_no DESC", "dj_no", {"5", "3", "1", "4", "2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sort);
        ds.setSort(QString::fromLatin1(c.sort));
        EXPECT_EQ(columnOf(ds, QString::fromLatin1(c.field)), c.want);
    }
    // The sort follows a value stored after the open.
    ds.setSort("ry_name");
    ds.setStoredValue(0, ds.fieldIndex("ip_uuld"), QStringLiteral("not a number"));
    EXPECT_EQ(ds.value(0, ds.fieldIndex("ip_uuld")).toString(), "not a number");
    ds.setSort("ip_uuld");
    EXPECT_EQ(columnOf(ds, "ip_uuld").last(), "not a number");
}

// On a server engine the driver's values go into the same store: each cell reads back as the
// driver gave it, and an edit is posted through the driver.
TEST(DatasetStore, ServerRowsReadBackAsTheDriverGivesThem)
{
    const char *driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
    ProgramDirFixture dir;
    Connection c;
    // The SQLite ODBC driver stands in for a server; the project's setup installs it.
    ASSERT_TRUE(QFile::exists(QString::fromLatin1(driver))) << "SQLite ODBC driver not installed";
    c.openDescription(QStringLiteral("ODBC#DRIVER={%1};Database=%2").arg(QLatin1String(driver), dir.file("o.db")), QString());
    c.execute("create table f_pici (pc_id integer primary key, pc_no varchar(20), pc_total double, pc_date date, n int)");
    c.execute("insert into f_pici (pc_no, pc_total, pc_date, n) values ('D01', 12.5, '2026-03-01', 3)");
    c.execute("insert into f_pici (pc_no, pc_total, pc_date, n) values ('D02', NULL, NULL, NULL)");
    c.execute("insert into f_pici (pc_no, pc_total, pc_date, n) values ('D01', 0.0001, '2026-02-28', -7)");
    const QueryResult want = c.query("select * from f_pici order by pc_id");
    Dataset ds(&c, "select * from f_pici order by pc_id");
    ds.open();
    ASSERT_EQ(ds.recordCount(), int(want.rows.size()));
    for (int r = 0; r < ds.recordCount(); ++r)
        for (int f = 0; f < ds.fieldCount(); ++f) {
            SCOPED_TRACE(QStringLiteral("row %1 field %2").arg(r).arg(f).toStdString());
            const QVariant &w = want.rows[r][f];
            const QVariant got = ds.value(r, f);
            EXPECT_EQ(got.typeId(), w.typeId()) << describe(got).toStdString() << " " << describe(w).toStdString();
            EXPECT_EQ(got.isNull(), w.isNull());
            if (!w.isNull())
                EXPECT_EQ(got, w);
        }
    ds.moveTo(1);
    ds.edit();
    ds.fieldByName("pc_no").setAsString("D03");
    ds.post();
    EXPECT_EQ(c.query("select pc_no from f_pici where pc_id=2").rows[0][0].toString(), "D03");
    EXPECT_EQ(ds.value(1, ds.fieldIndex("pc_no")).toString(), "D03");
    EXPECT_EQ(ds.value(0, ds.fieldIndex("pc_no")).toString(), "D01");
}
