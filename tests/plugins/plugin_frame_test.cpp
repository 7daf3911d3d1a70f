// The start-up frame of the five real plug-ins, hosted in-process by the host's own parts.
#include "hostfixture.h"

#include "contract/hostobjects.h"
#include "core/textcodec.h"
#include "db/datasource.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

using namespace wagetest;

namespace {
// The parameter string the plug-ins take: function name, a comma, then the user name.
QString params(const PluginCase &c, const QString &user)
{
    return QString::fromUtf8(c.function) + QLatin1Char(',') + user;
}
// What the frame must never show; the option window's notices of its loaded switches
// ("... 已选择 ...") are that window's own behaviour, not the frame's.
QStringList unexpectedPrompts(const wage::ScriptedPrompt &prompt)
{
    // Keeps every prompt except the option window's "  已选择  " notices, with caption and text
    // joined for readable failure output.
    QStringList out;
    for (const wage::PromptRecord &r : prompt.shown)
        if (!r.text.contains(QStringLiteral("  已选择  ")))
            out << r.caption + QLatin1Char(':') + r.text;
    return out;
}
} // namespace

// The administrator opens every plug-in with the function name as window title, and closing
// removes the window, without a single rights query being made.
TEST_F(HostFixture, AdministratorOpensEveryPluginWithoutQueryingRights)
{
    for (const PluginCase &c : pluginCases()) {
        SCOPED_TRACE(c.name);
        show(c, params(c, QStringLiteral("系统管理员")));
        QWidget *form = window(c.windowClass);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QString::fromUtf8(c.function));
        plugin(c).close();
        EXPECT_EQ(window(c.windowClass), nullptr);
    }
    EXPECT_EQ(usermodQueries(), 0);
    EXPECT_EQ(unexpectedPrompts(prompt), QStringList());
}

// A user without the right costs one rights query per call and gets one Warning 无此权限, with no
// window and no progress display left over; a second call queries again instead of remembering the
// refusal.
TEST_F(HostFixture, UserWithoutRightIsRefusedAndNoWindowRemains)
{
    for (const PluginCase &c : pluginCases()) {
        SCOPED_TRACE(c.name);
        prompt.shown.clear();
        const int before = usermodQueries();
        show(c, params(c, QStringLiteral("张三")));
        EXPECT_EQ(usermodQueries(), before + 1);
        ASSERT_EQ(prompt.shown.size(), 1);
        EXPECT_EQ(prompt.shown.at(0).kind, wage::PromptKind::Warning);
        EXPECT_EQ(prompt.shown.at(0).text, QStringLiteral("无此权限"));
        EXPECT_EQ(window(c.windowClass), nullptr);
        EXPECT_FALSE(progressShowing());
        // The next call builds a new window and asks again.
        show(c, params(c, QStringLiteral("张三")));
        EXPECT_EQ(usermodQueries(), before + 2);
        EXPECT_EQ(window(c.windowClass), nullptr);
    }
    // Only the docked page of batchpiece was added, and it went with its window.
    EXPECT_EQ(mainForm->module(QStringLiteral("f_juar"))->pagec->count(), 1);
}

// For a granted user the second show returns the same window; whether it queries rights again
// depends on the case's recheckOnReshow. Closing frees the window, which the QPointer sees, and
// the next show builds a new one with a new query.
TEST_F(HostFixture, ReshowFollowsEachPluginsPath)
{
    for (const PluginCase &c : pluginCases()) {
        SCOPED_TRACE(c.name);
        grant(QString::fromUtf8(c.table), QString::fromUtf8(c.function), QStringLiteral("李四"));
        const int before = usermodQueries();
        show(c, params(c, QStringLiteral("李四")));
        QPointer<QWidget> first = window(c.windowClass);
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(usermodQueries(), before + 1);
        show(c, params(c, QStringLiteral("李四")));
        EXPECT_EQ(window(c.windowClass), first.data());
        EXPECT_EQ(usermodQueries(), before + (c.recheckOnReshow ? 2 : 1));
        // CloseMyform frees the window; the next call builds a fresh one.
        plugin(c).close();
        EXPECT_TRUE(first.isNull());
        show(c, params(c, QStringLiteral("李四")));
        EXPECT_NE(window(c.windowClass), nullptr);
        EXPECT_EQ(usermodQueries(), before + (c.recheckOnReshow ? 3 : 2));
        plugin(c).close();
    }
    EXPECT_EQ(unexpectedPrompts(prompt), QStringList());
}

TEST_F(HostFixture, ParametersAreTrimmedAndNamesQuoted)
{
    // Entry 2 of pluginCases is the options plug-in under the f_jijm table and the 选项设置 function.
    const PluginCase &pieceopt = pluginCases().at(2);
    grant(QStringLiteral("f_jijm"), QStringLiteral("选项设置"), QStringLiteral("O'Neil"));
    // Spaces around both parts are trimmed, and the apostrophe in O'Neil still matches the grant
    // made for that exact name.
    show(pieceopt, QStringLiteral("  选项设置 ,  O'Neil  "));
    QWidget *form = window(pieceopt.windowClass);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("选项设置"));
    EXPECT_EQ(unexpectedPrompts(prompt), QStringList());
    plugin(pieceopt).close();

    // A name built to widen the query is one (unknown) value.
    show(pieceopt, QStringLiteral("选项设置,x' or '1'='1"));
    // The widening name matches no grant, so no window opens and the refusal notice is shown.
    EXPECT_EQ(window(pieceopt.windowClass), nullptr);
    EXPECT_TRUE(prompt.saw(QStringLiteral("无此权限")));
}

// Monitor fills the host's rectangle less 10 pixels of height, the adjustment window takes the
// host's size and switches f_jijm's pages back to the first, and batchpiece docks as a page of
// f_juar's pagec; both windows show the version label.
TEST_F(HostFixture, WindowBoundsVersionLabelsAndDocking)
{
    const QString version = QStringLiteral("插件版本：") + QStringLiteral(WAGE_PROJECT_VERSION);
    const QRect host = mainForm->geometry();

    const PluginCase &ordmon = pluginCases().at(0);
    show(ordmon, params(ordmon, QStringLiteral("系统管理员")));
    QWidget *monitor = window(ordmon.windowClass);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->geometry(), QRect(host.x(), host.y(), host.width(), host.height() - 10));
    EXPECT_EQ(monitor->findChild<QLabel *>(QStringLiteral("StatusPanel0"))->text(), version);
    EXPECT_FALSE(progressShowing());

    const PluginCase &priceadj = pluginCases().at(1);
    QTabWidget *jijmPages = mainForm->openModule(QStringLiteral("f_jijm"))->pagec;
    // A second page is added and selected, so a current index of 0 afterwards shows the adjustment
    // plug-in selected the first page.
    jijmPages->addTab(new QWidget, QStringLiteral("其他"));
    jijmPages->setCurrentIndex(1);
    show(priceadj, params(priceadj, QStringLiteral("系统管理员")));
    QWidget *adjust = window(priceadj.windowClass);
    ASSERT_NE(adjust, nullptr);
    EXPECT_FALSE(adjust->isVisible());   // the modal loop ended with its close box
    EXPECT_EQ(adjust->size(), host.size());
    EXPECT_EQ(adjust->findChild<QLabel *>(QStringLiteral("StatusPanel0"))->text(), version);
    EXPECT_EQ(jijmPages->currentIndex(), 0);

    // batchpiece docks into "pagec" as a page of its own; re-showing activates that page.
    const PluginCase &batch = pluginCases().at(4);
    QTabWidget *pages = mainForm->openModule(QStringLiteral("f_juar"))->pagec;
    show(batch, params(batch, QStringLiteral("系统管理员")));
    // One existing page plus the docked batch page.
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(pages->tabText(1), QStringLiteral("批量新增"));
    EXPECT_STREQ(pages->widget(1)->metaObject()->className(), "TPlxzForm");
    pages->setCurrentIndex(0);
    // Showing again selects the existing page instead of adding another.
    show(batch, params(batch, QStringLiteral("系统管理员")));
    EXPECT_EQ(pages->currentIndex(), 1);
    plugin(batch).close();
    // Closing the plug-in removes its page along with its window.
    EXPECT_EQ(pages->count(), 1);
}

// findHostObject compares names case-insensitively and returns the nearer of two matches; a name
// with no match, or a null root, gives nullptr.
TEST(HostObjects, LookupIgnoresCaseAndPrefersTheNearestObject)
{
    QObject root;
    // The deeper match is created first, so the result does not depend on creation order.
    auto *deep = new QObject(new QObject(&root));
    deep->setObjectName(QStringLiteral("DataSource1"));
    auto *near = new QObject(&root);
    near->setObjectName(QStringLiteral("datasource1"));
    EXPECT_EQ(wage::findHostObject(&root, QStringLiteral("DATASOURCE1")), near);
    EXPECT_EQ(wage::findHostObject(&root, QStringLiteral("pagec")), nullptr);
    EXPECT_EQ(wage::findHostObject(nullptr, QStringLiteral("pagec")), nullptr);
}

// The f_pici module window exposes every name the plug-ins look up, and the data module exposes
// the connection.
TEST_F(HostFixture, ModuleWindowHoldsTheNamedObjects)
{
    host::TModuleForm *orders = mainForm->openModule(QStringLiteral("f_pici"));
    for (const char *name : {"datasource1", "DataSource2", "pagec", "ToolButton1", "ToolButton3", "ToolButton13", "DBGridEhD"})
        EXPECT_NE(wage::findHostObject(orders, QString::fromLatin1(name)), nullptr) << name;
    EXPECT_NE(wage::findHostObject(&dataModule, QStringLiteral("ADOConnection1")), nullptr);
    // The lines follow the current order through :pc_id.
    EXPECT_EQ(orders->DataSource2->dataSet()->recordCount(), 1);
    // ToolButton1 puts the orders into Insert; cancel discards that record so nothing is written.
    orders->ToolButton1->click();
    EXPECT_EQ(orders->datasource1->dataSet()->state(), wage::Dataset::Insert);
    orders->datasource1->dataSet()->cancel();
}

// Two shows of the monitor add exactly one table shaped like f_jijm, and closing the plug-in
// removes it, leaving the table list as it was.
TEST_F(HostFixture, OrdmonScratchTableLivesAsLongAsItsWindow)
{
    const PluginCase &ordmon = pluginCases().at(0);
    const QStringList before = dataModule.ADOConnection1->tableNames();
    show(ordmon, params(ordmon, QStringLiteral("系统管理员")));
    show(ordmon, params(ordmon, QStringLiteral("系统管理员")));
    QStringList added = dataModule.ADOConnection1->tableNames();
    for (const QString &t : before)
        added.removeAll(t);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(dataModule.ADOConnection1->columns(QStringLiteral("select * from ") + added.first()),
              dataModule.ADOConnection1->columns(QStringLiteral("select * from f_jijm")));
    plugin(ordmon).close();
    EXPECT_EQ(dataModule.ADOConnection1->tableNames(), before);
}

TEST_F(HostFixture, ClosingAModuleReleasesItsPluginWindows)
{
    const PluginCase &ordmon = pluginCases().at(0);
    const PluginCase &batch = pluginCases().at(4);
    show(ordmon, params(ordmon, QStringLiteral("系统管理员")));
    show(batch, params(batch, QStringLiteral("系统管理员")));
    ASSERT_NE(window(ordmon.windowClass), nullptr);
    ASSERT_NE(window(batch.windowClass), nullptr);
    mainForm->closeModules();
    EXPECT_EQ(window(ordmon.windowClass), nullptr);
    EXPECT_EQ(window(batch.windowClass), nullptr);
}

// The host's module is closed (its close box: CloseMyform) while a plug-in is still starting:
// the start-up's progress display runs the host's messages. The start-up ends there, no right
// check follows, no window or progress display stays, and the next call starts afresh.
TEST_F(HostFixture, ModuleClosedDuringStartUpEndsTheStartUpCleanly)
{
    // Only the first two plug-in cases are run here.
    for (const PluginCase &c : {pluginCases().at(0), pluginCases().at(1)}) {
        SCOPED_TRACE(c.name);
        prompt.shown.clear();
        host::TModuleForm *module = mainForm->openModule(QString::fromUtf8(c.table));
        ASSERT_NE(module, nullptr);
        // The module's parent widget is the window whose close box ends the module; the QPointer
        // shows whether it was freed.
        QPointer<QWidget> closeBox = module->parentWidget();
        // A zero-delay timer runs at the first event processing, which is the progress display
        // inside show, so the module closes mid start-up.
        QTimer::singleShot(0, timers.get(), [closeBox] {
            if (closeBox)
                closeBox->close();
        });
        const int before = usermodQueries();
        show(c, params(c, QStringLiteral("张三")));
        // Deferred deletes are delivered so the QPointer and window checks see the freed objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(closeBox.isNull());
        EXPECT_EQ(window(c.windowClass), nullptr);
        EXPECT_FALSE(progressShowing());
        // No rights query ran, because the start-up ended before reaching it.
        EXPECT_EQ(usermodQueries(), before);
        EXPECT_EQ(unexpectedPrompts(prompt), QStringList());

        // A later call, as administrator, starts afresh and opens its window.
        show(c, params(c, QStringLiteral("系统管理员")));
        EXPECT_NE(window(c.windowClass), nullptr);
        plugin(c).close();
        EXPECT_EQ(window(c.windowClass), nullptr);
    }
}

// The modal adjustment window is freed by a module closed while it shows: the modal loop ends
// and the window goes once ShowDLLForm has returned.
TEST_F(HostFixture, ModuleClosedWhileTheModalWindowShows)
{
    const PluginCase &priceadj = pluginCases().at(1);
    host::TModuleForm *module = mainForm->openModule(QStringLiteral("f_jijm"));
    QPointer<QWidget> closeBox = module->parentWidget();
    // Polls every 20 ms until the modal window is visible, then stops itself and closes the module
    // under it.
    auto *timer = new QTimer(timers.get());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, closeBox, &priceadj] {
        QWidget *w = window(priceadj.windowClass);
        if (w && w->isVisible() && closeBox) {
            timer->stop();
            closeBox->close();
        }
    });
    timer->start();
    // The parameters are passed to show as GBK-encoded bytes.
    const QByteArray gbk = wage::toGbk(params(priceadj, QStringLiteral("系统管理员")));
    EXPECT_TRUE(plugin(priceadj).show(nullptr, gbk.constData(), module, &dataModule));
    // Once show has returned, the window freed by the module closing is gone.
    EXPECT_EQ(window(priceadj.windowClass), nullptr);
    EXPECT_EQ(unexpectedPrompts(prompt), QStringList());
}
