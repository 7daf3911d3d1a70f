// Runs against a database that another program keeps locked or that refuses a statement: one
// message per run, in Chinese and without SQL, the statement and the engine's words in
// Error.Log, and the database either as before or with whole orders done.
#include "ordmonfixture.h"

#include "core/textcodec.h"
#include "db/dataset.h"
#include "db/datasource.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QAction>
#include <QRegularExpression>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QUuid>

namespace wagetest {
namespace {

// A second program on the same database file: its own SQLite connection.
class OtherProgram {
public:
    explicit OtherProgram(const QString &file) : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
        EXPECT_TRUE(db.open());
    }
    ~OtherProgram()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        return q.exec(sql);
    }
    QVariant value(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }

private:
    QString m_name;
};

// What a failed run must leave as it found it.
const char *const kFigures =
    "select (select count(*) from f_pcjk), (select sum(pc_sjcl) from f_pcjk), (select sum(pc_dhul) from f_pcjk), "
    "(select count(pc_total) from f_pici), (select count(ip_jhsccb) from f_pcmx), (select count(WorkHours) from f_pici)";

struct Lock {
    wage::Dialect dialect;
    const char *begin;   // how the other program holds the file
};

void PrintTo(const Lock &lock, std::ostream *os)
{
    *os << (lock.dialect == wage::Dialect::Access ? "ACCESS, " : "MSSQL, ") << lock.begin;
}

class BusyDatabase : public OrdmonFixture, public ::testing::WithParamInterface<Lock> {
protected:
    QString file() { return dir.file(QStringLiteral("f_data.mdb")); }
    QString errorLog() { return wage::fromGbk(dir.read(QStringLiteral("Error.Log"))); }
    QVariantList figures()
    {
        const wage::QueryResult r = db->query(QString::fromLatin1(kFigures));
        return r.rows.value(0);
    }
    void press(const char *button)
    {
        auto *b = control<QAbstractButton>(button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The boxes shown, the command's own question left out.
    QVector<wage::PromptRecord> boxes() const
    {
        QVector<wage::PromptRecord> shown;
        for (const wage::PromptRecord &r : prompt.shown) {
            if (r.kind != wage::PromptKind::Question)
                shown.append(r);
        }
        return shown;
    }
    // The one box of a run: an error, in Chinese, nothing of the statement or the engine.
    void expectOneClearBox(const QString &run)
    {
        const QVector<wage::PromptRecord> shown = boxes();
        ASSERT_EQ(shown.size(), 1) << prompt.texts().join(QStringLiteral(" || ")).toStdString();
        const wage::PromptRecord &box = shown.first();
        EXPECT_EQ(box.kind, wage::PromptKind::Error);
        EXPECT_TRUE(box.text.contains(QStringLiteral("“%1”没有完成").arg(run))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("其他程序或其他工作站使用"))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("没有保存任何修改"))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("请等其他工作站或程序用完数据库后"))) << box.text.toStdString();
        for (const char *raw : {"select", "update", "insert", "delete", "f_p", "locked", "where"})
            EXPECT_FALSE(box.text.contains(QLatin1String(raw), Qt::CaseInsensitive)) << raw << " in " << box.text.toStdString();
    }
};

TEST_P(BusyDatabase, EachRunStopsWithOneMessageAndChangesNothing)
{
    makeDatabase(GetParam().dialect, 0);
    seedWorkedExample(QStringLiteral("D1"));
    const int d2 = addOrder(QStringLiteral("D2"));
    addLine(d2, QStringLiteral("P1"), QStringLiteral("G1"), QStringLiteral("PH2"), 40);
    openMonitor();
    prompt.shown.clear();   // the structure check's notices
    // the process rows of every order, made while nobody else used the file
    control<QRadioButton>("RadioButton2")->click();
    press("ToolButton1");
    ASSERT_TRUE(prompt.shown.isEmpty()) << prompt.texts().join(QStringLiteral(" || ")).toStdString();
    ASSERT_EQ(value(QStringLiteral("select count(*) from f_pcjk")).toInt(), 4);
    db->setLockTimeout(100);
    db->setCommandTimeout(1);

    struct Run {
        const char *scope;
        const char *button;
        const char *name;
    } const runs[] = {
        {"RadioButton1", "ToolButton1", "刷新"},
        {"RadioButton2", "ToolButton1", "刷新"},
        {"RadioButton2", "ToolButton2", "汇总统计"},
        {"RadioButton1", "ToolButton2", "汇总统计"},
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(std::string(r.scope) + " " + r.button + " " + GetParam().begin);
        orders->datasource1->dataSet()->first();
        const QVariantList before = figures();
        QFile::remove(dir.file(QStringLiteral("Error.Log")));
        prompt.shown.clear();
        control<QRadioButton>(r.scope)->click();
        {
            OtherProgram other(file());
            ASSERT_TRUE(other.exec(QString::fromLatin1(GetParam().begin)));
            press(r.button);
        }
        expectOneClearBox(QString::fromUtf8(r.name));
        EXPECT_EQ(figures(), before);
        EXPECT_FALSE(db->inTransaction());
        // Error.Log: one entry with the run, the statement and the engine's own words.
        const QStringList entries = errorLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(entries.size(), 1) << errorLog().toStdString();
        EXPECT_TRUE(entries.first().contains(QString::fromUtf8(r.name)));
        EXPECT_TRUE(entries.first().contains(QStringLiteral("database is locked"))) << entries.first().toStdString();
        EXPECT_TRUE(entries.first().contains(QRegularExpression(QStringLiteral("(select|update|delete|insert) "),
                                                                QRegularExpression::CaseInsensitiveOption)))
            << entries.first().toStdString();
        // The window is usable again and the same run succeeds once the file is free.
        EXPECT_TRUE(control<QAbstractButton>("ToolButton1")->isEnabled());
        EXPECT_FALSE(control<QAbstractButton>("ToolButton5")->isEnabled());
    }
    prompt.shown.clear();
    orders->datasource1->dataSet()->first();
    control<QRadioButton>("RadioButton2")->click();
    press("ToolButton2");
    EXPECT_TRUE(prompt.shown.isEmpty()) << prompt.texts().join(QStringLiteral(" || ")).toStdString();
    EXPECT_NEAR(number(QStringLiteral("select pc_total from f_pici where pc_no='D1'")), 30, 1e-9);
    EXPECT_NEAR(number(QStringLiteral("select ip_jhsccb from f_pici where pc_no='D2'")), 40 * 1.1, 1e-9);

    // The picture of the box as the clerk sees it.
    QDir().mkpath(QStringLiteral(ORDMON_SHOTS_DIR));
    prompt.shown.clear();
    {
        OtherProgram other(file());
        ASSERT_TRUE(other.exec(QString::fromLatin1(GetParam().begin)));
        press("ToolButton2");
    }
    ASSERT_EQ(prompt.shown.size(), 1);
    QMessageBox box(QMessageBox::Critical, prompt.shown.first().caption, prompt.shown.first().text, QMessageBox::Ok);
    box.show();
    box.grab().save(QStringLiteral(ORDMON_SHOTS_DIR "/busy-summary-box.png"));
}

INSTANTIATE_TEST_SUITE_P(Dialects, BusyDatabase,
                         ::testing::Values(Lock{wage::Dialect::Access, "BEGIN IMMEDIATE"}, Lock{wage::Dialect::MsSql, "BEGIN IMMEDIATE"},
                                           Lock{wage::Dialect::MsSql, "BEGIN EXCLUSIVE"}),
                         [](const ::testing::TestParamInfo<Lock> &info) {
                             return std::string(info.param.dialect == wage::Dialect::Access ? "Access" : "MsSql")
                                    + (QByteArray(info.param.begin).contains("EXCLUSIVE") ? "Exclusive" : "Immediate");
                         });

// A database that refuses a statement in the middle of a summary of many orders: the orders
// committed before it keep their figures, the others stay as they were, and the message says
// how many were done.
TEST_F(BusyDatabase, OrdersBeforeTheFailureStayComplete)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample(QStringLiteral("D0001"));
    // enough orders for the run to commit (about once a second) before it ends
    const int total = 5000;
    db->beginTransaction();
    for (int i = 2; i <= total; ++i) {
        const int pc = addOrder(QStringLiteral("D%1").arg(i, 4, 10, QLatin1Char('0')));
        addLine(pc, QStringLiteral("P1"), QStringLiteral("G1"), QStringLiteral("PH1"), 100);
    }
    db->commit();
    exec(QStringLiteral("create table stop_here (x int)"));
    {
        // a rule of the database that refuses orders while stop_here has a row
        OtherProgram admin(file());
        ASSERT_TRUE(admin.exec(QStringLiteral("create trigger refuse_order before update on f_pici when exists "
                                              "(select 1 from stop_here) begin select raise(abort, 'order refused by the test'); end")));
    }
    openMonitor();
    prompt.shown.clear();
    control<QRadioButton>("RadioButton2")->click();
    press("ToolButton1");
    ASSERT_TRUE(prompt.shown.isEmpty()) << prompt.texts().join(QStringLiteral(" || ")).toStdString();
    orders->datasource1->dataSet()->first();

    // Once some orders are committed (as another program sees the file), the database starts
    // refusing: the statement joins the run's own open transaction.
    OtherProgram reader(file());
    int committedWhenRefused = -1;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QVariant n = reader.value(QStringLiteral("select count(*) from f_pici where ip_jhsccb is not null"));
        if (n.isValid() && n.toInt() > 0 && committedWhenRefused < 0) {
            committedWhenRefused = n.toInt();
            db->execute(QStringLiteral("insert into stop_here values (1)"));
            watch.stop();
        }
    });
    watch.start();
    press("ToolButton2");
    watch.stop();
    ASSERT_GT(committedWhenRefused, 0) << "the run ended before its first commit";
    exec(QStringLiteral("delete from stop_here"));

    const int done = value(QStringLiteral("select count(*) from f_pici where ip_jhsccb is not null")).toInt();
    EXPECT_GE(done, committedWhenRefused);
    EXPECT_LT(done, total);
    // whole orders: figures complete for the first `done` orders, none for the rest
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pici where ip_jhsccb is not null and pc_no <= 'D%1'")
                        .arg(done, 4, 10, QLatin1Char('0')))
                  .toInt(),
              done);
    EXPECT_NEAR(number(QStringLiteral("select pc_total from f_pici where pc_no='D0001'")), 30, 1e-9);
    EXPECT_EQ(value(QStringLiteral("select count(*) from f_pcmx where ip_jhsccb is not null")).toInt(), done);
    ASSERT_EQ(prompt.shown.size(), 1) << prompt.texts().join(QStringLiteral(" || ")).toStdString();
    const QString text = prompt.shown.first().text;
    EXPECT_TRUE(text.contains(QStringLiteral("已完成并保存了 %1 个订单的汇总").arg(done))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("出错的订单及其后的订单没有改动"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("请排除上述问题后"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("refused"))) << text.toStdString();
    EXPECT_TRUE(errorLog().contains(QStringLiteral("order refused by the test")));
}

// The context menu's synchronisation and closing are units of their own: refused, they leave
// the rows as they were and say so once.
TEST_F(BusyDatabase, ContextMenuCommandsAreOneUnitEach)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample(QStringLiteral("D1"));
    openMonitor();
    prompt.shown.clear();
    control<QRadioButton>("RadioButton1")->click();
    press("ToolButton1");
    ASSERT_TRUE(prompt.shown.isEmpty()) << prompt.texts().join(QStringLiteral(" || ")).toStdString();
    db->setLockTimeout(100);
    db->setCommandTimeout(1);
    orders->datasource1->dataSet()->setTicked(0, true);
    const QVariantList before = figures();
    for (const char *command : {"同步该订单", "标记结案"}) {
        SCOPED_TRACE(command);
        prompt.shown.clear();
        QAction *item = nullptr;
        for (QAction *a : monitor()->findChildren<QAction *>()) {
            if (a->text() == QString::fromUtf8(command))
                item = a;
        }
        ASSERT_NE(item, nullptr);
        {
            OtherProgram other(file());
            ASSERT_TRUE(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
            item->trigger();
        }
        expectOneClearBox(QString::fromUtf8(command));
    }
    EXPECT_EQ(figures(), before);
    EXPECT_EQ(value(QStringLiteral("select pc_state from f_pici")).toString(), QStringLiteral("生产"));
}


// The realtime page's scratch table gone when the window is shown again: one message that the
// monitor works without it, no "no such table" and no statement.
TEST_F(BusyDatabase, MissingScratchTableIsToldPlainly)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample(QStringLiteral("D1"));
    openMonitor();
    QStringList scratch;
    for (const QString &t : db->tableNames()) {
        if (t.startsWith(QStringLiteral("tmp"), Qt::CaseInsensitive))
            scratch << t;
    }
    ASSERT_EQ(scratch.size(), 1);
    monitor()->close();
    exec(QStringLiteral("drop table ") + scratch.first());
    prompt.shown.clear();
    openMonitor();
    ASSERT_EQ(prompt.shown.size(), 1) << prompt.texts().join(QStringLiteral(" || ")).toStdString();
    const QString text = prompt.shown.first().text;
    EXPECT_TRUE(text.contains(QStringLiteral("订单监控照常可用"))) << text.toStdString();
    for (const char *raw : {"select", "no such table", "tmp"})
        EXPECT_FALSE(text.contains(QLatin1String(raw), Qt::CaseInsensitive)) << raw << " in " << text.toStdString();
    EXPECT_TRUE(errorLog().contains(QStringLiteral("no such table"))) << errorLog().toStdString();
    EXPECT_TRUE(errorLog().contains(QStringLiteral("select * from ") + scratch.first())) << errorLog().toStdString();
}

} // namespace
} // namespace wagetest
