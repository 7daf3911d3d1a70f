// Database errors met while the user works a grid or a navigator bar: a new record whose NOT
// NULL column is still empty is posted by a row change, a title click, a cell edit on another
// row or a navigator move. The database's message is shown and logged, the record keeps its
// pending edit for correction, and the process goes on.
#include "core/handlerguard.h"
#include "core/prompt.h"
#include "core/textcodec.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/gridmodel.h"
#include "kit/tmynavigator.h"
#include "kitdb.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace kittest;

namespace {

// Holds a table with a NOT NULL name column, a dataset on it, a grid showing it and a navigator
// with three buttons; members are declared in dependency order, since each initializer uses one
// declared above it.
struct MustFixture {
    KitDb db;
    wage::Dataset ds{db.conn(), "select * from f_must order by id"};
    wage::DataSource source{&ds};
    wage::DataGrid grid;
    TMyNavigator nav{{"首条", "下条", "刷新"}, &grid};
    // Texts of navigator Click signals; a refused move must add none.
    QStringList clicks;
    MustFixture()
    {
        db.exec("create table f_must (id integer primary key, name nvarchar(20) not null, qty int)");
        db.exec("insert into f_must values (1, '甲', 5)");
        // With rows 1 and 2 present, an appended record becomes row 2.
        db.exec("insert into f_must values (2, '乙', 7)");
        ds.open();
        grid.setDataSource(&source);
        // Grid column 0 shows name and column 1 qty; clickTitle(1) and editCell with column 1 act
        // on qty.
        grid.setColumns({wage::GridColumn{"name", "名称"}, wage::GridColumn{"qty", "数量", 80, true, false, true}});
        nav.setGrid(&grid);
        grid.resize(400, 200);
        grid.show();
        QObject::connect(&nav, &TMyNavigator::Click, [this](const QString &c) { clicks << c; });
        // Lets the grid lay out and show before any clicks.
        QCoreApplication::processEvents();
    }
    // A new record with its name left empty, as after the host's 新增.
    void appendWithoutName()
    {
        ds.append();
        ds.setValue("qty", 9);
        // Lets the grid show the new row before a trigger acts.
        QCoreApplication::processEvents();
    }
    void clickTitle(int gridColumn)
    {
        // Clicks 5 pixels into the title of the view column that shows the given grid column, as
        // mapped by viewColumn.
        QHeaderView *h = grid.view()->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(grid.gridModel()->viewColumn(gridColumn)) + 5, 5));
    }
    void editCell(int row, int gridColumn, const QString &text)
    {
        const QModelIndex index = grid.gridModel()->index(row, grid.gridModel()->viewColumn(gridColumn));
        // Goes through the view's delegate as a user edit would: editor created, text set, value
        // written to the model, editor deleted without being shown.
        QAbstractItemDelegate *delegate = grid.view()->itemDelegate();
        QStyleOptionViewItem option;
        QWidget *editor = delegate->createEditor(grid.view()->viewport(), option, index);
        // An ASSERT in a void helper ends only this helper on failure.
        ASSERT_NE(qobject_cast<QLineEdit *>(editor), nullptr);
        static_cast<QLineEdit *>(editor)->setText(text);
        delegate->setModelData(editor, grid.gridModel(), index);
        delete editor;
    }
};

} // namespace

TEST(DatabaseErrors, RefusedPostStaysInsideGridAndNavigator)
{
    MustFixture f;
    struct Trigger { const char *what; std::function<void(MustFixture &)> act; } triggers[] = {
        {"row change", [](MustFixture &m) { m.grid.view()->setCurrentIndex(m.grid.gridModel()->index(0, 0)); }},
        {"title click", [](MustFixture &m) { m.clickTitle(1); }},
        {"cell edit on another row", [](MustFixture &m) { m.editCell(0, 1, "3"); }},
        {"navigator move", [](MustFixture &m) { m.nav.button("首条")->click(); }},
        {"navigator refresh", [](MustFixture &m) { m.nav.button("刷新")->click(); }},
    };
    // One pending insert serves all triggers; each must be refused and leave it as it was for the
    // next.
    f.appendWithoutName();
    for (const Trigger &t : triggers) {
        SCOPED_TRACE(t.what);
        // Catches the prompts raised by this trigger only.
        wage::ScopedScriptedPrompt prompt;
        t.act(f);
        QCoreApplication::processEvents();
        ASSERT_EQ(prompt.shown.size(), 1) << prompt.texts().join('|').toStdString();
        EXPECT_EQ(prompt.shown[0].kind, wage::PromptKind::Error);
        // The engine's NOT NULL failure reaches the clerk as this Chinese text naming the column.
        EXPECT_EQ(prompt.shown[0].text, "字段“name”必须填写。");
        // The new record and its value wait for correction; the cursor stays on it.
        EXPECT_EQ(f.ds.state(), wage::Dataset::Insert);
        EXPECT_EQ(f.ds.value("qty").toInt(), 9);
        EXPECT_EQ(f.ds.currentRow(), 2);
        EXPECT_EQ(f.grid.view()->currentIndex().row(), 2);
        // The title click did not sort the grid.
        EXPECT_TRUE(f.grid.sortText().isEmpty());
        // No navigator Click was emitted for a refused move.
        EXPECT_TRUE(f.clicks.isEmpty());
        // Nothing was written to the table.
        EXPECT_EQ(GetSqli("select count(*) from f_must", f.db.conn()), 2);
    }
    // The log is read as GBK and holds the engine's own words.
    EXPECT_TRUE(wage::fromGbk(f.db.read("Error.Log")).contains("NOT NULL", Qt::CaseInsensitive));

    // Corrected, the same moves go through.
    f.ds.setValue("name", "丙");
    {
        wage::ScopedScriptedPrompt prompt;
        // Now the title click posts the record and sorts by qty, and 首条 moves to the first row.
        f.clickTitle(1);
        f.nav.button("首条")->click();
        EXPECT_TRUE(prompt.shown.isEmpty());
    }
    EXPECT_EQ(f.ds.state(), wage::Dataset::Browse);
    EXPECT_EQ(GetSqlStr("select name from f_must where qty=9", f.db.conn()), "丙");
    EXPECT_EQ(f.grid.sortText(), "qty");
    // Sorted by qty the rows hold 5, 7 and 9, so the first holds 5.
    EXPECT_EQ(f.ds.value("qty").toInt(), 5);
    // Only the successful move was emitted.
    EXPECT_EQ(f.clicks, QStringList{"首条"});
}

TEST(DatabaseErrors, GuardHandlerShowsLogsAndReportsAnyThrow)
{
    KitDb db;
    wage::ScopedScriptedPrompt prompt;
    // A handler that returns normally gives true and shows no prompt, which is why only two
    // prompts are counted below.
    EXPECT_TRUE(wage::guardHandler("调整工价", [] {}));
    EXPECT_FALSE(wage::guardHandler("调整工价", [&] { db.exec("insert into no_such_table values (1)"); }));
    // A throw that is not a DbError still returns false and shows a generic message.
    EXPECT_FALSE(wage::guardHandler("调整工价", [] { throw 42; }));
    ASSERT_EQ(prompt.shown.size(), 2);
    EXPECT_EQ(prompt.shown[0].caption, "调整工价");
    EXPECT_TRUE(prompt.shown[0].text.contains("no_such_table"));
    // The clerk reads Chinese; the statement and the engine's words go to the log only.
    EXPECT_FALSE(prompt.shown[0].text.contains("insert into", Qt::CaseInsensitive));
    EXPECT_FALSE(prompt.shown[0].text.contains("no such table"));
    EXPECT_EQ(prompt.shown[1].text, "发生未知错误。");
    // The log keeps the engine's message, the statement and the generic text.
    const QString log = wage::fromGbk(db.read("Error.Log"));
    EXPECT_TRUE(log.contains("no such table: no_such_table"));
    EXPECT_TRUE(log.contains("insert into no_such_table values (1)"));
    EXPECT_TRUE(log.contains("发生未知错误。"));
}

TEST(DatabaseErrors, ClerkTextTellsTheCauseWithoutSql)
{
    struct Case { const char *engine; const char *expected; };
    // Each engine message, from the embedded engine or from a server through ODBC, must lead to a
    // clerk's text containing the fragment beside it.
    const Case cases[] = {
        {"database is locked", "暂时无法访问"},
        {"database or disk is full", "磁盘已满"},
        {"attempt to write a readonly database", "只读"},
        {"no such table: tmpAB12", "数据表“tmpAB12”不存在"},
        {"no such column: pc_xx", "字段“pc_xx”不存在"},
        {"NOT NULL constraint failed: f_must.name", "字段“name”必须填写"},
        {"UNIQUE constraint failed: f_ipgx.id", "重复"},
        {"database disk image is malformed", "已损坏"},
        {"something nobody expected", "详细原因已写入 Error.Log"},
        // The server engine through ODBC (FreeTDS, the Microsoft drivers, a Chinese server).
        {"[FreeTDS][SQL Server]Lock request time out period exceeded.", "暂时无法访问"},
        {"[FreeTDS][SQL Server]Transaction (Process ID 52) was deadlocked on lock resources with another process", "暂时无法访问"},
        {"[Microsoft][ODBC SQL Server Driver]Query timeout expired", "没有响应"},
        {"[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist", "无法连接数据库服务器"},
        {"[Microsoft][ODBC SQL Server Driver][DBNETLIB]SQL Server does not exist or access denied.", "无法连接数据库服务器"},
        {"[Microsoft][ODBC Driver 17 for SQL Server]TCP Provider: An existing connection was forcibly closed by the remote host.",
         "连接已断开"},
        {"[FreeTDS][SQL Server]Login failed for user 'sa'.", "登录数据库失败"},
        {"[FreeTDS][SQL Server]The transaction log for database 'wage' is full due to 'LOG_BACKUP'.", "空间已用完"},
        {"[FreeTDS][SQL Server]String or binary data would be truncated.", "长度"},
        {"[FreeTDS][SQL Server]Violation of PRIMARY KEY constraint 'PK_f_juar'. Cannot insert duplicate key in object 'dbo.f_juar'.",
         "重复"},
        {"[FreeTDS][SQL Server]The INSERT statement conflicted with the FOREIGN KEY constraint \"FK_x\".", "相关联"},
        {"[FreeTDS][SQL Server]Divide by zero error encountered.", "以零作除数"},
        {"[FreeTDS][SQL Server]Conversion failed when converting the varchar value 'abc' to data type int.", "类型不匹配"},
        {"[FreeTDS][SQL Server]Invalid object name 'tmpX'.", "不存在"},
        {"[Microsoft][ODBC SQL Server Driver][SQL Server]对象名 'tmpX' 无效。", "不存在"},
        {"[Microsoft][ODBC SQL Server Driver][SQL Server]事务(进程 ID 52)与另一个进程被死锁在 锁 资源上", "暂时无法访问"},
        // The embedded engine's own functions, in the dialect's words.
        {"被零除。", "以零作除数"},
        {"遇到以零作除数错误。", "以零作除数"},
        {"类型不匹配", "类型不匹配"},
    };
    for (const Case &c : cases) {
        // Every case is wrapped with the same "数据库错误：" prefix and the same UPDATE statement, so
        // each checks that the statement stays out of the clerk's text but reaches the log.
        const wage::DbError e(QStringLiteral("数据库错误：") + QString::fromUtf8(c.engine),
                              QStringLiteral("UPDATE \"f_jijm\" SET jjdj=1"));
        SCOPED_TRACE(c.engine);
        // The fragment is matched anywhere in the clerk's text, not as the whole text.
        EXPECT_TRUE(e.userText().contains(QString::fromUtf8(c.expected))) << e.userText().toStdString();
        EXPECT_FALSE(e.userText().contains("UPDATE"));
        EXPECT_TRUE(e.logText().contains("UPDATE \"f_jijm\" SET jjdj=1"));
        EXPECT_TRUE(e.logText().contains(QString::fromUtf8(c.engine)));
    }
    // Reasons of our own are already the clerk's words.
    const wage::DbError own(QStringLiteral("字段“jjdj”不存在"), QStringLiteral("select 1"));
    // A reason without that prefix is shown word for word.
    EXPECT_EQ(own.userText(), "字段“jjdj”不存在");
}
