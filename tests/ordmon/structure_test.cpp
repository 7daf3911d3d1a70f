// The structure check: F_PCJK made and registered with a restart, later columns added one by
// one with their messages, the registry repaired, the realtime page by dialect.
#include "ordmonfixture.h"

#include <QTabWidget>

#include <sqlite3.h>

namespace wagetest {
namespace {

// The suite is run once for each dialect, because the create statement and the realtime page
// differ between them.
class Structure : public OrdmonFixture, public ::testing::WithParamInterface<wage::Dialect> {};

TEST_P(Structure, MissingMonitorTableIsMadeRegisteredAndTheHostRestarts)
{
    const bool access = GetParam() == wage::Dialect::Access;
    makeDatabase(GetParam());
    // Tracing records the statements sent, so the exact create statement can be checked
    // afterwards.
    db->setTracing(true);
    // On the first opening F_PCJK is missing: it is made and registered, the host is asked to
    // restart once, and no monitoring window appears.
    openMonitor(false);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(monitor(), nullptr);
    ASSERT_FALSE(prompt.shown.isEmpty());
    EXPECT_EQ(prompt.shown.first().kind, wage::PromptKind::Warning);
    EXPECT_EQ(prompt.shown.first().text,
              QStringLiteral("系统检测到您当前环境不具备运行条件，系统将自动为您分配运行参数。\r订单监控可用。"));
    // Exactly one create statement is expected; its id column is a COUNTER under Access and an
    // IDENTITY(1,1) column under MS SQL.
    const QStringList created = db->trace().filter(QStringLiteral("create table F_PCJK"));
    ASSERT_EQ(created.size(), 1);
    EXPECT_TRUE(created.first().contains(access ? QStringLiteral("id COUNTER,") : QStringLiteral("id int IDENTITY(1,1),")));
    // These are the 17 columns the first opening makes; the later columns are added only by the
    // opening after the restart.
    EXPECT_EQ(db->columns(QStringLiteral("select * from F_PCJK")),
              QStringList({"id", "pc_id", "pc_no", "ip_no", "ip_gvge", "G_PH", "gsxu_no", "ip_gsxu", "zcsl", "ip_djjw", "pc_dhul",
                           "pc_sjcl", "pc_wwsl", "pc_jhrq", "ip_days", "ip_rjcl", "ip_syts"}));
    const wage::QueryResult reg = db->query(QStringLiteral(
        "select Field_index,grid_index,field_name,field_caption,Field_type,field_visible,field_width,field_kind,mod_parent "
        "from f_system where table_name='F_PCJK'"));
    // There are 16 registry rows, one for each column except id; row 8 is ip_djjw, the ninth
    // column after id, and the last row has Field_index and grid_index 16, so the rows are
    // numbered from 1 in column order.
    ASSERT_EQ(reg.rows.size(), 16);
    EXPECT_EQ(reg.value(8, "field_name").toString(), QStringLiteral("ip_djjw"));
    EXPECT_EQ(reg.value(8, "Field_type").toString(), QStringLiteral("字符型"));
    EXPECT_EQ(reg.value(15, "field_caption").toString(), QStringLiteral("预估剩余天数"));
    EXPECT_EQ(reg.value(15, "Field_index").toInt(), 16);
    EXPECT_EQ(reg.value(15, "grid_index").toInt(), 16);
    EXPECT_EQ(reg.value(0, "field_kind").toString(), QStringLiteral("TMyDBEdit"));
    EXPECT_EQ(reg.value(0, "field_width").toInt(), 20);
    // Exactly one module row must link 订单监控 to F_PCJK under the parent 订单信息, with mod_show '否'; a
    // second row would make this count 2.
    EXPECT_EQ(db->query(QStringLiteral("select count(*) from f_moduinfo where mod_name='订单监控' and mod_table='F_PCJK' "
                                       "and mod_parent='订单信息' and mod_show='否'"))
                  .rows[0][0]
                  .toInt(),
              1);

    // The restarted host adds the later columns, once, and shows the page by dialect.
    prompt.shown.clear();
    // After the restart the check adds the four later columns after the first 17 and shows one
    // message for each step; running it again must not add them twice.
    openMonitor(true);
    EXPECT_EQ(db->columns(QStringLiteral("select * from F_PCJK")).mid(17),
              QStringList({"WorkHours", "zhunbei", "CurMonSL", "CurSTSL"}));
    EXPECT_TRUE(prompt.saw(QStringLiteral("数据结构已更新，监控入库产量！")));
    EXPECT_TRUE(prompt.saw(QStringLiteral("数据结构已更新，订单增加入库成本。")));
    auto *pages = control<QTabWidget>("PageControl2");
    ASSERT_NE(pages, nullptr);
    // The realtime page, tab 2, is visible only under MS SQL; the script page, tab 1, stays hidden
    // until the administrator asks for it.
    EXPECT_EQ(pages->isTabVisible(2), !access);
    EXPECT_FALSE(pages->isTabVisible(1));
}

INSTANTIATE_TEST_SUITE_P(Dialects, Structure, ::testing::Values(wage::Dialect::Access, wage::Dialect::MsSql));

TEST_F(OrdmonFixture, OneMissingColumnAndAMissingRegistryRow)
{
    makeDatabase(wage::Dialect::MsSql);
    openMonitor();
    // Closing the loaded plugins makes the next `openMonitor` load them again, so the structure
    // check runs against the damaged database.
    for (const host::LoadedPlugin &p : plugins.plugins())
        p.close();
    // One column is dropped and the registry rows of shengchanYK and CPP_NO are deleted, so the
    // check must restore both a column and registry entries.
    exec(QStringLiteral("alter table f_pici drop column shengchanYK"));
    exec(QStringLiteral("delete from f_system where field_name='shengchanYK' or field_name='CPP_NO'"));
    prompt.shown.clear();
    db->setTracing(true);
    openMonitor();

    // Only the missing column is altered, typed money; the columns that are still there get no
    // statement.
    EXPECT_EQ(db->trace().filter(QStringLiteral("alter table"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("alter table f_pici add shengchanYK money")});
    // The two messages come in this order: first the restored profit column, then the restored
    // in-production flag of the lines.
    EXPECT_EQ(prompt.texts(), QStringList({QStringLiteral("数据结构已更新，订单增加生产盈亏！"),
                                           QStringLiteral("数据结构已更新，明细显示在产标识！")}));
    const wage::QueryResult yk = db->query(QStringLiteral(
        "select table_name,field_caption,Field_index,field_visible from f_system where field_name='shengchanYK'"));
    ASSERT_EQ(yk.rows.size(), 1);
    EXPECT_EQ(yk.rows[0][0].toString(), QStringLiteral("F_PICI"));
    // The restored shengchanYK row has Field_index 13 and is marked 不激活, so its column is
    // registered but not shown active.
    EXPECT_EQ(yk.rows[0][2].toInt(), 13);
    EXPECT_EQ(yk.rows[0][3].toString(), QStringLiteral("不激活"));
    const wage::QueryResult cpp = db->query(QStringLiteral(
        "select table_name,table_caption,field_caption,mod_parent,Field_index from f_system where field_name='CPP_NO'"));
    ASSERT_EQ(cpp.rows.size(), 1);
    // The CPP_NO row belongs to the line table, written F_pcmx, with its table caption, its field
    // caption, its parent and Field_index 24.
    EXPECT_EQ(cpp.rows[0][0].toString(), QStringLiteral("F_pcmx"));
    EXPECT_EQ(cpp.rows[0][1].toString(), QStringLiteral("订单明细表"));
    EXPECT_EQ(cpp.rows[0][2].toString(), QStringLiteral("在产标识"));
    EXPECT_EQ(cpp.rows[0][3].toString(), QStringLiteral("基础资料"));
    EXPECT_EQ(cpp.rows[0][4].toInt(), 24);
}

// A database that refuses part of the structure: the refusal is reported once, with the reason
// in Error.Log; the window does not open; the host is not restarted (it would find the table
// missing again, for ever); a half-made F_PCJK is rolled back.
struct Refusal {
    // A short label for the case, added to each failure message.
    const char *what;
    int action;           // the authorizer's action code refused
    const char *table;    // only on this table (inserts), or any
    int before;           // 0 a new database; 1 F_PCJK made, shengchanYK dropped again; 2 all made
    const char *message;  // the start of the one error box
    const char *logged;   // in Error.Log: the statement and the database's words
};

// SQLite authorizer: it denies only the configured action code and lets every other action
// through. When `table` is set, the action is denied only if arg1, the table name for inserts,
// matches it ignoring case. The denied statement then fails to prepare with SQLite's "not
// authorized".
int refuse(void *data, int action, const char *arg1, const char *, const char *, const char *)
{
    const auto *r = static_cast<const Refusal *>(data);
    if (action != r->action)
        return SQLITE_OK;
    if (r->table && (!arg1 || qstricmp(arg1, r->table) != 0))
        return SQLITE_OK;
    return SQLITE_DENY;
}

class Refused : public OrdmonFixture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, ReportedOnceNoRestartNoWindow)
{
    const Refusal &r = GetParam();
    makeDatabase(wage::Dialect::MsSql);
    seedWorkedExample();
    // For `before` 1 and 2 the structure is made by a normal opening first; case 1 then drops
    // shengchanYK again. `restarts` is reset so that only restarts caused by the refused opening
    // are counted.
    if (r.before > 0) {
        openMonitor();
        for (const host::LoadedPlugin &p : plugins.plugins())
            p.close();
        if (r.before == 1)
            exec(QStringLiteral("alter table f_pici drop column shengchanYK"));
        restarts = 0;
    }
    // The authorizer is installed on the fixture's own SQLite handle; `r` refers to the test
    // parameter and stays alive until the authorizer is removed below.
    sqlite3_set_authorizer(db->sqliteHandle(), refuse, const_cast<Refusal *>(&r));
    // The same refusal is opened twice: each opening must give one error box and no restart,
    // because a restart would find the structure missing again and repeat for ever.
    for (int opening = 1; opening <= 2; ++opening) {
        prompt.shown.clear();
        openMonitor(false);
        EXPECT_EQ(restarts, 0) << r.what;
        EXPECT_EQ(monitor(), nullptr) << r.what;
        QStringList errors;
        for (const wage::PromptRecord &m : prompt.shown)
            if (m.kind == wage::PromptKind::Error)
                errors << m.text;
        // When the count is wrong, every prompt shown is printed, so the failure shows what was
        // said instead.
        ASSERT_EQ(errors.size(), 1) << r.what << ": " << prompt.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(errors.first().startsWith(QString::fromUtf8(r.message))) << errors.first().toStdString();
        EXPECT_TRUE(errors.first().contains(QStringLiteral("Error.Log")));
        // The box points to Error.Log and never shows the statement itself; the statement is
        // checked in the log below.
        EXPECT_FALSE(errors.first().contains(QStringLiteral("create table"), Qt::CaseInsensitive));
        // No claim that the structure was updated when it was not.
        EXPECT_FALSE(prompt.saw(QStringLiteral("数据结构已更新，订单增加生产盈亏！"))) << r.what;
    }
    // The authorizer is removed before the checks, so that the queries below are not refused too.
    sqlite3_set_authorizer(db->sqliteHandle(), nullptr, nullptr);
    // F_PCJK must exist afterwards only if it existed before the refusal; a table half made from a
    // new database is gone, along with its f_system and f_moduinfo rows.
    EXPECT_EQ(db->tableNames().contains(QStringLiteral("F_PCJK"), Qt::CaseInsensitive), r.before > 0) << r.what;
    if (r.before == 0) {
        EXPECT_EQ(number(QStringLiteral("select count(*) from f_system where table_name='F_PCJK'")), 0) << r.what;
        EXPECT_EQ(number(QStringLiteral("select count(*) from f_moduinfo where mod_table='F_PCJK'")), 0) << r.what;
    }
    const QByteArray log = dir.read(QStringLiteral("Error.Log"));
    // The log must hold the case's statement part, and also F_PCJK for the refused f_system insert
    // or SQLite's "not authorized" for every other case.
    for (const char *part : {r.logged, r.action == SQLITE_INSERT && qstrcmp(r.table, "f_system") == 0 ? "F_PCJK" : "not authorized"})
        EXPECT_TRUE(log.contains(part)) << r.what << ": " << part << " not in " << log.toStdString();
}

// One case for each step that can be refused: the create, the registry insert, the module row, a
// later column, and the scratch table of the realtime page.
INSTANTIATE_TEST_SUITE_P(
    Structure, Refused,
    ::testing::Values(Refusal{"no right to create tables", SQLITE_CREATE_TABLE, nullptr, 0, "无法建立订单监控数据表 F_PCJK",
                              "create table F_PCJK"},
                      Refusal{"registry refused", SQLITE_INSERT, "f_system", 0, "无法建立订单监控数据表 F_PCJK", "F_PCJK.pc_id"},
                      Refusal{"module row refused", SQLITE_INSERT, "f_moduinfo", 0, "无法建立订单监控数据表 F_PCJK",
                              "insert into f_moduinfo"},
                      Refusal{"column refused", SQLITE_ALTER_TABLE, nullptr, 1, "无法为表 f_pici 增加字段 shengchanYK",
                              "alter table f_pici add shengchanYK money"},
                      Refusal{"scratch table refused", SQLITE_CREATE_TABLE, nullptr, 2, "无法建立实时产能所需的临时表", "select * into tmp"}));

} // namespace
} // namespace wagetest
