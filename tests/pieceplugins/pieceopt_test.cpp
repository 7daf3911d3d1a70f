// The piece-rate options dialog on a real wage database inside the host's piece-record module.
#include "wagehostfixture.h"

#include "contract/hostrestart.h"
#include "pieceopt/tjjxxform.h"

#include "core/textcodec.h"
#include "db/datasource.h"
#include "kit/helpwindow.h"
#include "kit/tradiogroup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "db/dbroutines.h"

using namespace wagetest;

namespace {

// Options wires one TJJXXForm into a WageHost as the dialog of the host's "f_jijm" module and
// counts restart requests; its helpers read back what the dialog wrote to f_moduinfo and f_system
// through the host's own connection.
struct Options {
    // dialect picks the database flavour the host builds and dept is passed straight to WageHost;
    // the worker-source test varies it to get the lookups with and without dept_name. Members
    // initialise in declaration order, so host and form both exist before this body attaches them.
    explicit Options(wage::Dialect dialect = wage::Dialect::Access, bool dept = true) : host(dialect, dept)
    {
        host.attach(&form, QStringLiteral("f_jijm"));
        // The hook replaces the host's restart with a counter, so a test can count restarts while
        // the process keeps running; the lambda captures this, which is why the destructor removes
        // it.
        wage::setRestartHook([this] { ++restarts; });
    }
    // Clearing the hook here keeps a restart requested after this Options is gone from calling
    // into freed memory.
    ~Options() { wage::setRestartHook(nullptr); }

    // The module's master dataset: its command text and active state show whether an apply
    // reopened the piece records and with which statement.
    wage::Dataset *records() { return host.module(QStringLiteral("f_jijm"))->master; }
    // The opening statement kept for f_jijm in f_moduinfo, which is what the dialog persists when
    // an opening mode is applied.
    QString opensql() const
    {
        return host.scalar(QStringLiteral("select opensql from f_moduinfo where mod_table='f_jijm'")).toString();
    }
    // Reads one column of the f_system row for table and field; arg fills %1 with column, %2 with
    // table and %3 with field, so the names go into the statement as they are and only literal
    // identifiers are passed in.
    QString registry(const QString &table, const QString &field, const QString &column) const
    {
        return host.scalar(QStringLiteral("select %1 from f_system where table_name='%2' and field_name='%3'")
                               .arg(column, table, field))
            .toString();
    }
    // Row count for one table/field pair, used to prove that saving twice does not register a
    // field a second time.
    int registryRows(const QString &table, const QString &field) const
    {
        return host.scalar(QStringLiteral("select count(*) from f_system where table_name='%1' and field_name='%2'").arg(table, field))
            .toInt();
    }

    WageHost host;
    TJJXXForm form;
    // Incremented by the restart hook; each BitBtn3 apply in the order-mode test is expected to
    // add exactly one.
    int restarts = 0;
};

} // namespace

// Starts from an empty tempconfig: nothing selects an opening mode, the day edit defaults to 30
// and Price_mode to 0. Choosing "days" and applying builds the date()-30 statement, reopens the
// records, stores day and mode, confirms and closes the dialog.
TEST(PieceoptTest, FirstUseOnEmptySettingsStoresDayCountModeAndOpeningQuery)
{
    Options o;
    o.form.LoadSwitches();
    // -1 means no radio item is selected, because tempconfig holds no jijmopen_mode yet.
    EXPECT_EQ(o.form.RadioGroup0->ItemIndex(), -1);
    EXPECT_EQ(o.form.Edit1->text(), QStringLiteral("30"));
    for (QCheckBox *box : {o.form.CheckBox1, o.form.CheckBox2, o.form.CheckBox3, o.form.CheckBox4, o.form.CheckBox5,
                           o.form.CheckBox7})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_EQ(o.form.Price_mode->ItemIndex(), 0);
    // Loading Price_mode 0 is a choice of "不执行", with its notice (no Alert.dll: a plain box).
    EXPECT_TRUE(o.host.prompt.saw(QStringLiteral("计价策略执行方式  已选择  不执行")));
    // host.setting returns -1 here because the key has never been written.
    EXPECT_EQ(o.host.setting(QStringLiteral("jijmopen_mode")), -1);

    // Shown first so the final isVisible check proves the apply closed it.
    o.form.show();
    o.form.RadioGroup0->setItemIndex(0);
    EXPECT_TRUE(o.host.prompt.saw(QStringLiteral("数据打开模式  已选择  打开近")));
    // BitBtn1 applies the chosen opening mode.
    o.form.BitBtn1->click();

    // The stored and executed statement ends in CR LF; both checks below compare against it
    // exactly.
    const QString query = QStringLiteral("select * from f_jijm where riqi>=date()-30\r\n");
    EXPECT_EQ(o.records()->commandText(), query);
    EXPECT_TRUE(o.records()->isActive());
    EXPECT_EQ(o.host.setting(QStringLiteral("jijmopen_day")), 30);
    EXPECT_EQ(o.host.setting(QStringLiteral("jijmopen_mode")), 0);
    EXPECT_EQ(o.opensql(), query);
    EXPECT_TRUE(o.host.prompt.saw(QStringLiteral("变动已生效。")));
    EXPECT_FALSE(o.form.isVisible());
    // appliedQuery is a form member; it must be empty once the dialog has closed.
    EXPECT_TRUE(o.form.appliedQuery.isEmpty()) << "closing clears the kept query";
}

// jijmopen_day is written only when the mode stored before the apply was days (0); the statement
// itself always uses the edit's number.
TEST(PieceoptTest, DayCountIsStoredOnlyWhenTheStoredModeWasDays)
{
    Options o;
    o.host.exec(QStringLiteral("insert into tempconfig (key_name,key_index) values ('jijmopen_mode',1)"));
    o.host.exec(QStringLiteral("insert into tempconfig (key_name,key_index) values ('jijmopen_day',30)"));
    o.form.LoadSwitches();
    EXPECT_EQ(o.form.RadioGroup0->ItemIndex(), 1);
    o.form.RadioGroup0->setItemIndex(0);
    o.form.Edit1->setText(QStringLiteral("7"));
    o.form.BitBtn1->click();
    EXPECT_EQ(o.opensql(), QStringLiteral("select * from f_jijm where riqi>=date()-7\r\n"));
    // The stored mode was 1 (month), so the 7 is used in the statement but the stored day count
    // stays 30.
    EXPECT_EQ(o.host.setting(QStringLiteral("jijmopen_day")), 30);
    EXPECT_EQ(o.host.setting(QStringLiteral("jijmopen_mode")), 0);

    // The next application finds mode 0 stored and keeps the day count.
    o.form.LoadSwitches();
    // The edit is reloaded from the stored 30, not from the 7 applied a moment ago.
    EXPECT_EQ(o.form.Edit1->text(), QStringLiteral("30"));
    o.form.Edit1->setText(QStringLiteral("7"));
    o.form.BitBtn1->click();
    // This time the stored mode was already 0, so the 7 is persisted.
    EXPECT_EQ(o.host.setting(QStringLiteral("jijmopen_day")), 7);

    // Month and all: their own texts in opensql.
    o.form.RadioGroup0->setItemIndex(1);
    // Month mode compares year and month of riqi with today's; no day count takes part.
    o.form.BitBtn1->click();
    EXPECT_EQ(o.opensql(),
              QStringLiteral("select * from f_jijm where year(riqi)=year(date()) and  month(riqi)=month(date())\r\n"));
    o.form.RadioGroup0->setItemIndex(2);
    // Mode 2 opens every record: the statement has no where clause, only a trailing space before
    // CR LF.
    o.form.BitBtn1->click();
    EXPECT_EQ(o.opensql(), QStringLiteral("select * from f_jijm \r\n"));
    EXPECT_EQ(o.host.setting(QStringLiteral("jijmopen_mode")), 2);
}

// Every day text that is not an unsigned whole number gets exactly one Warning naming 整数, while
// the records stay open with their old statement and row, nothing is stored and the dialog stays
// up.
TEST(PieceoptTest, DayCountThatIsNoWholeNumberIsRefusedBeforeTheRecordsAreTouched)
{
    Options o;
    // One dated row, so a recordCount of 1 shows the records were neither closed nor reopened
    // under another filter.
    o.host.exec(QStringLiteral("insert into f_jijm (ry_no,ry_name,riqi) values ('001','张三',date())"));
    o.records()->requery();
    // Taken after the requery, so any later change to the command text is the dialog's doing.
    const QString before = o.records()->commandText();
    o.form.show();
    o.form.RadioGroup0->setItemIndex(0);
    // "-5" is refused as well, so a sign is not accepted even though the text parses as an
    // integer; the last two entries carry extra statement text after the number.
    for (const char *days : {"1.5", "", "abc", "3 or 1=1", "-5", "30;delete from f_jijm"}) {
        SCOPED_TRACE(days);
        // Cleared on each pass so the size check counts only this click's prompt.
        o.host.prompt.shown.clear();
        o.form.Edit1->setText(QString::fromUtf8(days));
        o.form.BitBtn1->click();
        ASSERT_EQ(o.host.prompt.shown.size(), 1);
        EXPECT_EQ(o.host.prompt.shown.first().kind, wage::PromptKind::Warning);
        EXPECT_TRUE(o.host.prompt.shown.first().text.contains(QStringLiteral("整数")));
        EXPECT_TRUE(o.records()->isActive());
        EXPECT_EQ(o.records()->commandText(), before);
        EXPECT_EQ(o.records()->recordCount(), 1);
        EXPECT_EQ(o.host.setting(QStringLiteral("jijmopen_mode")), -1);
        EXPECT_EQ(o.host.setting(QStringLiteral("jijmopen_day")), -1);
        EXPECT_TRUE(o.form.isVisible());
    }
    // opensql still has its initial text, without the CR LF an applied statement would carry, so
    // no refused input was ever written.
    EXPECT_EQ(o.opensql(), QStringLiteral("select * from f_jijm "));
}

// For each dialect, Price_mode item 2 shows Price_type and both reminder boxes, 0 hides all three,
// and 1 shows only the reminders; the list starts and ends on 2 to prove that switching back
// restores visibility. Price_type can be used only on MsSql.
TEST(PieceoptTest, PricingChoicesShowTheirOptionsAndTheProgressionOnlyOnTheServer)
{
    for (wage::Dialect dialect : {wage::Dialect::Access, wage::Dialect::MsSql}) {
        SCOPED_TRACE(wage::dialectName(dialect).toStdString());
        Options o(dialect);
        o.form.LoadSwitches();
        o.form.show();
        struct {
            int item;
            bool type, reminders;
        } cases[] = {{2, true, true}, {0, false, false}, {1, false, true}, {2, true, true}};
        for (const auto &c : cases) {
            o.form.Price_mode->setItemIndex(c.item);
            EXPECT_EQ(o.form.Price_type->isVisible(), c.type) << c.item;
            EXPECT_EQ(o.form.CheckBox1->isVisible(), c.reminders) << c.item;
            EXPECT_EQ(o.form.CheckBox7->isVisible(), c.reminders) << c.item;
        }
        EXPECT_EQ(o.form.Price_type->isEnabled(), dialect == wage::Dialect::MsSql);
        // saw searches every prompt recorded so far, so this matches the notice from any of the
        // switches above.
        EXPECT_TRUE(o.host.prompt.saw(QStringLiteral("计价策略执行方式  已选择  按天")));
    }
}

// Stored switches drive the loaded state: Price_mode 2 shows Price_type holding the stored 1,
// dingdan_mode 1 checks CheckBox2 and shows RadioGroup1 at statistics_mode 2, and Reward_mode 1
// checks CheckBox4.
TEST(PieceoptTest, StoredPricingModeDecidesWhatShowsWhenLoaded)
{
    Options o;
    for (const char *sql : {"insert into tempconfig (key_name,key_index) values ('Price_mode',2)",
                            "insert into tempconfig (key_name,key_index) values ('Price_type',1)",
                            "insert into tempconfig (key_name,key_index) values ('dingdan_mode',1)",
                            "insert into tempconfig (key_name,key_index) values ('statistics_mode',2)",
                            "insert into tempconfig (key_name,key_index) values ('Reward_mode',1)"})
        o.host.exec(QString::fromUtf8(sql));
    o.form.LoadSwitches();
    o.form.show();
    EXPECT_TRUE(o.form.Price_type->isVisible());
    EXPECT_EQ(o.form.Price_type->ItemIndex(), 1);
    EXPECT_TRUE(o.form.CheckBox2->isChecked());
    EXPECT_TRUE(o.form.RadioGroup1->isVisible());
    EXPECT_EQ(o.form.RadioGroup1->ItemIndex(), 2);
    EXPECT_TRUE(o.form.CheckBox4->isChecked());
    EXPECT_TRUE(o.host.prompt.saw(QStringLiteral("订单控制方式  已选择  生产批次控制")));
    // Unchecking the order box hides the statistics choice at once, with no save.
    o.form.CheckBox2->setChecked(false);
    EXPECT_FALSE(o.form.RadioGroup1->isVisible());
}

// SpeedButton2 saves the switches, builds the reward columns and registry rows and closes; a
// second save with the reward off must only flip visibility, create nothing twice and leave
// unrelated registry entries as they were.
TEST(PieceoptTest, SavingTwiceCreatesColumnsAndRegistryRowsOnceAndLeavesOrderEntriesAlone)
{
    Options o;
    o.form.LoadSwitches();
    // Captured before any save so the end of the test can show these entries were left unchanged.
    const QString ipNameLookup = o.registry(QStringLiteral("f_jijm"), QStringLiteral("ip_name"), QStringLiteral("field_onkey"));
    const QString pcNoVisible = o.registry(QStringLiteral("f_jijm"), QStringLiteral("pc_no"), QStringLiteral("field_visible"));
    o.form.CheckBox3->setChecked(true);
    o.form.CheckBox4->setChecked(true);
    o.form.Price_mode->setItemIndex(2);
    o.form.Price_type->setItemIndex(1);
    o.form.show();
    o.form.SpeedButton2->click();

    // CheckBox3 is stored as process_mode and CheckBox4 as Reward_mode; Salary_mode and
    // statistics_mode are 0 because their controls were left off.
    EXPECT_EQ(o.host.setting(QStringLiteral("process_mode")), 1);
    EXPECT_EQ(o.host.setting(QStringLiteral("Reward_mode")), 1);
    EXPECT_EQ(o.host.setting(QStringLiteral("Salary_mode")), 0);
    EXPECT_EQ(o.host.setting(QStringLiteral("Price_mode")), 2);
    EXPECT_EQ(o.host.setting(QStringLiteral("Price_type")), 1);
    EXPECT_EQ(o.host.setting(QStringLiteral("statistics_mode")), 0);
    EXPECT_TRUE(o.host.prompt.saw(QStringLiteral("超额奖励策略数据环境更新完成！")));
    EXPECT_TRUE(o.host.prompt.saw(QStringLiteral("重新启动计件工资模块，变动生效。")));
    EXPECT_FALSE(o.form.isVisible());
    // While the reward is on, jiangli is shown without focus and bzgs is shown; the second save
    // sets both to 隐藏.
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("jiangli"), QStringLiteral("field_visible")), QStringLiteral("无焦点"));
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("bzgs"), QStringLiteral("field_visible")), QStringLiteral("显示"));
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("jiangli"), QStringLiteral("grid_index")), QStringLiteral("25"));
    EXPECT_EQ(o.registry(QStringLiteral("f_iejl"), QStringLiteral("jiangli"), QStringLiteral("field_caption")), QStringLiteral("奖励"));

    // Second save with the reward off: nothing created again, only the visibility switches.
    o.host.prompt.shown.clear();
    // Reloaded from what the first save stored, then changed before saving again.
    o.form.LoadSwitches();
    o.form.CheckBox4->setChecked(false);
    o.form.Price_mode->setItemIndex(0);
    o.form.Price_type->setItemIndex(0);
    o.form.show();
    o.form.SpeedButton2->click();
    // The environment message appears only when the reward data is first built, so it is absent on
    // this save.
    EXPECT_FALSE(o.host.prompt.saw(QStringLiteral("超额奖励策略数据环境更新完成！")));
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("jiangli"), QStringLiteral("field_visible")), QStringLiteral("隐藏"));
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("bzgs"), QStringLiteral("field_visible")), QStringLiteral("隐藏"));
    // Price_mode 0 hides Price_type, and a hidden Price_type is not written, so the 1 from the
    // first save remains.
    EXPECT_EQ(o.host.setting(QStringLiteral("Price_type")), 1) << "stored only while the progression shows";
    // Each field has exactly one registry row after two saves, in f_jijm, f_iejl and f_rfyr alike.
    for (const char *field : {"jiangli", "bzgs"})
        EXPECT_EQ(o.registryRows(QStringLiteral("f_jijm"), QString::fromUtf8(field)), 1) << field;
    for (const char *field : {"gsxu_no", "jihua", "jiangli", "bzgs"})
        EXPECT_EQ(o.registryRows(QStringLiteral("f_iejl"), QString::fromUtf8(field)), 1) << field;
    for (const char *field : {"Day_Salary", "Day_SalaryH", "Day_SalaryL"}) {
        EXPECT_EQ(o.registryRows(QStringLiteral("f_rfyr"), QString::fromUtf8(field)), 1) << field;
        // The Day_Salary columns exist in the f_rfyr table itself, not only in the registry.
        EXPECT_TRUE(GetFieldExistCon(QStringLiteral("f_rfyr"), QString::fromUtf8(field), o.host.db())) << field;
    }
    EXPECT_EQ(o.registry(QStringLiteral("f_rfyr"), QStringLiteral("Day_SalaryH"), QStringLiteral("field_caption")),
              QStringLiteral("日薪上限"));
    // f_iejl gets columns and registry rows but no data rows.
    EXPECT_EQ(o.host.scalar(QStringLiteral("select count(*) from f_iejl")).toInt(), 0);
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("ip_name"), QStringLiteral("field_onkey")), ipNameLookup);
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("pc_no"), QStringLiteral("field_visible")), pcNoVisible);
}

// BitBtn3 with order control on migrates f_pcmx from pc_gvge to ip_gvge, rewrites the f_jijm
// lookups and requests one restart; turning order control off restores the product lookup, hides
// the order fields and restarts again.
TEST(PieceoptTest, OrderModeMigratesTheSpecificationColumnRewritesLookupsAndRestarts)
{
    Options o;
    // f_pcmx is rebuilt with the old pc_gvge column and no ip_gvge, together with a registry row
    // for it, so the migration path has work to do.
    o.host.exec(QStringLiteral("drop table f_pcmx"));
    o.host.exec(QStringLiteral("create table f_pcmx (mx_id int, pc_id int, ip_no nvarchar(30), ip_name nvarchar(60), "
                               "pc_gvge nvarchar(60), g_ph nvarchar(30), pc_dhul float)"));
    o.host.exec(QStringLiteral("insert into f_system (Field_index,grid_index,table_name,field_name,field_caption) "
                               "values (3,3,'f_pcmx','pc_gvge','规格')"));
    // A row carrying a pc_gvge value, so the test can show the new column is created empty.
    o.host.exec(QStringLiteral("insert into f_pcmx (pc_id,ip_no,pc_gvge) values (1,'A01','大号')"));
    o.form.LoadSwitches();
    o.form.CheckBox2->setChecked(true);
    o.form.RadioGroup1->setItemIndex(2);
    o.form.BitBtn3->click();

    EXPECT_EQ(o.restarts, 1);
    EXPECT_TRUE(GetFieldExistCon(QStringLiteral("f_pcmx"), QStringLiteral("ip_gvge"), o.host.db()));
    EXPECT_TRUE(o.host.scalar(QStringLiteral("select ip_gvge from f_pcmx")).isNull()) << "values are not copied";
    EXPECT_EQ(o.registryRows(QStringLiteral("f_pcmx"), QStringLiteral("ip_gvge")), 1);
    // The registry moves to the new column: one row for ip_gvge and none left for pc_gvge.
    EXPECT_EQ(o.registryRows(QStringLiteral("f_pcmx"), QStringLiteral("pc_gvge")), 0);
    // The lookup text lists the statement, then after & and $ the filter field, the fields to
    // fill, their captions, the key and the source table, as written out here.
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("ip_name"), QStringLiteral("field_onkey")),
              QStringLiteral("select f_pcmx.ip_no as 产品编号,f_pcmx.ip_name as 产品名称,f_pcmx.ip_gvge as 产品规格,f_pcmx.g_ph as 批号,"
                             "f_pici.pc_no as 订单编号,f_pici.pc_name as 订单名称 from f_pici,f_pcmx where f_pici.pc_id=f_pcmx.pc_id;"
                             "&f_pici.pc_no;pc_no$ip_no,ip_name,ip_gvge,g_ph@产品编号,产品名称,产品规格,批号@ip_no$f_pcmx"));
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("g_ph"), QStringLiteral("field_visible")), QStringLiteral("不激活"));
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("pc_no"), QStringLiteral("field_visible")), QStringLiteral("不激活"));
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("pc_name"), QStringLiteral("field_index")), QStringLiteral("3"));
    EXPECT_EQ(o.host.setting(QStringLiteral("dingdan_mode")), 1);
    EXPECT_EQ(o.host.setting(QStringLiteral("statistics_mode")), 2);
    EXPECT_TRUE(o.host.prompt.saw(QStringLiteral("系统将重新启动，以便变动生效。")));

    // Order mode off: the product lookup and hidden order fields.
    o.form.CheckBox2->setChecked(false);
    o.form.BitBtn3->click();
    EXPECT_EQ(o.restarts, 2);
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("ip_name"), QStringLiteral("field_onkey")),
              QStringLiteral("select ip_no as 产品编号,ip_name as 产品名称,ip_gvge as 产品规格  from f_ijpn "
                             "$ip_no,ip_name,ip_gvge@产品编号,产品名称,产品规格@ip_no$f_ijpn"));
    // With order control off, pc_no moves to field_index 12 and pc_name is hidden.
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("pc_no"), QStringLiteral("field_index")), QStringLiteral("12"));
    EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("pc_name"), QStringLiteral("field_visible")), QStringLiteral("隐藏"));
    EXPECT_EQ(o.host.setting(QStringLiteral("dingdan_mode")), 0);
}

// BitBtn2 writes the ry_name lookup from two inputs, whether the host has the department column
// and whether CheckBox6 selects attendance as the source; it shows no prompt, keeps the dialog
// open, and CheckBox6 is unchecked again on the next load.
TEST(PieceoptTest, WorkerSourceFollowsTheAttendanceChoiceAndTheDepartmentColumn)
{
    struct {
        bool dept, attendance;
        const char *lookup;
    } cases[] = {
        {true, false, "select ry_no as 员工编号,ry_name as 员工姓名,dept_name as 部门名称 from f_rfyr$ry_no,ry_name,dept_name@员工编号,员工姓名,部门名称@ry_no$f_rfyr"},
        {false, false, "select ry_no as 员工编号,ry_name as 员工姓名 from f_rfyr$ry_no,ry_name@员工编号,员工姓名@ry_no$f_rfyr"},
        {true, true, "select ry_no as 编号,ry_name as 姓名,dept_name as 部门 from F_Attendance where chuqin>0 ; &riqi;riqi$ry_no,ry_name,dept_name@编号,姓名,部门@ry_no$F_Attendance"},
        {false, true, "select ry_no as 编号,ry_name as 姓名 from F_Attendance where chuqin>0 ; &riqi;riqi$ry_no,ry_name@编号,姓名@ry_no$F_Attendance"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lookup);
        // A fresh host per case, because dept is fixed when WageHost is built.
        Options o(wage::Dialect::Access, c.dept);
        o.form.LoadSwitches();
        o.form.show();
        // Cleared after loading and showing, so the isEmpty check below covers only BitBtn2.
        o.host.prompt.shown.clear();
        o.form.CheckBox6->setChecked(c.attendance);
        o.form.BitBtn2->click();
        EXPECT_EQ(o.registry(QStringLiteral("f_jijm"), QStringLiteral("ry_name"), QStringLiteral("field_onkey")),
                  QString::fromUtf8(c.lookup));
        EXPECT_TRUE(o.form.isVisible());
        EXPECT_TRUE(o.host.prompt.shown.isEmpty());
        // The next showing starts unchecked again.
        o.form.LoadSwitches();
        EXPECT_FALSE(o.form.CheckBox6->isChecked());
    }
}

// "功能介绍--帮助" shows the window's topic of the installation's help.chm in the help window.
TEST(PieceoptTest, HelpButtonShowsItsTopicOfTheHelpFile)
{
    Options o;
    // The fixture help file is copied into the host's directory under the name the button looks
    // for.
    ASSERT_TRUE(QFile::copy(QStringLiteral(WAGE_HELP_FIXTURE), o.host.dir.file(QStringLiteral("help.chm"))));
    o.form.show();
    QTest::mouseClick(o.form.SpeedButton1, Qt::LeftButton);
    // THelpWindow::current returns the open help window; the test deletes it so it does not carry
    // over into later tests.
    THelpWindow *help = THelpWindow::current();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->currentTopic(), QStringLiteral("计件选项设置.html"));
    EXPECT_TRUE(help->Browser->toPlainText().contains(QStringLiteral("计件选项的开关。")));
    EXPECT_TRUE(o.host.prompt.shown.isEmpty());
    delete help;
}

TEST(PieceoptTest, RecordsThatCannotBeOpenedAreToldInChineseWithTheStatementInTheLog)
{
    // The piece records are gone (dropped by another program): applying an opening mode shows one
    // box in the clerk's words; the statement and the database's words go to Error.Log only.
    Options o;
    o.form.show();
    // The table is dropped after the dialog is shown, so only the apply meets the missing table.
    o.host.exec(QStringLiteral("drop table f_jijm"));
    // Clicks six pixels in from the left at half height, where the radio indicator sits, to select
    // item 2 with a real mouse click.
    QTest::mouseClick(o.form.RadioGroup0->button(2), Qt::LeftButton, {}, QPoint(6, o.form.RadioGroup0->button(2)->height() / 2));
    o.host.prompt.shown.clear();
    QTest::mouseClick(o.form.BitBtn1, Qt::LeftButton);
    ASSERT_EQ(o.host.prompt.shown.size(), 1) << o.host.prompt.texts().join(QLatin1Char('|')).toStdString();
    const QString text = o.host.prompt.shown.first().text;
    EXPECT_EQ(o.host.prompt.shown.first().kind, wage::PromptKind::Error);
    EXPECT_TRUE(text.contains(QStringLiteral("数据表“f_jijm”不存在"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("select"), Qt::CaseInsensitive)) << text.toStdString();
    // Error.Log is written in the local text encoding, so it is decoded before searching for the
    // statement.
    EXPECT_TRUE(wage::decodeLocalText(o.host.dir.read(QStringLiteral("Error.Log"))).contains(QStringLiteral("select * from f_jijm")));
    EXPECT_EQ(o.host.setting(QStringLiteral("jijmopen_mode")), -1) << "nothing stored";
}
