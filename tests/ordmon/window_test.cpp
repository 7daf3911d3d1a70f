// The context menu of the grids: what each user sees on each grid, and the commands that
// rebuild process rows and close orders.
#include "ordmonfixture.h"

#include "db/datasource.h"
#include "kit/datagrid.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QMenu>
#include <QTableView>
#include <QDir>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "kit/tmynavigator.h"
#include "kit/tradiogroup.h"

namespace wagetest {
namespace {

// The fixture opens the shared context menu on a named grid and reads which commands are offered
// there.
class Menu : public OrdmonFixture {
protected:
    // Opens PopupMenu1 on a grid of the window; the visible command tags.
    QList<int> popupOn(const char *gridName)
    {
        // The menu request is emitted straight from the grid's view at (5,5), without a real right
        // click; the single PopupMenu1 serves every grid.
        auto *grid = control<wage::DataGrid>(gridName);
        EXPECT_NE(grid, nullptr) << gridName;
        emit grid->view()->customContextMenuRequested(QPoint(5, 5));
        auto *menu = control<QMenu>("PopupMenu1");
        QList<int> tags;
        // The tags are collected in menu order from the visible actions only, with separators
        // skipped, so the expected lists below depend on both visibility and order.
        for (QAction *a : menu->actions())
            if (!a->isSeparator() && a->isVisible())
                tags.append(a->data().toInt());
        // The menu is hidden again, so that each call starts with it closed.
        menu->hide();
        return tags;
    }
    void trigger(const char *action) { control<QAction>(action)->trigger(); }
};

TEST_F(Menu, ItemsByGridAndUser)
{
    // All four grids start with the default user, the administrator, and the process rows in
    // statistics mode 0.
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    openMonitor();
    // Tags 1, 2 and 5 are on every grid; each grid then adds its own commands, and the master grid
    // shows 10 before 9.
    EXPECT_EQ(popupOn("Ordmon_DBGridEh"), QList<int>({1, 2, 5, 3, 8}));
    EXPECT_EQ(popupOn("DBGridEh_Detail"), QList<int>({1, 2, 5, 6}));
    EXPECT_EQ(popupOn("DBGridEh_Master"), QList<int>({1, 2, 5, 10, 9}));
    EXPECT_EQ(popupOn("DBGridEh1"), QList<int>({1, 2, 5}));
}

TEST_F(Menu, ClerkSeesNoAdministratorCommands)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    // The clerk is given the 订单监控 function of f_pici as a 拓展 grant in usermod before the window
    // opens.
    user = QStringLiteral("张会计");
    exec(QStringLiteral("insert into usermod (mod_table,mod_func,mod_type,user_name) values ('f_pici','订单监控','拓展','张会计')"));
    openMonitor();
    // The clerk loses the administrator's commands, 6 on the detail grid and 3 and 8 on the
    // monitoring grid, but keeps 10 and 9 on the master grid.
    EXPECT_EQ(popupOn("DBGridEh_Detail"), QList<int>({1, 2, 5}));
    EXPECT_EQ(popupOn("Ordmon_DBGridEh"), QList<int>({1, 2, 5}));
    EXPECT_EQ(popupOn("DBGridEh_Master"), QList<int>({1, 2, 5, 10, 9}));
}

TEST_F(Menu, SynchroniseTheOrderAndCloseTheTickedOrder)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    // A second order, D2, gets one line of 40 with batch number PH9, so that rows rebuilt for the
    // wrong order would show up.
    const int pc = addOrder(QStringLiteral("D2"));
    addLine(pc, QStringLiteral("P1"), QStringLiteral("G1"), QStringLiteral("PH9"), 40);
    openMonitor();
    // The menu is opened on the master grid before N10 is triggered, as the user would do it.
    popupOn("DBGridEh_Master");
    trigger("N10");
    // N10 rebuilds the process rows of the current order only: there are two rows, with order
    // quantities 100 and 200 for D1 and PH1, and none for D2.
    const wage::QueryResult rows = db->query(QStringLiteral("select gsxu_no, pc_dhul, pc_no, g_ph from f_pcjk order by gsxu_no"));
    ASSERT_EQ(rows.rows.size(), 2);
    EXPECT_DOUBLE_EQ(rows.rows[0][1].toDouble(), 100);
    EXPECT_DOUBLE_EQ(rows.rows[1][1].toDouble(), 200);
    EXPECT_EQ(rows.rows[1][2].toString(), QStringLiteral("D1"));
    EXPECT_EQ(rows.rows[1][3].toString(), QStringLiteral("PH1"));

    // Row 1 of the master dataset, D2, is ticked; N9 closes only the ticked order, so D1, the
    // current order, stays 生产.
    orders->datasource1->dataSet()->setTicked(1, true);
    trigger("N9");
    EXPECT_EQ(value(QStringLiteral("select pc_state from f_pici where pc_no='D2'")).toString(), QStringLiteral("结案"));
    EXPECT_EQ(value(QStringLiteral("select pc_state from f_pici where pc_no='D1'")).toString(), QStringLiteral("生产"));
}

// Only the administrator's middle button shows the script page; 测算 runs the current script.
TEST_F(Menu, ScriptPageAndTrialRun)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    // One active monitoring script of f_pici sets CurSTCB to 9, so that a trial run is visible in
    // the data.
    exec(QStringLiteral("insert into f_sqlcase (script_type,script_table,script_name,Script_index,Script_active,Script) values "
                        "('订单监控','f_pici','入库成本',1,1,'update f_pici set CurSTCB=9')"));
    openMonitor();
    auto *pages = control<QTabWidget>("PageControl2");
    // A raw press event at (5,5) on the tab bar is sent rather than a full click; the script
    // page's visibility is checked after each button.
    auto press = [pages](Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), button, button, Qt::NoModifier);
        QApplication::sendEvent(pages->tabBar(), &e);
    };
    press(Qt::LeftButton);
    EXPECT_FALSE(pages->isTabVisible(1));
    press(Qt::MiddleButton);
    EXPECT_TRUE(pages->isTabVisible(1));
    press(Qt::RightButton);
    EXPECT_FALSE(pages->isTabVisible(1));

    auto *edit = control<QLineEdit>("DBEdit_script_name");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("入库成本"));
    // 测算 is run through the navigator's invokable Click slot with its caption, so the script is
    // run without a mouse click.
    QMetaObject::invokeMethod(control<QObject>("MyNavigator1"), "Click", Qt::DirectConnection, Q_ARG(QString, QStringLiteral("测算")));
    EXPECT_EQ(value(QStringLiteral("select CurSTCB from f_pici")).toInt(), 9);
    EXPECT_TRUE(prompt.saw(QStringLiteral("开始计算：入库成本")));
}

// The administrator's way onto the script page and through it, by mouse and keys: a middle press
// shows and opens the page, the left press on its own tab keeps it, a press elsewhere hides it
// and selects the tab that was under the pointer; a script is edited with the navigator, saved
// and test-run; a new one gets its type and place.
TEST_F(Menu, AdministratorEditsAndTrialRunsAScriptByMouse)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    exec(QStringLiteral("insert into f_sqlcase (script_type,script_table,script_name,Script_index,Script_active,Script) values "
                        "('订单监控','f_pici','入库成本',0,1,'update f_pici set CurSTCB=9')"));
    openMonitor();
    QWidget *window = monitor();
    // The window must be exposed so the tab bar is laid out and tabRect gives real positions for
    // the clicks.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *pages = control<QTabWidget>("PageControl2");
    QTabBar *bar = pages->tabBar();
    // Each press clicks the centre of the given tab index and then processes events, so the page's
    // visibility and the current tab are settled before they are checked.
    auto pressTab = [bar](Qt::MouseButton button, int tab) {
        QTest::mouseClick(bar, button, {}, bar->tabRect(tab).center());
        QApplication::processEvents();
    };
    // Each step gives the button, the index of the tab under the pointer, and the expected
    // visibility of the script page and the current index afterwards; a hidden page takes no room
    // on the bar, so the realtime tab's place moves when the page appears or goes.
    const struct {
        Qt::MouseButton button;
        int tab;
        bool scriptPageShown;
        int current;
    } steps[] = {
        {Qt::LeftButton, 0, false, 0},
        {Qt::MiddleButton, 0, true, 1},   // shown and opened
        {Qt::LeftButton, 1, true, 1},     // its own tab keeps it
        {Qt::LeftButton, 0, false, 0},
        {Qt::MiddleButton, 2, true, 1},
        {Qt::LeftButton, 2, false, 2},    // the realtime tab, although it moved left
        {Qt::MiddleButton, 0, true, 1},
        {Qt::RightButton, 1, false, 0},
        {Qt::MiddleButton, 0, true, 1},
    };
    for (const auto &s : steps) {
        // The tab text is read before the press, so a failure names the tab that was under the
        // pointer, not the one there afterwards.
        const QString tabText = bar->tabText(s.tab);
        pressTab(s.button, s.tab);
        EXPECT_EQ(pages->isTabVisible(1), s.scriptPageShown) << "press " << int(s.button) << " on " << tabText.toStdString();
        EXPECT_EQ(pages->currentIndex(), s.current) << "press " << int(s.button) << " on " << tabText.toStdString();
    }
    // The table ends with a middle press, so the script page TabSheet5 is open for the edits that
    // follow.
    ASSERT_EQ(pages->currentWidget(), control<QWidget>("TabSheet5"));

    // The page lists the realtime scripts; the administrator picks the monitoring ones.
    auto *types = control<TRadioGroup>("RadioGroup_Scirip");
    // Item 0 of the type group selects the monitoring scripts, among which the stored 入库成本 is
    // listed.
    QRadioButton *monitoring = types->button(0);
    QTest::mouseClick(monitoring, Qt::LeftButton, {}, QPoint(8, monitoring->height() / 2));   // on the indicator
    ASSERT_EQ(types->ItemIndex(), 0);
    auto *name = control<QLineEdit>("DBEdit_script_name");
    auto *script = control<QPlainTextEdit>("DBMemo_Script");
    ASSERT_EQ(name->text(), QStringLiteral("入库成本"));
    auto *navigator = control<TMyNavigator>("MyNavigator1");
    // Each navigator command is found by its caption and must be enabled before it is clicked;
    // events are processed afterwards so the dataset's state follows.
    auto press = [navigator](const char *caption) {
        QToolButton *b = navigator->button(QString::fromUtf8(caption));
        ASSERT_NE(b, nullptr) << caption;
        ASSERT_TRUE(b->isEnabled()) << caption;
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
    };
    // 修改 puts the script into editing; Ctrl+A then selects the whole memo, so the typed text
    // replaces the script rather than adding to it.
    press("修改");
    QTest::mouseClick(script->viewport(), Qt::LeftButton);
    QTest::keyClick(script, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(script, QStringLiteral("update f_pici set CurSTCB=7"));
    // The screenshot folder is made if it does not exist; the picture records the page while the
    // script is being edited.
    QDir().mkpath(QStringLiteral(ORDMON_SHOTS_DIR));
    window->grab().save(QStringLiteral(ORDMON_SHOTS_DIR "/script-page.png"));
    press("保存");
    EXPECT_EQ(value(QStringLiteral("select Script from f_sqlcase where script_name='入库成本'")).toString(),
              QStringLiteral("update f_pici set CurSTCB=7"));
    // The trial run executes the saved text, so CurSTCB becomes 7, not 9; a start notice and a
    // completion notice with the elapsed time are shown.
    press("测算");
    EXPECT_EQ(value(QStringLiteral("select CurSTCB from f_pici")).toInt(), 7);
    EXPECT_TRUE(prompt.saw(QStringLiteral("开始计算：入库成本")));
    EXPECT_TRUE(std::any_of(prompt.shown.begin(), prompt.shown.end(),
                            [](const auto &m) { return m.text.startsWith(QStringLiteral("计算完成,耗时")); }));

    press("新增");
    QTest::mouseClick(name, Qt::LeftButton);
    // Chinese comes through the input method: its committed text.
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("本月成本"));
    QApplication::sendEvent(name, &typed);
    press("保存");
    // The new script is saved with the type 订单监控, the table F_pici, the caption 订单信息 and
    // Script_index 1 without any of them being typed; only the name was entered.
    const wage::QueryResult added = db->query(
        QStringLiteral("select script_type,script_table,table_caption,Script_index from f_sqlcase where script_name='本月成本'"));
    ASSERT_EQ(added.rows.size(), 1);
    EXPECT_EQ(added.rows[0][0].toString(), QStringLiteral("订单监控"));
    EXPECT_EQ(added.rows[0][1].toString(), QStringLiteral("F_pici"));
    EXPECT_EQ(added.rows[0][2].toString(), QStringLiteral("订单信息"));
    EXPECT_EQ(added.rows[0][3].toInt(), 1);
}

// A clerk's presses, with any button on any tab, never show the page.
TEST_F(Menu, ClerkNeverSeesTheScriptPage)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    user = QStringLiteral("张会计");
    exec(QStringLiteral("insert into usermod (mod_table,mod_func,mod_type,user_name) values ('f_pici','订单监控','拓展','张会计')"));
    openMonitor();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor()));
    auto *pages = control<QTabWidget>("PageControl2");
    QTabBar *bar = pages->tabBar();
    // All three buttons are tried on tabs 0 and 2, the only tabs the clerk can see; after each
    // click the script page must be neither visible nor current.
    for (Qt::MouseButton button : {Qt::MiddleButton, Qt::LeftButton, Qt::RightButton})
        for (int tab : {0, 2}) {
            QTest::mouseClick(bar, button, {}, bar->tabRect(tab).center());
            EXPECT_FALSE(pages->isTabVisible(1));
            EXPECT_NE(pages->currentIndex(), 1);
        }
}

} // namespace
} // namespace wagetest
