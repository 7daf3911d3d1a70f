// The adjustment runs as a clerk starts them with the mouse: the base price and the records as
// one unit, amounts that follow the prices, formulas that cannot be computed, the count of the
// statement execution. Every figure is read back from the database.
#include "pricefixture.h"
#include "pricehand.h"

#include "core/strutil.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/gridmodel.h"
#include "kit/sqlroutines.h"

#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTabWidget>

using namespace pricetest;

namespace {

struct Record {
    double price;
    double amount;
    bool operator==(const Record &o) const { return qFuzzyCompare(price + 1, o.price + 1) && qFuzzyCompare(amount + 1, o.amount + 1); }
};

std::ostream &operator<<(std::ostream &out, const Record &r)
{
    return out << "(" << r.price << ", " << r.amount << ")";
}

// Price and amount of the piece records 1..7 as stored (0, 0 for a record that is gone).
QList<Record> records(PriceDb &db)
{
    QList<Record> out;
    for (int i = 1; i <= 7; ++i)
        out << Record{db.price(i), GetSqlFloat(QStringLiteral("select jjje from f_jijm where dj_no=%1").arg(i), db.conn())};
    return out;
}

// The fixture's records: quantities 10, 20, 30, 10, 10, 10, 10 at 1, 1, 1, 2, 3, (none), 1.
const QList<Record> kUnchanged = {{1, 10}, {1, 20}, {1, 30}, {2, 20}, {3, 30}, {0, 0}, {1, 10}};

double basePrice(PriceDb &db, const QString &process)
{
    return GetSqlFloat(QStringLiteral("select ip_djjw from f_ipgx where gsxu_no='%1'").arg(wage::sqlQuote(process)), db.conn());
}

// The boxes a run showed, questions left out.
QVector<wage::PromptRecord> boxes(const wage::ScriptedPrompt &prompt)
{
    QVector<wage::PromptRecord> out;
    for (const wage::PromptRecord &r : prompt.shown)
        if (r.kind != wage::PromptKind::Question)
            out << r;
    return out;
}

void sheetLine(PriceDb &db, const QString &process, double price, const QString &state = QStringLiteral("有效"))
{
    if (!TableExists(QStringLiteral("F_PriceAdjust"), db.conn())) {
        PriceWindow first(db);   // makes and registers the sheet table
    }
    db.exec(QStringLiteral("insert into F_PriceAdjust (ip_no,gsxu_no,ip_gsxu,ip_djjw,Active_state) values ('P1','%1','x',%2,'%3')")
                .arg(wage::sqlQuote(process))
                .arg(price)
                .arg(state));
}

// Another workstation deletes a record while this one shows it.
void deletedElsewhere(PriceDb &db, int djNo)
{
    db.exec(QStringLiteral("delete from f_jijm where dj_no=%1").arg(djNo));
}

} // namespace

// With 基础资料同步调整 the base price and the records are one unit: a run that fails part-way
// leaves both as they were and says so; without it, the records taken so far stay, each with
// its amount.
TEST_F(PriceTest, BaseDataAndRecordsChangeTogether)
{
    struct Case {
        const char *name;
        bool sync;
        int deleted;                  // a record another workstation deletes meanwhile
        QList<Record> after;
        double base;
        QList<const char *> said;     // in the one box the run shows
    } cases[] = {
        {"sync", true, 0, {{1.5, 15}, {1, 20}, {1.5, 45}, {2, 20}, {3, 30}, {0, 0}, {1, 10}}, 1.5, {"价格调整完毕！\r已调整为：1.5"}},
        {"sync, record deleted", true, 3, {{1, 10}, {1, 20}, {0, 0}, {2, 20}, {3, 30}, {0, 0}, {1, 10}}, 1,
         {"价格调整没有完成：找不到要更新的记录", "没有调整任何记录。工序G01的基础资料单价也没有改变。", "请稍后重新查询"}},
        {"record deleted", false, 3, {{1.5, 15}, {1, 20}, {0, 0}, {2, 20}, {3, 30}, {0, 0}, {1, 10}}, 1,
         {"价格调整没有完成：找不到要更新的记录", "已调整1条记录（单价和金额一起保存），其余记录保持原价。"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PriceDb db;
        PriceWindow w(db);
        prompt.shown.clear();
        queryByHand(w);
        if (c.deleted)
            QObject::connect(w.form->ComboBox2, &QComboBox::currentIndexChanged, w.form.get(),
                             [&db, &c] { deletedElsewhere(db, c.deleted); }, Qt::SingleShotConnection);
        singleRunByHand(w, "G01", "1.5", c.sync);
        EXPECT_EQ(records(db), c.after);
        EXPECT_DOUBLE_EQ(basePrice(db, "G01"), c.base);
        const auto shown = boxes(prompt);
        ASSERT_EQ(shown.size(), 1) << prompt.texts().join("|").toStdString();
        for (const char *part : c.said)
            EXPECT_TRUE(shown.first().text.contains(QString::fromUtf8(part))) << shown.first().text.toStdString();
        if (c.deleted) {
            EXPECT_EQ(shown.first().kind, wage::PromptKind::Error);
            EXPECT_FALSE(shown.first().text.contains("update", Qt::CaseInsensitive));
            EXPECT_TRUE(errorLog().contains("UPDATE", Qt::CaseInsensitive)) << errorLog().toStdString();
            saveBoxShot(shown.first(), QStringLiteral("priceadj_%1.png").arg(c.sync ? "sync_failed" : "partly_done"));
        }
        // The host's records show what the database holds, amounts included.
        for (int row = 0; row < w.host()->recordCount(); ++row) {
            const int dj = w.host()->value(row, w.host()->fieldIndex("dj_no")).toInt();
            if (dj == 3)
                continue;
            EXPECT_DOUBLE_EQ(w.host()->value(row, w.host()->fieldIndex("jjje")).toDouble(), records(db).at(dj - 1).amount);
        }
        EXPECT_FALSE(db.conn()->inTransaction());
    }
}

// Every run that re-prices records leaves each of them with the amount its registry formula
// gives; records it does not touch keep theirs. The grid shows the stored amounts.
TEST_F(PriceTest, AmountsFollowTheNewPrices)
{
    struct Case {
        const char *run;
        wage::Dialect dialect;
        QList<Record> after;
    } cases[] = {
        {"single", wage::Dialect::MsSql, {{2.5, 25}, {1, 20}, {2.5, 75}, {2, 20}, {3, 30}, {0, 0}, {1, 10}}},
        {"single", wage::Dialect::Access, {{2.5, 25}, {1, 20}, {2.5, 75}, {2, 20}, {3, 30}, {0, 0}, {1, 10}}},
        {"ticked", wage::Dialect::MsSql, {{1, 10}, {1, 20}, {2.5, 75}, {2, 20}, {3, 30}, {0, 0}, {1, 10}}},
        {"lines", wage::Dialect::MsSql, {{1.8, 18}, {1, 20}, {1.8, 54}, {2, 20}, {3, 30}, {0, 0}, {1.2, 12}}},
        {"global", wage::Dialect::MsSql, {{2, 20}, {1, 20}, {2, 60}, {4, 40}, {6, 60}, {0, 0}, {2, 20}}},
    };
    for (const Case &c : cases) {
        const std::string run = c.run;
        SCOPED_TRACE(run + (c.dialect == wage::Dialect::Access ? " ACCESS" : ""));
        PriceDb db(c.dialect);
        sheetLine(db, "G01", 1.8);
        sheetLine(db, "G'9", 1.2);
        PriceWindow w(db);
        prompt.shown.clear();
        if (run == "single")
            singleRunByHand(w, "G01", "2.5", false);
        else if (run == "ticked")
            singleRunByHand(w, "G01", "2.5", false, {"3"});
        else if (run == "lines")
            sheetRunByHand(w, false);
        else
            globalRunByHand(w, "*", "2");
        EXPECT_EQ(records(db), c.after) << prompt.texts().join("|").toStdString();
        // What the grid shows is what the database holds.
        wage::DataGrid *grid = run == "global" ? w.form->TemDBGridEh : w.form->DBGrid2;
        const int amountColumn = grid->columnOfField("jjje");
        ASSERT_GE(amountColumn, 0);
        for (int row = 0; row < grid->dataset()->recordCount(); ++row) {
            const int dj = grid->dataset()->value(row, grid->dataset()->fieldIndex("dj_no")).toInt();
            const QModelIndex cell = grid->view()->model()->index(row, grid->gridModel()->viewColumn(amountColumn));
            EXPECT_DOUBLE_EQ(cell.data().toString().toDouble(), c.after.at(dj - 1).amount) << "record " << dj;
        }
        for (const auto &box : boxes(prompt))
            EXPECT_NE(box.kind, wage::PromptKind::Error) << box.text.toStdString();
        if (run == "single" && c.dialect == wage::Dialect::MsSql) {
            grid->view()->scrollTo(grid->view()->model()->index(0, grid->gridModel()->viewColumn(amountColumn)));
            saveShot(w.form.get(), QStringLiteral("priceadj_amounts.png"));
        }
    }
}

// A registry formula the database cannot compute (malformed, 10,000 characters, too deep, or
// one that divides by a new price of 0) stops every run before anything changes: prices,
// amounts, the base price and the sheet's states stay; one box names the formula and why.
TEST_F(PriceTest, UncomputableFormulaChangesNothing)
{
    QString flat = QStringLiteral("数量*单价");
    while (flat.size() < 10000)
        flat += QStringLiteral("+数量*单价");
    const QString deep = QString(2500, QLatin1Char('(')) + QStringLiteral("数量*单价") + QString(2500, QLatin1Char(')'));
    struct Formula {
        QString text;
        const char *price;   // the new price of every run
        const char *reason;
    } formulas[] = {
        {QStringLiteral("数量**单价)"), "1.5", "公式有语法错误"},
        {flat, "1.5", "公式太长或括号嵌套太深"},
        {deep, "1.5", "公式太长或括号嵌套太深"},
        {QStringLiteral("数量/单价"), "0", "计算时除数为0"},
    };
    const char *runs[] = {"single", "lines", "statement", "global"};
    for (const Formula &f : formulas) {
        for (const char *run : runs) {
            SCOPED_TRACE(f.text.left(20).toStdString() + " " + run);
            PriceDb db;
            db.exec(QStringLiteral("update f_system set Field_jsgs='%1' where table_name='f_jijm' and field_name='jjje'")
                        .arg(wage::sqlQuote(f.text)));
            sheetLine(db, "G01", QString::fromLatin1(f.price).toDouble());
            sheetLine(db, "G'9", QString::fromLatin1(f.price).toDouble());
            PriceWindow w(db);
            prompt.shown.clear();
            const std::string r = run;
            if (r == "single")
                singleRunByHand(w, "G01", f.price, true);
            else if (r == "lines")
                sheetRunByHand(w, false);
            else if (r == "statement")
                sheetRunByHand(w, true);
            else
                globalRunByHand(w, "*", f.price);
            EXPECT_EQ(records(db), kUnchanged);
            EXPECT_DOUBLE_EQ(basePrice(db, "G01"), 1.0);
            EXPECT_EQ(db.count("select count(*) from F_PriceAdjust where Active_state='有效'"), 2);
            const auto shown = boxes(prompt);
            ASSERT_EQ(shown.size(), 1) << prompt.texts().join("|").toStdString();
            EXPECT_EQ(shown.first().kind, wage::PromptKind::Error);
            EXPECT_TRUE(shown.first().text.contains("“金额”的计算公式无法计算")) << shown.first().text.toStdString();
            if (f.reason)
                EXPECT_TRUE(shown.first().text.contains(QString::fromUtf8(f.reason))) << shown.first().text.toStdString();
            EXPECT_TRUE(shown.first().text.contains("原因：")) << shown.first().text.toStdString();
            EXPECT_TRUE(shown.first().text.contains("没有")) << shown.first().text.toStdString();
            EXPECT_LT(shown.first().text.size(), 400);
            EXPECT_TRUE(errorLog().contains(f.text.left(200))) << errorLog().left(500).toStdString();
            EXPECT_FALSE(db.conn()->inTransaction());
            if (r == "statement" && f.text.startsWith(QStringLiteral("数量**")))
                saveBoxShot(shown.first(), QStringLiteral("priceadj_formula.png"));
        }
    }
}

// "调价完成，更新记录：N 条" counts what this run changed, not every record stamped today.
TEST_F(PriceTest, StatementCountsItsOwnRecords)
{
    PriceDb db;
    sheetLine(db, "G01", 1.8);
    sheetLine(db, "G02", 2.5);
    sheetLine(db, "G03", 3.5);
    PriceWindow w(db);
    prompt.shown.clear();
    sheetRunByHand(w, true);
    EXPECT_TRUE(prompt.saw("调价完成，更新记录：5 条 \r\r  退出本模块后数据刷新。")) << prompt.texts().join("|").toStdString();
    EXPECT_EQ(records(db), (QList<Record>{{1.8, 18}, {1.8, 36}, {1.8, 54}, {2.5, 25}, {3.5, 35}, {0, 0}, {1, 10}}));
    // A second run today over one record: one, although five are stamped today.
    prompt.shown.clear();
    addCondition(w.form.get(), "单据号", "等于", "5");
    db.exec("update F_PriceAdjust set ip_djjw=4 where gsxu_no='G03'");
    sheetRunByHand(w, true);
    EXPECT_EQ(db.count("select count(*) from f_jijm where TJ_RiQi = CAST(GETDATE() AS DATE)"), 5);
    EXPECT_TRUE(prompt.saw("调价完成，更新记录：1 条 \r\r  退出本模块后数据刷新。")) << prompt.texts().join("|").toStdString();
    EXPECT_DOUBLE_EQ(records(db).at(4).amount, 40.0);
    saveBoxShot(boxes(prompt).last(), QStringLiteral("priceadj_count.png"));
}
