// A database that is busy or refuses: every run started with the mouse gives one clear error
// box in Chinese (what failed, what was kept, what to do), never a statement; the statement and
// the database's words go to Error.Log; a query whose work table could not be made stops there.
#include "pricefixture.h"
#include "pricehand.h"

#include "db/dbroutines.h"
#include "kit/sqlroutines.h"

#include <QPushButton>
#include <QTabWidget>
#include <sqlite3.h>

using namespace pricetest;

namespace {

QVector<wage::PromptRecord> boxes(const wage::ScriptedPrompt &prompt)
{
    QVector<wage::PromptRecord> out;
    for (const wage::PromptRecord &r : prompt.shown)
        if (r.kind != wage::PromptKind::Question)
            out << r;
    return out;
}

// Another program holds the database's write lock while it lives.
class OtherProgram {
public:
    explicit OtherProgram(const QString &file)
    {
        sqlite3_open(file.toUtf8().constData(), &m_db);
        m_locked = sqlite3_exec(m_db, "begin immediate", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherProgram()
    {
        sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    bool locked() const { return m_locked; }

private:
    sqlite3 *m_db = nullptr;
    bool m_locked = false;
};

int refuseTables(void *, int action, const char *, const char *, const char *, const char *)
{
    return action == SQLITE_CREATE_TABLE ? SQLITE_DENY : SQLITE_OK;
}

// Text a clerk must never read: statements and the engine's English.
bool looksLikeSql(const QString &text)
{
    for (const char *word : {"update ", "select ", "insert ", "create ", "f_jijm", "tmp", "no such table", "locked", "database"})
        if (text.contains(QString::fromLatin1(word), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

TEST_F(PriceTest, DatabaseTroubleGivesOneClearMessage)
{
    enum Trouble { Locked, NoTables, DiskFull };
    struct Case {
        const char *name;
        Trouble trouble;
        const char *run;       // started after the trouble began
        const char *said;      // the clerk's reading of the trouble
        const char *kept;      // what the box says was kept
        const char *logged;    // the database's words in Error.Log
    } cases[] = {
        {"query, locked", Locked, "query", "数据库正被其他程序或其他工作站使用", "没有改变任何数据", "database is locked"},
        {"query, no right to make tables", NoTables, "query", "没有权限执行此数据库操作", "没有改变任何数据", "not authorized"},
        {"query, disk full", DiskFull, "query", "磁盘已满", "没有改变任何数据", "full"},
        {"single, locked", Locked, "single", "数据库正被其他程序或其他工作站使用", "没有调整任何记录", "database is locked"},
        {"lines, locked", Locked, "lines", "数据库正被其他程序或其他工作站使用", "没有调整任何记录", "database is locked"},
        {"statement, locked", Locked, "statement", "数据库正被其他程序或其他工作站使用", "没有更新任何记录", "database is locked"},
        {"global, locked", Locked, "global", "数据库正被其他程序或其他工作站使用", "没有调整任何记录", "database is locked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PriceDb db;
        db.exec("Create table F_PriceAdjust (im_no nvarchar(20), ip_no nvarchar(20),ip_name nvarchar(60),ip_gvge nvarchar(20),"
                "gsxu_no nvarchar(20),ip_gsxu nvarchar(40),ip_djjw money,Active_state nvarchar(10))");
        db.exec("insert into F_PriceAdjust (gsxu_no,ip_djjw,Active_state) values ('G01',1.8,'有效')");
        db.exec("alter table f_jijm add TJ_RiQi date");
        db.exec("alter table f_jijm add YS_DJJW money");
        db.conn()->setLockTimeout(50);
        PriceWindow w(db);
        const std::string run = c.run;
        if (run != "query") {
            // The records are on screen before the trouble begins.
            if (run == "global")
                clickTab(w.form->PageControl1, "全局调整");
            queryByHand(w);
        }
        std::unique_ptr<OtherProgram> other;
        sqlite3 *handle = db.conn()->sqliteHandle();
        if (c.trouble == Locked) {
            other = std::make_unique<OtherProgram>(db.dir.file("wage.db"));
            ASSERT_TRUE(other->locked());
        } else if (c.trouble == NoTables) {
            sqlite3_set_authorizer(handle, refuseTables, nullptr);
        } else {
            sqlite3_exec(handle, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
        }
        prompt.shown.clear();
        if (run == "query") {
            queryByHand(w);
            // The process list never opens on a table that is not there.
            EXPECT_FALSE(w.form->ADOQuery1->isActive());
            EXPECT_TRUE(w.form->BitBtn2->isEnabled());
        } else if (run == "single") {
            singleRunByHand(w, "G01", "1.5", true, {}, false);
        } else if (run == "lines" || run == "statement") {
            sheetRunByHand(w, run == "statement", false);
        } else {
            globalRunByHand(w, "*", "2", false);
        }
        sqlite3_set_authorizer(handle, nullptr, nullptr);
        other.reset();
        const auto shown = boxes(prompt);
        ASSERT_EQ(shown.size(), 1) << prompt.texts().join("|").toStdString();
        const QString text = shown.first().text;
        EXPECT_EQ(shown.first().kind, wage::PromptKind::Error);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.kept))) << text.toStdString();
        EXPECT_TRUE(text.contains("请")) << text.toStdString();
        EXPECT_FALSE(looksLikeSql(text)) << text.toStdString();
        const QString log = errorLog();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged), Qt::CaseInsensitive)) << log.toStdString();
        EXPECT_TRUE(log.contains("select", Qt::CaseInsensitive) || log.contains("update", Qt::CaseInsensitive)) << log.toStdString();
        // Nothing changed.
        EXPECT_EQ(db.count("select count(*) from f_jijm where ip_djjw=1.5 or ip_djjw=1.8 or ip_djjw=4"), 0);
        EXPECT_EQ(GetSqlFloat("select ip_djjw from f_ipgx where gsxu_no='G01'", db.conn()), 1.0);
        EXPECT_EQ(db.text("select Active_state from F_PriceAdjust"), "有效");
        EXPECT_FALSE(db.conn()->inTransaction());
        if (run == "query" && c.trouble == Locked)
            saveBoxShot(shown.first(), QStringLiteral("priceadj_locked_query.png"));
        if (run == "single")
            saveBoxShot(shown.first(), QStringLiteral("priceadj_locked_single.png"));
    }
}
