// The condition builder: predicates in both dialects run against a real database.
#include "core/prompt.h"
#include "kit/sqlroutines.h"
#include "kit/tchoice.h"
#include "kitdb.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kittest;

namespace {

// One condition as typed into the builder: field caption, operator, value and the connective
// joining it to the rows before; an empty logic marks a first row.
struct Row { const char *caption; const char *op; const char *value; const char *logic; };
// A list of conditions and the dj_no values, in ascending order, that the combined predicate must
// select from f_jijm.
struct Case { std::vector<Row> rows; QStringList ids; };

// Runs the builder's current predicate against f_jijm and returns the matching dj_no values
// sorted; an empty predicate adds no where clause, so with no conditions all four rows come back.
QStringList run(KitDb &db, Tchoice &choice)
{
    const QString where = choice.getcurtj();
    return GetSqlList("select dj_no from f_jijm" + (where.isEmpty() ? QString() : " where " + where) + " order by dj_no",
                      db.conn());
}

} // namespace

class TchoiceDialects : public ::testing::TestWithParam<wage::Dialect> {};

TEST_P(TchoiceDialects, PredicatesSelectTheExpectedRows)
{
    KitDb db(GetParam());
    Tchoice choice;
    // Binds the builder to f_jijm so captions resolve to that table's fields; the same builder is
    // reused for every case below.
    choice.setchoi("f_jijm", db.conn());
    // Each expected list is checked in both dialects, including the quote in O'Neil, a value with
    // an inner space, and a date written with slashes and no leading zero.
    const std::vector<Case> cases = {
        {{}, {"1", "2", "3", "4"}},
        {{{"工序编号", "等于", "G01", ""}}, {"1", "3"}},
        {{{"工序编号", "不等于", "G01", ""}}, {"2", "4"}},
        {{{"单价", "大于", "1.5", ""}}, {"2", "4"}},
        {{{"单价", "大于等于", "2", ""}}, {"2", "4"}},
        {{{"产量", "小于", "40", ""}}, {"2", "4"}},
        {{{"产量", "小于等于", "40", ""}}, {"2", "3", "4"}},
        {{{"工序名称", "包含", "包装", ""}}, {"2", "4"}},
        {{{"工序名称", "不包含", "包装", ""}}, {"1", "3"}},
        {{{"工序名称", "开头是", "包装 大", ""}}, {"4"}},
        {{{"工序名称", "结尾是", "剪", ""}}, {"1", "3"}},
        {{{"员工姓名", "等于", "O'Neil", ""}}, {"3"}},
        {{{"员工姓名", "包含", "'", ""}}, {"3"}},
        {{{"审核", "为空", "", ""}}, {"1", "2", "4"}},
        {{{"审核", "不为空", "", ""}}, {"3"}},
        {{{"日期", "等于", "2026-12-02", ""}}, {"2", "3"}},
        {{{"日期", "大于", "2026-12-02", ""}}, {"4"}},
        {{{"日期", "小于等于", "2026/12/2", ""}}, {"1", "2", "3"}},
        {{{"日期", "不等于", "2026-12-02", ""}}, {"1", "4"}},
        {{{"工序编号", "等于", "G01", ""}, {"员工编号", "等于", "A01", "并且"}}, {"1"}},
        {{{"工序编号", "等于", "G02", ""}, {"员工编号", "等于", "A03", "或者"}}, {"2", "3"}},
        // and binds tighter than or
        {{{"工序编号", "等于", "G02", ""}, {"员工编号", "等于", "A01", "或者"}, {"单价", "大于", "3", "并且"}},
         {"2", "4"}},
    };
    for (const Case &c : cases) {
        // Clearing first keeps each case independent of the conditions left by the previous one.
        choice.clearConditions();
        // An empty logic is replaced by 并且, so every call passes a connective; the assertion stops
        // the test at the first refused row and names its caption.
        for (const Row &r : c.rows)
            ASSERT_TRUE(choice.addCondition(r.caption, r.op, r.value, *r.logic ? r.logic : "并且")) << r.caption;
        // The failure message prints the generated predicate, so a wrong result can be traced to
        // its SQL.
        EXPECT_EQ(run(db, choice), c.ids) << choice.getcurtj().toStdString();
        // The predicate stays one unit when a caller adds its own.
        if (!c.rows.empty()) {
            // Appending and 1=0 must empty the result: if the predicate were not wrapped as a
            // whole, a or b and 1=0 would parse as a or (b and 1=0) and still return the rows
            // matching a. It is checked only when rows exist, since an empty predicate would leave
            // a bare where.
            const QString sql = "select count(*) from f_jijm where " + choice.getcurtj() + " and 1=0";
            EXPECT_EQ(GetSqlFloat(sql, db.conn()), 0) << sql.toStdString();
        }
    }
}

// Every case above runs once against an Access database and once against an MS SQL one.
INSTANTIATE_TEST_SUITE_P(Both, TchoiceDialects, ::testing::Values(wage::Dialect::Access, wage::Dialect::MsSql));

TEST(Tchoice, DialectDecidesTheDateLiteralAndTextReadsInChinese)
{
    KitDb access(wage::Dialect::Access);
    Tchoice a;
    a.setchoi("f_jijm", access.conn());
    // The date caption maps to column riqi, and Access puts the date between # signs.
    ASSERT_TRUE(a.addCondition("日期", "大于等于", "2026-12-01"));
    EXPECT_EQ(a.getcurtj(), "((riqi>=#2026-12-01#))");

    KitDb mssql(wage::Dialect::MsSql);
    Tchoice m;
    m.setchoi("f_jijm", mssql.conn());
    ASSERT_TRUE(m.addCondition("日期", "大于等于", "2026-12-01"));
    ASSERT_TRUE(m.addCondition("工序名称", "包含", "包装", "或者"));
    // In MS SQL the same date is a quoted string; each condition keeps its own parentheses, the
    // connective becomes or, and the whole predicate is wrapped once more.
    EXPECT_EQ(m.getcurtj(), "((riqi>='2026-12-01') or (ip_gsxu like '%包装%'))");
    // description gives one line per condition, prefixed by its connective except for the first;
    // descriptionText joins the same lines with a carriage return.
    EXPECT_EQ(m.description(), (QStringList{"日期 大于等于 2026-12-01", "或者 工序名称 包含 包装"}));
    EXPECT_EQ(m.descriptionText(), "日期 大于等于 2026-12-01\r或者 工序名称 包含 包装");

    // Calling setchoi again drops the conditions already added, so the predicate is empty
    // afterwards.
    m.setchoi("f_jijm", mssql.conn());
    EXPECT_EQ(m.getcurtj(), "");
    // Hidden registry fields are not offered.
    QStringList captions;
    // fields() lists only the captions offered for choice: 单号 is kept back while 工序编号 is offered.
    for (const auto &f : m.fields())
        captions << f.caption;
    EXPECT_FALSE(captions.contains("单号"));
    EXPECT_TRUE(captions.contains("工序编号"));
}

// The description reads with the grouping the predicate has: 并且 binds tighter than 或者.
TEST(Tchoice, DescriptionBracketsWhatAndHoldsTogether)
{
    KitDb db;
    struct Row { const char *logic; const char *caption; const char *op; const char *value; };
    // Each case gives its rows in order, the expected description lines and the dj_no values
    // selected. With 并且 binding first, G02 或者 单价>1.5 并且 A01 groups the last two rows, so the
    // bracket opens on the second line and closes on the third; where all connectives are the
    // same, no bracket appears.
    struct Case { QList<Row> rows; QStringList lines; QStringList djNos; } cases[] = {
        {{{"", "工序编号", "等于", "G02"}, {"或者", "单价", "大于", "1.5"}, {"并且", "员工编号", "等于", "A01"}},
         {"工序编号 等于 G02", "或者 (单价 大于 1.5", "并且 员工编号 等于 A01)"}, {"2", "4"}},
        {{{"", "工序编号", "等于", "G01"}, {"并且", "员工编号", "等于", "A01"}, {"或者", "单价", "大于", "3"}},
         {"(工序编号 等于 G01", "并且 员工编号 等于 A01)", "或者 单价 大于 3"}, {"1", "4"}},
        {{{"", "工序编号", "等于", "G01"}, {"并且", "员工编号", "等于", "A01"}},
         {"工序编号 等于 G01", "并且 员工编号 等于 A01"}, {"1"}},
        {{{"", "工序编号", "等于", "G02"}, {"或者", "工序编号", "等于", "G03"}},
         {"工序编号 等于 G02", "或者 工序编号 等于 G03"}, {"2", "4"}},
    };
    for (const Case &c : cases) {
        // A fresh builder per case, so no condition carries over.
        Tchoice choice;
        choice.setchoi("f_jijm", db.conn());
        for (const Row &r : c.rows)
            ASSERT_TRUE(choice.addCondition(r.caption, r.op, r.value, r.logic));
        EXPECT_EQ(choice.description(), c.lines);
        // The query has no guard for an empty predicate because every case adds at least two rows.
        EXPECT_EQ(GetSqlList("select dj_no from f_jijm where " + choice.getcurtj() + " order by dj_no", db.conn()), c.djNos)
            << choice.getcurtj().toStdString();
    }
}

TEST(Tchoice, RefusesValuesThatDoNotFitTheField)
{
    KitDb db;
    Tchoice choice;
    choice.setchoi("f_jijm", db.conn());
    // One refusal each: text for a number field, an empty value, a date in a form that is not
    // accepted, a value of only a space, an unknown caption and an unknown operator.
    struct Bad { const char *caption; const char *op; const char *value; } bad[] = {
        {"单价", "大于", "abc"}, {"单价", "等于", ""}, {"日期", "等于", "12月1日"}, {"工序名称", "包含", " "},
        {"没有的字段", "等于", "1"}, {"工序编号", "像", "1"},
    };
    for (const Bad &b : bad) {
        // Collects prompts instead of showing them, so each refusal must show exactly one message
        // and the test never blocks on a dialog.
        wage::ScopedScriptedPrompt prompt;
        EXPECT_FALSE(choice.addCondition(b.caption, b.op, b.value)) << b.caption << b.value;
        EXPECT_EQ(prompt.shown.size(), 1);
    }
    // No refused call may leave a condition behind.
    EXPECT_EQ(choice.conditionCount(), 0);
    EXPECT_EQ(choice.getcurtj(), "");
}

TEST(Tchoice, BuiltThroughItsControlsAndPictured)
{
    KitDb db;
    Tchoice choice;
    choice.setchoi("f_jijm", db.conn());
    // The controls are looked up by object name, so renaming any of them breaks this test.
    auto *field = choice.findChild<QComboBox *>("ComboBox_Field");
    auto *op = choice.findChild<QComboBox *>("ComboBox_Op");
    auto *logic = choice.findChild<QComboBox *>("ComboBox_Logic");
    auto *value = choice.findChild<QLineEdit *>("Edit_Value");
    auto *add = choice.findChild<QPushButton *>("btn_Add");
    ASSERT_TRUE(field && op && logic && value && add);
    field->setCurrentText("工序名称");
    op->setCurrentText("包含");
    value->setText("包装");
    add->click();
    // The connective is read from its combo when the add button is clicked, so it is set before
    // the second row is added.
    logic->setCurrentText("并且");
    field->setCurrentText("单价");
    op->setCurrentText("大于");
    value->setText("2");
    add->click();
    // So far 工序名称 包含 包装 并且 单价 大于 2, which leaves only row 4.
    EXPECT_EQ(run(db, choice), QStringList{"4"});
    logic->setCurrentText("或者");
    field->setCurrentText("工序编号");
    op->setCurrentText("等于");
    value->setText("G01");
    add->click();
    // Adding 或者 G01 keeps the 并且 pair grouped: rows 1 and 3 match G01, and row 4 matches the pair.
    EXPECT_EQ(run(db, choice), (QStringList{"1", "3", "4"}));
    auto *list = choice.findChild<QListWidget *>("ListBox_Condition");
    ASSERT_EQ(list->count(), 3);
    // The first list line opens the bracket around the 并且 pair, matching description().
    EXPECT_EQ(list->item(0)->text(), "(工序名称 包含 包装");
    EXPECT_EQ(list->item(2)->text(), "或者 工序编号 等于 G01");

    // The widget gets a fixed size before the picture is taken; mkpath creates the shots directory
    // before grab() saves into it.
    choice.resize(460, 240);
    choice.show();
    QDir().mkpath(WAGE_KIT_SHOTS_DIR);
    EXPECT_TRUE(choice.grab().save(QStringLiteral(WAGE_KIT_SHOTS_DIR) + "/tchoice.png"));
}
