// The host wage database made in-process in both dialects, and the wagedb program run as the
// administrator runs it.
#include "core/inifile.h"
#include "db/connection.h"
#include "db/dbroutines.h"
#include "db/embeddedindexes.h"
#include "db/wageschema.h"
#include "demodata.h"

#include "testdir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <functional>
#include <sqlite3.h>
#include <gtest/gtest.h>

using namespace wage;
using wagetest::ProgramDirFixture;

namespace {

// Runs a query that returns one number, through GetSqli on the given connection; the tests use it
// for counts and also for single values such as min(pc_id).
int count(Connection &c, const QString &sql) { return GetSqli(sql, &c); }

} // namespace

// Each TEST_P body runs once for every Dialect listed in INSTANTIATE_TEST_SUITE_P below, always on
// a fresh directory.
class WageDatabase : public ::testing::TestWithParam<Dialect> {};

TEST_P(WageDatabase, DemoDataIsCompleteAndConsistent)
{
    // ProgramDirFixture gives the test its own directory, and dir.file builds paths inside it.
    ProgramDirFixture dir;
    Connection c;
    c.openFile(dir.file("f_data.mdb"), GetParam());
    DemoSize size;
    // The f_jijm count below expects exactly these 500 piece records.
    size.pieceRecords = 500;
    // lastDay bounds the riqi check below, which also expects no piece record dated before
    // 2026-09-09.
    size.lastDay = QDate(2026, 12, 9);
    createWageDatabase(&c, GetParam(), size);

    for (const HostTable &t : hostTables(GetParam()))
        EXPECT_TRUE(TableExists(t.name, &c)) << qPrintable(t.name);
    EXPECT_EQ(count(c, "select count(*) from f_jijm"), 500);
    // Sixteen f_system rows describe f_jijm. The same count after the second createWageSchema
    // shows that running the schema again adds no duplicate rows.
    EXPECT_EQ(count(c, "select count(*) from f_system where table_name='f_jijm'"), 16);
    EXPECT_GT(count(c, "select count(*) from f_system where table_name='f_juar'"), 0);
    EXPECT_EQ(count(c, "select count(*) from f_system where table_name='f_jijm' and Field_jsgs is not null"), 1);
    EXPECT_EQ(count(c, "select count(*) from f_moduinfo where mod_table='f_jijm'"), 1);
    EXPECT_EQ(count(c, "select count(*) from gz_stat"), 1);
    EXPECT_EQ(count(c, "select count(*) from tempconfig where key_name='jijmopen_mode'"), 1);
    EXPECT_GT(count(c, "select count(*) from usermod where mod_type='拓展'"), 0);

    // Every product has exactly one last process, and it is the highest process number.
    const int products = count(c, "select count(*) from f_ijpn");
    // size.products is left at its DemoSize default, so the product count is checked against that
    // default.
    EXPECT_EQ(products, size.products);
    EXPECT_EQ(count(c, "select count(*) from f_ipgx where ip_islast='是'"), products);
    EXPECT_EQ(count(c, "select count(*) from f_ipgx g where ip_islast='是' and gsxu_no < "
                       "(select max(gsxu_no) from f_ipgx h where h.ip_id=g.ip_id)"), 0);

    // Piece records copy what their order line, process and worker say.
    EXPECT_EQ(count(c, "select count(*) from f_jijm j where not exists (select 1 from f_rfyr r where r.ry_no=j.ry_no and r.ry_name=j.ry_name)"), 0);
    EXPECT_EQ(count(c, "select count(*) from f_jijm j where not exists (select 1 from f_pcmx m, f_pici p "
                       "where m.pc_id=p.pc_id and p.pc_no=j.pc_no and m.ip_no=j.ip_no and m.g_ph=j.G_PH)"), 0);
    // The amount must equal quantity times unit price within 0.006, so rounding of the stored
    // amount does not fail the check.
    EXPECT_EQ(count(c, "select count(*) from f_jijm where abs(jjje - ip_uuld*ip_djjw) > 0.006"), 0);
    EXPECT_EQ(count(c, "select count(*) from f_jijm where riqi > '2026-12-09' or riqi < '2026-09-09'"), 0);
    EXPECT_GT(count(c, "select count(distinct ry_no) from f_jijm"), 10);

    // Running the schema again adds nothing.
    createWageSchema(&c);
    // Still 16, the same as before createWageSchema ran a second time.
    EXPECT_EQ(count(c, "select count(*) from f_system where table_name='f_jijm'"), 16);

    // The same seed gives the same data.
    Connection again;
    // A second file built with the same DemoSize. Comparing the worker name of dj_no 77 in both
    // files shows that generation gives the same data for the same input.
    again.openFile(dir.file("again.mdb"), GetParam());
    createWageDatabase(&again, GetParam(), size);
    EXPECT_EQ(GetSqlStr("select ry_name from f_jijm where dj_no=77", &again), GetSqlStr("select ry_name from f_jijm where dj_no=77", &c));
}

// The name generator turns each Dialect into its dialectName, so each instance is named by
// dialect.
INSTANTIATE_TEST_SUITE_P(Dialects, WageDatabase, ::testing::Values(Dialect::Access, Dialect::MsSql),
                         [](const auto &info) { return dialectName(info.param).toStdString(); });

namespace {

// Exit code is -1 when the process did not end normally. Both output streams are decoded as UTF-8.
struct ToolRun {
    int code;
    QString out, err;
};

ToolRun wagedb(const QStringList &args)
{
    QProcess p;
    p.start(wagetest::builtAppDir() + "/wagedb", args);
    // Waits up to 120000 ms, that is two minutes, for the tool to finish.
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(WagedbTool, CreatesQueriesAndReportsFailures)
{
    ProgramDirFixture dir;
    const QString db = dir.file("wage.db");
    // Creates an MSSQL-dialect file with 300 piece records and 12 workers. The 300 comes back
    // later as the f_jijm count.
    ToolRun r = wagedb({"create", db, "--dialect", "MSSQL", "--records", "300", "--workers", "12"});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // Creating over an existing file must fail with exit code 1 and a message containing 已存在.
    r = wagedb({"create", db, "--dialect", "MSSQL"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("已存在")) << qPrintable(r.err);

    // Rows as tab-separated text under a header line; a quote inside a value stays intact.
    r = wagedb({"sql", db, "--dialect", "MSSQL", "-e",
                "update f_rfyr set ry_name='O''Neil' where ry_no='001'; "
                "select ry_no, ry_name from f_rfyr where ry_no in ('001','002') order by ry_no; "
                "select count(*) as n from f_jijm"});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Five lines in all: a header and two rows for the first select, then a header and a value for
    // the count. The update prints nothing.
    ASSERT_EQ(lines.size(), 5) << qPrintable(r.out);
    EXPECT_EQ(lines[0], "ry_no\try_name");
    // O''Neil is the SQL-escaped form, and the output must show the single quote unchanged.
    EXPECT_EQ(lines[1], "001\tO'Neil");
    EXPECT_TRUE(lines[2].startsWith("002\t"));
    EXPECT_EQ(lines[3], "n");
    EXPECT_EQ(lines[4], "300");

    // A script file with GO separators, through Usertem.ini of a program directory.
    ProgramDirFixture install;
    // The ini gives the connection as MSSQL#file:<path> under [main Position], with CRLF line
    // ends. --ini names the directory that holds it, so neither a path nor a dialect appears on
    // the command line.
    install.write("Usertem.ini", ("[main Position]\r\nconnectionstr=MSSQL#file:" + db + "\r\n").toUtf8());
    install.write("script.sql", "select top 1 pc_no from f_pici order by pc_id\nGO\nselect count(*) from f_system where table_name='f_juar';\n");
    r = wagedb({"sql", "--ini", install.path(), "-f", install.file("script.sql")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // Four newlines: a header and one row for each of the two batches separated by GO.
    EXPECT_EQ(r.out.count('\n'), 4) << qPrintable(r.out);
    EXPECT_TRUE(r.out.startsWith("pc_no\nDD")) << qPrintable(r.out);

    // A failing statement: the database's error, the statement, exit code 1; earlier output stays.
    r = wagedb({"sql", db, "--dialect", "MSSQL", "-e", "select 1 as a; select nothing from f_jijm; select 2"});
    EXPECT_EQ(r.code, 1);
    // The row printed before the failing statement stays on stdout, and "select 2" after the
    // failure never runs.
    EXPECT_EQ(r.out, "a\n1\n");
    EXPECT_TRUE(r.err.contains("nothing")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("select nothing from f_jijm")) << qPrintable(r.err);

    // A missing file gives exit code 1 and must not be created. sql with neither -e nor -f exits
    // with 2.
    r = wagedb({"sql", dir.file("missing.db"), "-e", "select 1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.file("missing.db")));
    EXPECT_EQ(wagedb({"sql", db}).code, 2);
}

// T-SQL scripts as the users write them: lines holding only GO separate batches, each batch runs
// whole (its variables, temporary tables, loops and transactions), every query's rows printed.
TEST(WagedbTool, TsqlBatchesSeparatedByGo)
{
    ProgramDirFixture dir;
    const QString db = dir.file("wage.db");
    ToolRun r = wagedb({"create", db, "--dialect", "MSSQL", "--records", "300", "--workers", "12"});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    Connection c;
    c.openFile(db, Dialect::MsSql);
    // The worker count and the first order id are read directly, so the expected output can be
    // built from them.
    const int workers = count(c, "select count(distinct ry_no) from f_jijm");
    const int firstOrder = count(c, "select min(pc_id) from f_pici");
    // Closed so that the tool runs without this connection open on the file.
    c.close();

    dir.write("month.sql", R"(SET NOCOUNT ON
DECLARE @n int, @i int
IF OBJECT_ID('tempdb..#sums') IS NOT NULL DROP TABLE #sums
SELECT ry_no, SUM(jjje) AS amount INTO #sums FROM f_jijm GROUP BY ry_no
SET @n = @@ROWCOUNT
IF EXISTS (SELECT 1 FROM #sums WHERE amount > 0)
    UPDATE f_pici SET pc_wcl = 0.5 WHERE pc_id = (SELECT MIN(pc_id) FROM f_pici)
SET @i = 0
WHILE @i < 3
BEGIN
    SET @i = @i + 1
    INSERT INTO tempconfig (key_name, key_index) VALUES ('loop' + CAST(@i AS varchar(2)), @i * 10)
END
SELECT @n AS workers, @i AS loops
PRINT '循环结束：' + CAST(@i AS varchar(2)) + ' 次'
go
BEGIN TRAN
UPDATE tempconfig SET key_index = 99 WHERE key_name = 'loop1'
ROLLBACK
SELECT key_name, key_index FROM tempconfig WHERE key_name LIKE 'loop%' ORDER BY key_name; SELECT 'two' AS second
  GO
INSERT INTO tempconfig (key_name, key_index) VALUES ('seen', 7)
SELECT key_index INTO #seen FROM tempconfig WHERE key_name = 'seen'
SELECT key_index FROM #seen
)");
    r = wagedb({"sql", db, "--dialect", "MSSQL", "-f", dir.file("month.sql")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // Worked output, batch by batch. Batch 1 prints @n, the number of grouped workers, with 3
    // loops, then the PRINT text. Batch 2 shows loop1..3 still at 10, 20 and 30 because the update
    // was rolled back, then 'two'. Batch 3 prints 7. The lowercase "go" and the indented "  GO"
    // both count as separators.
    EXPECT_EQ(r.out, QStringLiteral("workers\tloops\n%1\t3\n循环结束：3 次\nkey_name\tkey_index\nloop1\t10\nloop2\t20\nloop3\t30\nsecond\ntwo\nkey_index\n7\n").arg(workers));

    c.openFile(db, Dialect::MsSql);
    // The UPDATE inside the IF branch of the first batch ran and was kept.
    EXPECT_EQ(GetSqlStr(QStringLiteral("select pc_wcl from f_pici where pc_id=%1").arg(firstOrder), &c).toDouble(), 0.5);
    c.close();

    // a batch's variables end with it; a failing batch keeps nothing and names its line
    r = wagedb({"sql", db, "--dialect", "MSSQL", "-e",
                "DECLARE @n int\nSET @n = 1\nGO\nINSERT INTO tempconfig (key_name, key_index) VALUES ('lost', 1)\nSELECT @n"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("@n")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("第 2 行")) << qPrintable(r.err);
    c.openFile(db, Dialect::MsSql);
    EXPECT_EQ(count(c, "select count(*) from tempconfig where key_name='lost'"), 0);
}

namespace {

// Runs `sql` on the file through a bare SQLite connection whose WAGETEXT sorts the other way
// round: an index rebuilt there is out of order for the real collation.
void reindexBackwards(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    // Compares the common prefix with memcmp and negates the result. When the prefixes are equal,
    // the longer text sorts first. Example: "ab" against "abc" gives 0 from memcmp, then 3-2=1, so
    // "ab" sorts after "abc", the reverse of byte order.
    sqlite3_create_collation(db, "WAGETEXT", SQLITE_UTF8, nullptr, [](void *, int n1, const void *a, int n2, const void *b) {
        const int c = memcmp(a, b, std::min(n1, n2));
        return c ? -c : n2 - n1;
    });
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Returns the first column of the first row as an integer, or -1 when the statement fails to
// prepare or returns no row. It serves for page numbers, page size and counts alike, opening the
// file read-only.
qint64 pageOf(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        v = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return v;
}

// Writes the bytes in place at a byte offset of the file.
void overwrite(const QString &file, qint64 offset, const QByteArray &bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(offset));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A SHA-256 of the whole file, used to show that a check leaves the file byte for byte unchanged.
QByteArray hashOf(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// The check opens the file with the engine's collation, so a sound file passes where a plain
// SQLite shell stops at "no such collation sequence"; damage of the pages and an index out of
// the collation's order both fail it, as do files that are no database at all.
TEST(WagedbTool, CheckTellsSoundFilesFromDamagedOnes)
{
    ProgramDirFixture dir;
    const QString sound = dir.file("sound.mdb");
    ASSERT_EQ(wagedb({"create", sound, "--records", "3000"}).code, 0);
    // with the text indexes the monitoring makes on first use
    {
        Connection c;
        c.openFile(sound, Dialect::Access);
        // Adds the indexes whose SQL uses COLLATE WAGETEXT. The assertion below proves at least
        // one exists before the file is checked.
        ensureEmbeddedIndexes(&c);
        ASSERT_GT(pageOf(sound, "select count(*) from sqlite_master where sql like '%COLLATE WAGETEXT%' and type='index'"), 0);
    }
    const QByteArray before = hashOf(sound);
    // Checks twice, fully and with --quick. An empty string adds no argument. Both runs must exit
    // 0 and report the file sound.
    for (const char *quick : {"", "--quick"}) {
        QStringList args{"check", sound};
        if (*quick)
            args << quick;
        const ToolRun r = wagedb(args);
        EXPECT_EQ(r.code, 0) << qPrintable(r.out + r.err);
        EXPECT_TRUE(r.out.startsWith("数据库文件完好")) << qPrintable(r.out);
    }
    EXPECT_EQ(hashOf(sound), before) << "the check changed the file it checked";

    struct Case {
        const char *name;
        std::function<void(const QString &)> spoil;
        const char *verdict;
    };
    const std::vector<Case> cases = {
        {"a table page scribbled over",
         [](const QString &f) {
             // Pages are numbered from 1, so the page starts at (page-1)*page_size. Rootpage 5
             // with 4096-byte pages gives offset 16384. Requiring page > 1 keeps the file header
             // on page 1 intact.
             const qint64 page = pageOf(f, "select rootpage from sqlite_master where name='f_jijm'");
             const qint64 size = pageOf(f, "pragma page_size");
             ASSERT_GT(page, 1);
             overwrite(f, (page - 1) * size, QByteArray(16, '\x07'));
         },
         "数据库文件已损坏"},
        {"a text index out of the collation's order",
         [](const QString &f) { reindexBackwards(f, "REINDEX wx_f_jijm_gsxu_rt"); }, "数据库文件已损坏"},
        {"a truncated file",
         [](const QString &f) {
             QFile file(f);
             // Cuts the copy to half its length.
             ASSERT_TRUE(file.resize(file.size() / 2));
         },
         "数据库文件已损坏"},
        {"a text file",
         [](const QString &f) {
             QFile t(f);
             ASSERT_TRUE(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // 5000 'x' bytes carry no database header, so the verdict is 无法读取 rather than 已损坏.
             t.write(QByteArray(5000, 'x'));
         },
         "无法读取数据库文件"},
        {"a missing file", [](const QString &f) { QFile::remove(f); }, "无法读取数据库文件"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString spoilt = dir.file("spoilt.mdb");
        // Removes the previous case's copy, because QFile::copy does not overwrite an existing
        // file.
        QFile::remove(spoilt);
        ASSERT_TRUE(QFile::copy(sound, spoilt));
        c.spoil(spoilt);
        const ToolRun r = wagedb({"check", spoilt});
        EXPECT_EQ(r.code, 1) << qPrintable(r.out + r.err);
        EXPECT_TRUE(r.out.startsWith(QString::fromUtf8(c.verdict))) << qPrintable(r.out);
        // Beyond the verdict on stdout, stderr must carry the engine's own findings.
        EXPECT_FALSE(r.err.trimmed().isEmpty()) << "the engine's findings are missing";
    }
    // The last case removed the file, so this proves that checking a missing file did not create
    // it.
    EXPECT_FALSE(QFileInfo::exists(dir.file("spoilt.mdb"))) << "checking a missing file created it";
    // check with no file argument exits with 2.
    EXPECT_EQ(wagedb({"check"}).code, 2);
}
