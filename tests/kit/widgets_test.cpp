// Navigator bar and notification popup (help: help_test.cpp).
#include "core/prompt.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/disgrid.h"
#include "kit/shellopen.h"
#include "kit/tmsnpopup.h"
#include "kit/tmynavigator.h"
#include "kitdb.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kittest;

TEST(TMyNavigator, ButtonsMoveEditAndReportTheirCaption)
{
    KitDb db;
    wage::Dataset ds(db.conn(), "select * from f_jijm order by dj_no");
    ds.open();
    wage::DataSource source(&ds);
    wage::DataGrid grid;
    DisGrid("f_jijm", "系统管理员", &source, db.conn(), &grid);
    const QStringList captions{"新增", "删除", "修改", "保存", "取消(&C)", "刷新", "首条", "上条", "下条", "末条", "关闭", "测算"};
    TMyNavigator nav(captions, &grid);
    nav.setEditorTarget("f_jijm", db.conn());
    QStringList clicks;
    QObject::connect(&nav, &TMyNavigator::Click, [&](const QString &c) { clicks << c; });
    ASSERT_EQ(nav.buttons().size(), captions.size());
    // kindOf ignores the mnemonic marker, so 取消(&C) is still Cancel, and an unknown caption such
    // as 测算 is Custom.
    EXPECT_EQ(TMyNavigator::kindOf("取消(&C)"), TMyNavigator::Cancel);
    EXPECT_EQ(TMyNavigator::kindOf("测算"), TMyNavigator::Custom);

    // recNo counts from 1: the last of the four rows is 4, and one step back is 3. CurCaption
    // holds the caption of the last button used.
    nav.button("末条")->click();
    EXPECT_EQ(ds.recNo(), 4);
    nav.button("上条")->click();
    EXPECT_EQ(ds.recNo(), 3);
    EXPECT_EQ(nav.CurCaption, "上条");
    // 保存 stays disabled while the dataset is browsing.
    EXPECT_FALSE(nav.button("保存")->isEnabled());

    // Without an owner's handler the editor buttons edit through DatasetEditor: the locked
    // record on row 3 refuses, row 2 edits.
    {
        wage::ScopedScriptedPrompt prompt;
        // The locked row refuses with exactly one prompt and leaves the dataset in Browse.
        nav.button("修改")->click();
        EXPECT_EQ(ds.state(), wage::Dataset::Browse);
        EXPECT_EQ(prompt.shown.size(), 1);
    }
    // 首条 then 下条 lands on row 2, which is not locked.
    nav.button("首条")->click();
    nav.button("下条")->click();
    nav.button("修改")->click();
    EXPECT_EQ(ds.state(), wage::Dataset::Edit);
    EXPECT_TRUE(nav.button("保存")->isEnabled());
    ds.setValue("ry_name", "新名字");
    // Saving writes the changed ry_name to the table, as a fresh query confirms.
    nav.button("保存")->click();
    EXPECT_EQ(GetSqlStr("select ry_name from f_jijm where dj_no=2", db.conn()), "新名字");

    // With a handler the owner decides (MyNavigator1DatasetEditor).
    QList<int> actions;
    QObject::connect(&nav, &TMyNavigator::DatasetEditorRequested, [&](int a) { actions << a; });
    // Once a handler is connected, the editing buttons only emit action codes: 新增 1, 删除 5, 修改 2,
    // 保存 3 and 取消 4.
    for (const char *c : {"新增", "删除", "修改", "保存", "取消(&C)"})
        nav.press(c);
    EXPECT_EQ(actions, (QList<int>{1, 5, 2, 3, 4}));
    // The dataset is left untouched by those presses.
    EXPECT_EQ(ds.state(), wage::Dataset::Browse);
    nav.press("测算");
    EXPECT_EQ(nav.CurCaption, "测算");
    EXPECT_EQ(clicks.last(), "测算");
    // Click fires on each button use: seven clicks above, five presses and 测算 make 13.
    EXPECT_EQ(clicks.size(), 13);
}

TEST(TMSNPopUp, ShowsAtTheBottomRightAndGoesAway)
{
    TMSNPopUp popup;
    // TimeOut 50 and ScrollSpeed 20 let the popup close well inside the three-second wait on
    // closed.
    popup.TimeOut = 50;
    popup.ScrollSpeed = 20;
    QSignalSpy closed(&popup, &TMSNPopUp::closed);
    popup.ShowPopUp("提示：", " 批量更新完成。");
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.size(), QSize(200, 121));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Its top-left corner lies right of and below the centre of the available screen area, which
    // places it at the bottom right.
    EXPECT_GT(popup.x(), area.center().x());
    EXPECT_GT(popup.y(), area.center().y());
    QDir().mkpath(WAGE_KIT_SHOTS_DIR);
    // Opacity is forced to 1 before grabbing, so the picture shows the popup fully.
    popup.setWindowOpacity(1.0);
    EXPECT_TRUE(popup.grab().save(QStringLiteral(WAGE_KIT_SHOTS_DIR) + "/msnpopup.png"));
    ASSERT_TRUE(closed.wait(3000));
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(popup.isShowing());

    // A click opens the vendor's site.
    QList<QUrl> opened;
    // The opener is replaced by one that only records the URL, and it is reset with nullptr
    // afterwards, so the click opens nothing.
    wage::setShellOpener([&](const QUrl &u) { opened << u; return true; });
    popup.URL = "http://127.0.0.1/";
    popup.ShowPopUp();
    QTest::mouseClick(&popup, Qt::LeftButton);
    wage::setShellOpener(nullptr);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("http://127.0.0.1/")});
}
