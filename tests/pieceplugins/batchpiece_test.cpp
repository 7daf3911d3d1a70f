// The batch entry window inside the host's f_juar module, with the built Alert.dll computing
// the registry formulas and answering the record limit.
#include "wagehostfixture.h"

#include "batchpiece/tplxzform.h"
#include "kit/datagrid.h"
#include "moduleform.h"
#include "batchpiece/workersearch.h"

#include "core/textcodec.h"
#include "db/dataset.h"
#include "kit/tmsnpopup.h"
#include "kit/tradiogroup.h"

#include <QHeaderView>
#include <QSet>
#include <QTableView>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QDir>
#include <QMessageBox>
#include <QTest>

using namespace wagetest;
using batchpiece::findWorker;
using batchpiece::nameInitials;
using batchpiece::WorkerItem;

// Initials come from the first-level table: characters outside it map to a space, letters and
// digits are kept as they are, and an empty name gives an empty string.
TEST(BatchpieceTest, InitialsFollowTheLevelOneTable)
{
    const struct {
        const char *name, *initials;
    } cases[] = {
        {"张三", "ZS"}, {"阿明", "AM"}, {"李a四", "LaS"}, {"吕1", "L1"},
        {"啊座", "AZ"},   // first and last character of the table
        {"赵赟", "Z "},   // a level-2 character has no initial
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nameInitials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
}

// Each text is split into number and name at the comma; 011 has the same initials as 003, and the
// fifth worker's number is itself "ZS".
TEST(BatchpieceTest, QuickSearchComparesWholeNumbersNamesAndInitials)
{
    QList<WorkerItem> items;
    for (const char *text : {"001,李四", "002,王五", "003,张三", "011,张山", "ZS,赵赟"})
        items << batchpiece::workerItem(QString::fromUtf8(text));
    // Only whole values match, a number, a name or the initials ignoring case, and the first match
    // in list order wins; "zs" finds 003 at row 2, not 011 at row 3, "ZS" matches number ZS at row
    // 4 before any initials, and "Z " matches the initials of 005; a prefix such as "00" or "张",
    // or an empty text, gives -1.
    const struct {
        const char *text;
        int row;
    } cases[] = {
        {"003", 2}, {"张三", 2}, {"zs", 2}, {"ZS", 4},   // a number matches before initials
        {"ls", 0},  {"Z ", 4},   {"00", -1}, {"张", -1}, {"03", -1}, {"王", -1}, {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(findWorker(items, QString::fromUtf8(c.text)), c.row) << c.text;
}

namespace {

// The fixture builds a host with the alert plugin, five workers and one template record in f_juar,
// requeries the module's master dataset so it holds the template, and only then attaches the batch
// form and fills its worker list.
struct Batch {
    Batch()
    {
        host.installAlert();
        for (const char *w : {"('003','张三','一车间')", "('001','李四','一车间')", "('002','王五','二车间')",
                              "('004','阿明','二车间')", "('005','赵赟','二车间')"})
            host.exec(QStringLiteral("insert into f_rfyr (ry_no,ry_name,dept_name) values ") + QString::fromUtf8(w));
        // The template; its amount is deliberately wrong so that the computed one shows.
        host.exec(QStringLiteral("insert into f_juar (riqi,ry_no,ry_name,dept_name,ip_no,ip_name,ip_gvge,gsxu_no,ip_gsxu,ip_djjw,"
                                 "ip_uuld,jjje,bz) values ('2026-03-02','001','李四','一车间','A01','纸箱','大号','G1','开槽',"
                                 "0.5,100,999,'夜班')"));
        records()->requery();
        host.attach(&form, QStringLiteral("f_juar"));
        form.FillWorkers();
    }
    wage::Dataset *records() { return host.module(QStringLiteral("f_juar"))->master; }
    // This counts rows in the database itself, apart from what the module's dataset holds.
    int count() const { return host.scalar(QStringLiteral("select count(*) from f_juar")).toInt(); }
    // The check state is set directly, matching list rows to `workers()` by index, so this relies
    // on both being in the same order.
    void tick(const QStringList &numbers)
    {
        for (int i = 0; i < form.CheckListBox1->count(); ++i)
            if (numbers.contains(form.workers().at(i).number))
                form.CheckListBox1->item(i)->setCheckState(Qt::Checked);
    }
    // As the clerk ticks: click the worker, then Space.
    void tickByKeys(const QStringList &numbers)
    {
        QListWidget *list = form.CheckListBox1;
        for (int i = 0; i < list->count(); ++i) {
            if (!numbers.contains(form.workers().at(i).number))
                continue;
            // The item is scrolled into view so its rect is valid; the click near its right edge
            // makes it current without touching the check box, and Space then ticks it.
            list->scrollToItem(list->item(i));
            const QRect r = list->visualItemRect(list->item(i));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 10, r.center().y()));
            QTest::keyClick(list, Qt::Key_Space);
            EXPECT_EQ(list->item(i)->checkState(), Qt::Checked) << list->item(i)->text().toStdString();
        }
    }
    // Error.Log is read as bytes and decoded from the local text encoding before it is searched.
    QString errorLog() const { return wage::decodeLocalText(host.dir.read(QStringLiteral("Error.Log"))); }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < form.CheckListBox1->count(); ++i)
            out << form.CheckListBox1->item(i)->text();
        return out;
    }
    int tickedCount() const
    {
        int n = 0;
        for (int i = 0; i < form.CheckListBox1->count(); ++i)
            n += form.CheckListBox1->item(i)->checkState() == Qt::Checked ? 1 : 0;
        return n;
    }

    WageHost host;
    TPlxzForm form;
};

} // namespace

TEST(BatchpieceTest, WorkerListIsInPinyinOrderOfTheNames)
{
    Batch b;
    // The default order is by the pinyin of the names, so 阿明 comes first and 张 (zhang) comes
    // before 赵 (zhao).
    EXPECT_EQ(b.listed().join(QLatin1Char('|')).toStdString(), "004,阿明|001,李四|002,王五|003,张三|005,赵赟");
}

TEST(BatchpieceTest, SortChangeDropsTicksAndSearchMovesTheCurrentItem)
{
    Batch b;
    b.tick({QStringLiteral("002"), QStringLiteral("003")});
    // Item 0 of RadioGroup2 orders the list by number, 001 to 005, and the re-sort clears both
    // ticks.
    b.form.RadioGroup2->setItemIndex(0);
    EXPECT_EQ(b.listed().first(), QStringLiteral("001,李四"));
    EXPECT_EQ(b.listed().last(), QStringLiteral("005,赵赟"));
    EXPECT_EQ(b.tickedCount(), 0);

    // The selection bar: all, none, inverse.
    b.tick({QStringLiteral("002")});
    // The header sections are inverse, all and none, numbered 2, 0 and 1: inverting 1 of 5 ticks
    // gives 4, all gives 5, none gives 0.
    emit b.form.HeaderControl2->sectionClicked(2);
    EXPECT_EQ(b.tickedCount(), 4);
    emit b.form.HeaderControl2->sectionClicked(0);
    EXPECT_EQ(b.tickedCount(), 5);
    emit b.form.HeaderControl2->sectionClicked(1);
    EXPECT_EQ(b.tickedCount(), 0);

    // Quick search moves the current item without ticking it.
    b.form.Edit1->setText(QStringLiteral("zs"));
    EXPECT_EQ(b.form.CheckListBox1->currentItem()->text(), QStringLiteral("003,张三"));
    b.form.Edit1->setText(QStringLiteral("00"));
    EXPECT_EQ(b.form.CheckListBox1->currentItem()->text(), QStringLiteral("003,张三"));
    EXPECT_EQ(b.tickedCount(), 0);
}

TEST(BatchpieceTest, BatchAddsOneComputedRecordPerTickedWorker)
{
    Batch b;
    // The host's module is on screen while the batch runs, as the clerk has it.
    host::TModuleForm *module = b.host.module(QStringLiteral("f_juar"));
    // The host's module is shown, so the batch's new rows must reach a grid on screen and not only
    // the dataset.
    module->resize(1000, 520);
    module->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(module));
    // The template's dj_no is read from the current record, the one the batch copies.
    const int templateNo = b.records()->value(QStringLiteral("dj_no")).toInt();
    b.tick({QStringLiteral("002"), QStringLiteral("004")});
    b.form.SpeedButton1->click();

    // The only prompt is the confirmation question, naming the template's date and worker; on
    // success the completion notice goes to the popup, not to a box.
    ASSERT_EQ(b.host.prompt.shown.size(), 1) << b.host.prompt.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(b.host.prompt.shown.first().kind, wage::PromptKind::Question);
    EXPECT_EQ(b.host.prompt.shown.first().text, QStringLiteral("确定以2026-03-02 \"李四\" 的\r计件产量为依据连续新增吗?"));
    EXPECT_EQ(b.form.MSNPopUp1->Text, QStringLiteral(" 批量更新完成。"));
    EXPECT_EQ(b.form.MSNPopUp1->Title, QStringLiteral("提示："));

    // The template's own number is left out, so exactly the added records are read, ordered by
    // worker number.
    const wage::QueryResult r = b.host.db()->query(QStringLiteral(
        "select dj_no,ry_no,ry_name,dept_name,riqi,ip_no,ip_name,gsxu_no,ip_uuld,ip_djjw,jjje,bz from f_juar "
        "where dj_no<>") + QString::number(templateNo) + QStringLiteral(" order by ry_no"));
    ASSERT_EQ(r.rows.size(), 2);
    const struct {
        const char *no, *name, *dept;
    } expected[] = {{"002", "王五", "二车间"}, {"004", "阿明", "二车间"}};
    // The set starts with the template's number; three distinct numbers after the two inserts show
    // each new record got its own dj_no from the table.
    QSet<int> numbers{templateNo};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.value(i, QStringLiteral("ry_no")).toString(), QString::fromUtf8(expected[i].no));
        EXPECT_EQ(r.value(i, QStringLiteral("ry_name")).toString(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(r.value(i, QStringLiteral("dept_name")).toString(), QString::fromUtf8(expected[i].dept));
        EXPECT_TRUE(r.value(i, QStringLiteral("riqi")).toString().startsWith(QStringLiteral("2026-03-02")));
        EXPECT_EQ(r.value(i, QStringLiteral("ip_name")).toString(), QStringLiteral("纸箱"));
        EXPECT_EQ(r.value(i, QStringLiteral("gsxu_no")).toString(), QStringLiteral("G1"));
        EXPECT_DOUBLE_EQ(r.value(i, QStringLiteral("ip_uuld")).toDouble(), 100);
        // The amount is worked out again for each record, 100 × 0.5 = 50, replacing the template's
        // 999.
        EXPECT_DOUBLE_EQ(r.value(i, QStringLiteral("jjje")).toDouble(), 50) << "数量*单价 computed by Alert.dll";
        EXPECT_EQ(r.value(i, QStringLiteral("bz")).toString(), QStringLiteral("夜班"));
        numbers.insert(r.value(i, QStringLiteral("dj_no")).toInt());
    }
    EXPECT_EQ(numbers.size(), 3) << "dj_no is the table's own, never the template's";
    EXPECT_EQ(b.records()->recordCount(), 3) << "the host's grid shows the new records";
    // The host's new records carry what the database gave them: their own numbers.
    QSet<int> shown;
    // The dataset is walked from first to eof, and the dj_no values shown in the host must be the
    // ones the database assigned.
    for (b.records()->first(); !b.records()->eof(); b.records()->next())
        shown.insert(b.records()->value(QStringLiteral("dj_no")).toInt());
    EXPECT_EQ(shown, numbers);
    EXPECT_EQ(b.form.CheckListBox1->currentRow(), b.form.CheckListBox1->count() - 1) << "the progress went to the end";

    // The grid on screen took the new rows (told as rows added after the batch, not a reset).
    QCoreApplication::processEvents();
    const QAbstractItemModel *grid = module->DBGridEh1->view()->model();
    ASSERT_EQ(grid->rowCount(), 3);
    QStringList names;
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int col = 0; col < grid->columnCount(); ++col) {
            const QString text = grid->index(row, col).data().toString();
            if (text == QStringLiteral("王五") || text == QStringLiteral("阿明") || text == QStringLiteral("李四"))
                names.append(text);
        }
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("李四"), QStringLiteral("王五"), QStringLiteral("阿明")}));
    QDir().mkpath(QStringLiteral(WAGE_PIECE_SHOTS_DIR));
    module->grab().save(QStringLiteral(WAGE_PIECE_SHOTS_DIR "/batchpiece-host-grid.png"));
}

// With nothing ticked, no question is asked and no record is added, yet the popup still reports
// completion.
TEST(BatchpieceTest, NothingTickedOrNoAnswerAddsNothing)
{
    Batch b;
    b.form.SpeedButton1->click();
    EXPECT_EQ(b.count(), 1);
    EXPECT_EQ(b.form.MSNPopUp1->Text, QStringLiteral(" 批量更新完成。"));

    Batch c;
    c.tick({QStringLiteral("002")});
    // The queued answer declines the question: nothing is added, the popup stays empty, and the
    // dataset is left in Browse with no pending insert.
    c.host.prompt.answers = {false};
    c.form.SpeedButton1->click();
    EXPECT_EQ(c.count(), 1);
    EXPECT_EQ(c.host.prompt.shown.size(), 1);
    EXPECT_TRUE(c.form.MSNPopUp1->Text.isEmpty());
    EXPECT_EQ(c.records()->state(), wage::Dataset::Browse);
}

TEST(BatchpieceTest, RecordLimitKeepsTheRecordsBeforeItAndSaysWhereItStopped)
{
    // Five workers ticked by the clerk; the limit allows `limit` records in all (the template is one).
    const struct {
        int limit;
        QStringList added;      // in list order: 阿明 004, 李四 001, 王五 002, 张三 003, 赵赟 005
        const char *stoppedAt;
        const char *says;
    } cases[] = {
        {3, {QStringLiteral("004"), QStringLiteral("001")}, "002 王五", "本次新增了 2 条记录，在人员“002 王五”处停止"},
        {1, {}, "004 阿明", "在人员“004 阿明”处停止，本次没有新增记录"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        Batch b;
        b.form.show();
        // Usertem.ini is written after the fixture is built but before the click, so the limit is
        // read when the batch runs.
        b.host.dir.write(QStringLiteral("Usertem.ini"), QStringLiteral("[Alert]\r\nDataLimit=%1\r\n").arg(c.limit).toLatin1());
        b.tickByKeys({QStringLiteral("001"), QStringLiteral("002"), QStringLiteral("003"), QStringLiteral("004"),
                      QStringLiteral("005")});
        QTest::mouseClick(b.form.SpeedButton1, Qt::LeftButton);

        EXPECT_EQ(b.count(), 1 + c.added.size());
        // Rows are read in dj_no order among those copied from the template; mid(1) drops the
        // template itself.
        EXPECT_EQ(b.host.column(QStringLiteral("select ry_no from f_juar where bz='夜班' order by dj_no")).mid(1), c.added);
        EXPECT_EQ(b.records()->recordCount(), 1 + c.added.size()) << "the host's grid shows what was kept";
        EXPECT_EQ(b.records()->state(), wage::Dataset::Browse);
        EXPECT_FALSE(b.host.db()->inTransaction());
        // The system's completion notice, and one box with the count and the worker.
        EXPECT_EQ(b.form.MSNPopUp1->Text, QStringLiteral(" 批量更新完成。"));
        // Two prompts are expected: the confirmation question, then a single information box with
        // the count and the worker where the batch stopped.
        ASSERT_EQ(b.host.prompt.shown.size(), 2) << b.host.prompt.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(b.host.prompt.shown.last().kind, wage::PromptKind::Information);
        EXPECT_TRUE(b.host.prompt.shown.last().text.contains(QString::fromUtf8(c.says)))
            << b.host.prompt.shown.last().text.toStdString();
        EXPECT_TRUE(b.host.prompt.shown.last().text.contains(QString::fromUtf8(c.stoppedAt)));
        // The list's current row is moved to the worker at which the batch stopped.
        const int current = b.form.CheckListBox1->currentRow();
        ASSERT_GE(current, 0);
        EXPECT_EQ(b.form.workers().at(current).number + QLatin1Char(' ') + b.form.workers().at(current).name,
                  QString::fromUtf8(c.stoppedAt))
            << "the list shows where the batch stopped";
        EXPECT_TRUE(b.errorLog().contains(QString::fromUtf8(c.says)));
        if (c.limit == 3) {
            // What the clerk sees: the window, the notice and the box.
            QDir().mkpath(WAGE_PIECE_SHOTS_DIR);
            b.form.grab().save(QStringLiteral(WAGE_PIECE_SHOTS_DIR "/batchpiece-limit.png"));
            b.form.MSNPopUp1->grab().save(QStringLiteral(WAGE_PIECE_SHOTS_DIR "/batchpiece-notice.png"));
            QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), b.host.prompt.shown.last().text, QMessageBox::Ok);
            box.show();
            box.grab().save(QStringLiteral(WAGE_PIECE_SHOTS_DIR "/batchpiece-limit-box.png"));
        }
    }
}

TEST(BatchpieceTest, LockedDatabaseLeavesNoHalfBatch)
{
    Batch b;
    b.tick({QStringLiteral("001"), QStringLiteral("002")});
    // A second connection to the same file holds an open transaction with an insert; a 200 ms lock
    // timeout makes the batch's first insert fail quickly.
    wage::Connection other;
    other.openFile(b.host.dir.file(QStringLiteral("f_data.mdb")), wage::Dialect::Access);
    other.beginTransaction();
    other.execute(QStringLiteral("insert into f_juar (bz) values ('另一台电脑')"));
    b.host.db()->setLockTimeout(200);
    b.form.SpeedButton1->click();
    other.rollback();
    // Nothing is kept, in either the database or the dataset, even though the first worker's
    // insert was tried.
    EXPECT_EQ(b.count(), 1);
    EXPECT_EQ(b.records()->recordCount(), 1);
    ASSERT_FALSE(b.host.prompt.shown.isEmpty());
    EXPECT_TRUE(b.host.prompt.shown.last().text.contains(QStringLiteral("001 李四"))) << b.host.prompt.shown.last().text.toStdString();
    EXPECT_TRUE(b.host.prompt.shown.last().text.contains(QStringLiteral("撤销")));
    EXPECT_FALSE(b.host.db()->inTransaction());
    // The clerk reads what happened and what to do; the statement and the engine's words are in Error.Log.
    const QString text = b.host.prompt.shown.last().text;
    EXPECT_TRUE(text.contains(QStringLiteral("稍后再试"))) << text.toStdString();
    // The box tells the clerk to try again later, and shows none of the statement, the table or
    // the engine's own words; those go only to Error.Log.
    for (const char *raw : {"insert", "INSERT", "f_juar", "locked", "数据库错误："})
        EXPECT_FALSE(text.contains(QLatin1String(raw))) << raw << " in " << text.toStdString();
    EXPECT_EQ(b.host.prompt.shown.size(), 2) << "one box for the run";
    EXPECT_TRUE(b.errorLog().contains(QStringLiteral("locked"))) << b.errorLog().toStdString();
}

TEST(BatchpieceTest, EachBatchReadsTheWorkersAndFormulasAfresh)
{
    // What a batch keeps while it runs must not outlive it: changes made between two batches
    // in the same window show in the second one.
    Batch b;
    b.tick({QStringLiteral("002")});
    b.form.SpeedButton1->click();
    // The department and the formula are changed between batches, so the second batch must read
    // both again: the first record shows 二车间 and 50, the second 三车间 and 100 × 0.5 × 2 = 100.
    b.host.exec(QStringLiteral("update f_rfyr set dept_name='三车间' where ry_no='002'"));
    b.host.exec(QStringLiteral("update f_system set Field_jsgs='数量*单价*2' where table_name='f_juar' and field_name='jjje'"));
    // The dataset is moved back to its first record before each further batch.
    b.records()->first();
    b.form.SpeedButton1->click();
    const wage::QueryResult r = b.host.db()->query(
        QStringLiteral("select dept_name,jjje from f_juar where ry_no='002' order by dj_no"));
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(r.value(0, QStringLiteral("dept_name")).toString(), QStringLiteral("二车间"));
    EXPECT_DOUBLE_EQ(r.value(0, QStringLiteral("jjje")).toDouble(), 50);
    EXPECT_EQ(r.value(1, QStringLiteral("dept_name")).toString(), QStringLiteral("三车间"));
    EXPECT_DOUBLE_EQ(r.value(1, QStringLiteral("jjje")).toDouble(), 100);

    // A formula changed by another program is seen too.
    wage::Connection other;
    other.openFile(b.host.dir.file(QStringLiteral("f_data.mdb")), wage::Dialect::Access);
    // This change comes from another connection, with no signal to the form; the next record must
    // still use 100 × 0.5 × 3 = 150.
    other.execute(QStringLiteral("update f_system set Field_jsgs='数量*单价*3' where table_name='f_juar' and field_name='jjje'"));
    b.records()->first();
    b.form.SpeedButton1->click();
    EXPECT_DOUBLE_EQ(b.host.scalar(QStringLiteral("select max(jjje) from f_juar where ry_no='002'")).toDouble(), 150);

    // So is a record limit written between two batches, also as a file of the same length.
    const int before = b.count();
    // At this point there are 4 records: the template plus one from each batch. A limit of 4 adds
    // nothing and a limit of 5 adds one, and the two files have the same length, so the change is
    // seen only if the contents are read again.
    for (int allowed : {before, before + 1}) {
        SCOPED_TRACE(allowed);
        b.host.dir.write(QStringLiteral("Usertem.ini"), QStringLiteral("[Alert]\r\nDataLimit=%1\r\n").arg(allowed).toLatin1());
        b.records()->first();
        b.form.SpeedButton1->click();
        EXPECT_EQ(b.count(), allowed == before ? before : before + 1);
    }
}

TEST(BatchpieceTest, RegistryFormulasAndAFormulaThatCannotBeComputed)
{
    // Template: 数量 100, 单价 0.5, 金额 999. A formula that cannot be computed stops the batch
    // before the first record is kept: one message naming the field and the formula.
    const struct {
        const char *formula;
        double amount;
        const char *error;
    } cases[] = {
        {"数量*单价", 50, nullptr},
        {"(数量+单价)*2-数量/单价", 1, nullptr},
        {"ip_uuld * 2 + -单价", 199.5, nullptr},
        {"数量*折扣", 0, "折扣"},
        {"数量/(单价-0.5)", 0, "除数为零"},
        {"数量*(单价", 0, "括号"},
        {"数量**单价)", 0, "缺少数值或字段"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        Batch b;
        b.form.show();
        b.host.exec(QStringLiteral("update f_system set Field_jsgs='%1' where table_name='f_juar' and field_name='jjje'")
                        .arg(QString::fromUtf8(c.formula)));
        b.tickByKeys({QStringLiteral("002"), QStringLiteral("003")});
        QTest::mouseClick(b.form.SpeedButton1, Qt::LeftButton);
        if (!c.error) {
            // On success there are 3 records, the template plus two, and only the confirmation
            // question is shown.
            EXPECT_EQ(b.count(), 3);
            const wage::QueryResult r = b.host.db()->query(QStringLiteral("select jjje from f_juar where ry_no<>'001'"));
            ASSERT_EQ(r.rows.size(), 2);
            for (const QVariantList &row : r.rows)
                EXPECT_DOUBLE_EQ(row.value(0).toDouble(), c.amount);
            EXPECT_EQ(b.host.prompt.shown.size(), 1) << b.host.prompt.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(b.form.MSNPopUp1->Text, QStringLiteral(" 批量更新完成。"));
            continue;
        }
        // A failure adds no record for any worker; the question is followed by one warning, and
        // the dataset and the connection are left with no open insert or transaction.
        EXPECT_EQ(b.count(), 1) << "no record with another worker's amount";
        EXPECT_EQ(b.records()->recordCount(), 1);
        EXPECT_EQ(b.records()->state(), wage::Dataset::Browse);
        EXPECT_FALSE(b.host.db()->inTransaction());
        ASSERT_EQ(b.host.prompt.shown.size(), 2) << b.host.prompt.texts().join(QLatin1Char('|')).toStdString();
        const QString text = b.host.prompt.shown.last().text;
        EXPECT_EQ(b.host.prompt.shown.last().kind, wage::PromptKind::Warning);
        // The warning must name the field's caption 金额 and its column jjje, the formula, the
        // reason, and that no record was added.
        for (const QString &part : {QStringLiteral("金额"), QStringLiteral("jjje"), QString::fromUtf8(c.formula),
                                    QString::fromUtf8(c.error), QStringLiteral("没有新增任何记录")})
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
        EXPECT_TRUE(b.form.MSNPopUp1->Text.isEmpty());
        EXPECT_TRUE(b.errorLog().contains(QString::fromUtf8(c.formula)));
        if (QString::fromUtf8(c.formula) == QStringLiteral("数量*折扣")) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), text, QMessageBox::Ok);
            box.show();
            QDir().mkpath(WAGE_PIECE_SHOTS_DIR);
            box.grab().save(QStringLiteral(WAGE_PIECE_SHOTS_DIR "/batchpiece-formula-box.png"));
        }
    }
}

// Formulas nested past the calculator's bound (brackets or signs, up to one of 40,000
// characters) are refused with the bound named, like any other formula that cannot be computed;
// one at the bound still computes.
TEST(BatchpieceTest, FormulasNestedTooDeepAreRefusedNotCrashing)
{
    // This wraps 数量*单价 in the given number of bracket pairs, so 20000 levels give 20000 + 5 +
    // 20000 = 40005 characters.
    const auto nested = [](int levels) {
        return QString(levels, QLatin1Char('(')) + QStringLiteral("数量*单价") + QString(levels, QLatin1Char(')'));
    };
    const struct {
        QString formula;
        double amount;   // when computed
    } cases[] = {
        {nested(100), 50},
        {QString(100, QLatin1Char('-')) + QStringLiteral("数量*单价"), 50},
        {nested(101), -1},
        {nested(20000), -1},
        {QString(5000, QLatin1Char('-')) + QStringLiteral("数量"), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula.size());
        Batch b;
        b.form.show();
        b.host.exec(QStringLiteral("update f_system set Field_jsgs='%1' where table_name='f_juar' and field_name='jjje'")
                        .arg(c.formula));
        b.tickByKeys({QStringLiteral("002")});
        QTest::mouseClick(b.form.SpeedButton1, Qt::LeftButton);
        if (c.amount >= 0) {
            EXPECT_EQ(b.count(), 2);
            EXPECT_DOUBLE_EQ(b.host.scalar(QStringLiteral("select jjje from f_juar where ry_no='002'")).toDouble(), c.amount);
            continue;
        }
        EXPECT_EQ(b.count(), 1);
        EXPECT_FALSE(b.host.db()->inTransaction());
        ASSERT_EQ(b.host.prompt.shown.size(), 2) << b.host.prompt.texts().join(QLatin1Char('|')).toStdString();
        const QString text = b.host.prompt.shown.last().text;
        for (const QString &part : {QStringLiteral("金额"), QStringLiteral("嵌套超过 100 层"), QStringLiteral("没有新增任何记录")})
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
        // The box stays under 400 characters even for a 40005-character formula, while the log
        // holds at least its first 60 characters.
        EXPECT_LT(text.size(), 400) << "the formula is shown by its beginning and length";
        EXPECT_TRUE(b.errorLog().contains(c.formula.left(60)));
        if (c.formula.size() > 40000) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), text, QMessageBox::Ok);
            box.show();
            QDir().mkpath(WAGE_PIECE_SHOTS_DIR);
            box.grab().save(QStringLiteral(WAGE_PIECE_SHOTS_DIR "/batchpiece-deep-formula-box.png"));
        }
    }
}

TEST(BatchpieceTest, HostModuleTellsARefusedRecordInChineseAndLogsTheStatement)
{
    // The host's own 新增 and 保存 with the database locked by another workstation.
    Batch b;
    host::TModuleForm *module = b.host.module(QStringLiteral("f_juar"));
    module->show();
    wage::Connection other;
    other.openFile(b.host.dir.file(QStringLiteral("f_data.mdb")), wage::Dialect::Access);
    other.beginTransaction();
    other.execute(QStringLiteral("insert into f_juar (bz) values ('另一台电脑')"));
    b.host.db()->setLockTimeout(200);
    // ToolButton1 starts a new record and ToolButton3 saves it, while the other connection holds
    // the lock.
    QTest::mouseClick(module->ToolButton1, Qt::LeftButton);
    b.records()->setValue(QStringLiteral("bz"), QStringLiteral("新记录"));
    QTest::mouseClick(module->ToolButton3, Qt::LeftButton);
    other.rollback();
    // The host's own save shows one box, asking the clerk to try later, with no raw statement in
    // it; the statement goes to Error.Log.
    ASSERT_EQ(b.host.prompt.shown.size(), 1) << b.host.prompt.texts().join(QLatin1Char('|')).toStdString();
    const QString text = b.host.prompt.shown.first().text;
    EXPECT_TRUE(text.contains(QStringLiteral("稍后再试"))) << text.toStdString();
    for (const char *raw : {"INSERT", "insert", "f_juar", "locked"})
        EXPECT_FALSE(text.contains(QLatin1String(raw))) << raw << " in " << text.toStdString();
    EXPECT_TRUE(b.errorLog().contains(QStringLiteral("f_juar"))) << "the statement is in Error.Log";
    // The record waits for a second try.
    EXPECT_EQ(b.records()->state(), wage::Dataset::Insert);
    QTest::mouseClick(module->ToolButton3, Qt::LeftButton);
    EXPECT_EQ(b.records()->state(), wage::Dataset::Browse);
    EXPECT_EQ(b.count(), 2);
}
