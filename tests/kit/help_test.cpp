// Help topics shown from a help file compiled by a real CHM compiler (fixtures/make_help_chm.py):
// the topic with its picture, links, back and forward, the contents, all driven by mouse clicks;
// and the messages for a missing file, a file that is no help file and a missing topic.
#include "core/prompt.h"
#include "kit/chmfile.h"
#include "kit/helpcontents.h"
#include "kit/helpwindow.h"
#include "kit/htmlhelp.h"
#include "kit/shellopen.h"
#include "testdir.h"

#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

namespace {

const QString kHelpFixture = QStringLiteral(WAGE_KIT_FIXTURES_DIR "/help/help.chm");

struct HelpFixture {
    wagetest::ProgramDirFixture dir;
    QWidget owner;
    QList<QUrl> opened;
    HelpFixture()
    {
        QFile::copy(kHelpFixture, dir.file("help.chm"));
        owner.resize(400, 300);
        owner.show();
        wage::setShellOpener([this](const QUrl &u) { opened << u; return true; });
    }
    ~HelpFixture() { wage::setShellOpener(nullptr); }
    // The system's form of the address: program directory, a backslash, the file and the topic.
    QString address(const QString &topic) const { return QDir::toNativeSeparators(dir.path()) + "\\help.chm::/" + topic; }
};

// Where the text `text` stands in the browser, in its viewport's coordinates.
QPoint pointOfText(QTextBrowser *b, const QString &text)
{
    const QTextCursor found = b->document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor mid(b->document());
    mid.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    return b->cursorRect(mid).center();
}

void clickText(QTextBrowser *b, const QString &text)
{
    b->ensureCursorVisible();
    QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, pointOfText(b, text));
}

QTreeWidgetItem *contentsItem(QTreeWidget *tree, const QString &name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

int redPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == QColor(200, 30, 30) ? 1 : 0;
    return n;
}

} // namespace

TEST(HtmlHelp, ShowsTheTopicOfARealHelpFileAndFollowsClicks)
{
    HelpFixture f;
    wage::ScopedScriptedPrompt prompt;
    ASSERT_TRUE(HtmlHelp(&f.owner, f.address("订单监控.htm"), HH_DISPLAY_TOPIC, 0));
    EXPECT_TRUE(prompt.shown.isEmpty());
    THelpWindow *w = THelpWindow::current();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->parentWidget(), &f.owner);
    EXPECT_EQ(w->currentTopic(), "订单监控.htm");
    // Title of the file (GBK in the file) and of the page.
    EXPECT_EQ(w->windowTitle(), "计件工资系统帮助 - 订单监控");
    EXPECT_TRUE(w->Browser->toPlainText().contains("订单产能动态监控：刷新、汇总统计和暂停。"));
    EXPECT_FALSE(w->ToolButton_Back->isEnabled());

    // The contents beside it, in the file's order and nesting, the shown topic selected.
    QStringList names;
    for (QTreeWidgetItemIterator it(w->TreeView_Contents); *it; ++it)
        names << QString(((*it)->parent() ? (*it)->parent()->parent() ? "    " : "  " : "")) + (*it)->text(0);
    EXPECT_EQ(names, (QStringList{"计件工资系统", "  订单监控", "  工价调整 & 调价单", "    计件选项设置", "  预估工价"}));
    ASSERT_NE(w->TreeView_Contents->currentItem(), nullptr);
    EXPECT_EQ(w->TreeView_Contents->currentItem()->text(0), "订单监控");

    // The picture from the file's sub-folder is drawn (a red 120 x 40 bar).
    QTest::qWait(50);
    const QImage shot = w->grab().toImage();
    EXPECT_GE(redPixels(shot), 120 * 40 * 9 / 10);
    QDir().mkpath(WAGE_KIT_SHOTS_DIR);
    EXPECT_TRUE(shot.save(QStringLiteral(WAGE_KIT_SHOTS_DIR) + "/helpwindow.png"));

    // A link to another topic, back and forward.
    clickText(w->Browser, "工价调整");
    EXPECT_EQ(w->currentTopic(), "工价调整.html");
    EXPECT_EQ(w->windowTitle(), "计件工资系统帮助 - 工价调整");
    EXPECT_TRUE(w->ToolButton_Back->isEnabled());
    EXPECT_EQ(w->TreeView_Contents->currentItem()->text(0), "工价调整 & 调价单");
    QTest::mouseClick(w->ToolButton_Back, Qt::LeftButton);
    EXPECT_EQ(w->currentTopic(), "订单监控.htm");
    EXPECT_TRUE(w->ToolButton_Forward->isEnabled());
    QTest::mouseClick(w->ToolButton_Forward, Qt::LeftButton);
    EXPECT_EQ(w->currentTopic(), "工价调整.html");

    // A link to a place further down another topic scrolls there.
    clickText(w->Browser, "计件选项的奖励设置");
    EXPECT_EQ(w->currentTopic(), "计件选项设置.html");
    EXPECT_GT(w->Browser->verticalScrollBar()->value(), 0);

    // A contents entry.
    QTreeWidgetItem *item = contentsItem(w->TreeView_Contents, "预估工价");
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(w->TreeView_Contents->viewport(), Qt::LeftButton, {},
                      w->TreeView_Contents->visualItemRect(item).center());
    EXPECT_EQ(w->currentTopic(), "预估工价.html");
    EXPECT_TRUE(w->Browser->toPlainText().contains("按纸箱尺寸和工资目标估算工序单价。"));
    // A heading without a topic leaves the page as it is.
    QTest::mouseClick(w->TreeView_Contents->viewport(), Qt::LeftButton, {},
                      w->TreeView_Contents->visualItemRect(contentsItem(w->TreeView_Contents, "计件工资系统")).center());
    EXPECT_EQ(w->currentTopic(), "预估工价.html");

    // Home is the file's default topic; a link out of the file goes to the desktop.
    QTest::mouseClick(w->ToolButton_Home, Qt::LeftButton);
    EXPECT_EQ(w->currentTopic(), "订单监控.htm");
    clickText(w->Browser, "技术支持");
    EXPECT_EQ(f.opened, QList<QUrl>{QUrl("http://127.0.0.1:9/")});
    EXPECT_EQ(w->currentTopic(), "订单监控.htm");

    // The next call of the same file shows its topic in the same window.
    ASSERT_TRUE(HtmlHelp(&f.owner, f.address("计件选项设置.html"), HH_DISPLAY_TOPIC, 0));
    EXPECT_EQ(THelpWindow::current(), w);
    EXPECT_EQ(w->currentTopic(), "计件选项设置.html");
    EXPECT_TRUE(prompt.shown.isEmpty());
}

TEST(HtmlHelp, MissingFileBrokenFileAndMissingTopicAreReported)
{
    QString file, topic;
    wage::splitHelpPath("C:\\wage\\\\help.chm::/计件选项设置.html", &file, &topic);
    EXPECT_EQ(file, "C:/wage/help.chm");
    EXPECT_EQ(topic, "计件选项设置.html");

    HelpFixture f;
    QFile::remove(f.dir.file("help.chm"));
    {
        wage::ScopedScriptedPrompt prompt;
        EXPECT_FALSE(HtmlHelp(&f.owner, f.address("订单监控.htm"), HH_DISPLAY_TOPIC, 0));
        ASSERT_EQ(prompt.shown.size(), 1);
        EXPECT_TRUE(prompt.shown[0].text.startsWith("找不到帮助文件："));
        EXPECT_TRUE(prompt.shown[0].text.contains("订单监控.htm"));
        EXPECT_EQ(THelpWindow::current(), nullptr);
    }
    // Names in the program directory are found without regard to case; this one is no help file.
    f.dir.write("HELP.CHM", "ITSF");
    {
        wage::ScopedScriptedPrompt prompt;
        EXPECT_FALSE(HtmlHelp(&f.owner, f.address("订单监控.htm"), HH_DISPLAY_TOPIC, 0));
        ASSERT_EQ(prompt.shown.size(), 1);
        EXPECT_TRUE(prompt.shown[0].text.startsWith("帮助文件已损坏，或不是有效的帮助文件：")) << prompt.shown[0].text.toStdString();
        EXPECT_EQ(THelpWindow::current(), nullptr);
    }
    QFile::remove(f.dir.file("HELP.CHM"));
    QFile::copy(kHelpFixture, f.dir.file("help.chm"));
    {
        wage::ScopedScriptedPrompt prompt;
        EXPECT_FALSE(HtmlHelp(&f.owner, f.address("没有的主题.html"), HH_DISPLAY_TOPIC, 0));
        ASSERT_EQ(prompt.shown.size(), 1);
        EXPECT_TRUE(prompt.shown[0].text.startsWith("帮助文件中找不到帮助主题：没有的主题.html")) << prompt.shown[0].text.toStdString();
        EXPECT_EQ(THelpWindow::current(), nullptr);
    }
    // Without a topic the file's default topic is shown.
    wage::ScopedScriptedPrompt prompt;
    EXPECT_TRUE(HtmlHelp(&f.owner, QDir::toNativeSeparators(f.dir.path()) + "\\help.chm", HH_DISPLAY_TOPIC, 0));
    ASSERT_NE(THelpWindow::current(), nullptr);
    EXPECT_EQ(THelpWindow::current()->currentTopic(), "订单监控.htm");
}

TEST(HelpContents, SitemapListsWithEntitiesMergedEntriesAndDeepNesting)
{
    const QString deep = QString("<ul>").repeated(50) + "<li><object type=\"text/sitemap\"><param name=\"Name\" value=\"深\"></object>";
    const QList<wage::HelpContentsEntry> entries = wage::parseHelpContents(
        "<!-- <object type=\"text/sitemap\"><param name=\"Name\" value=\"注释\"></object> -->"
        "<UL><LI><OBJECT type=\"text/sitemap\"><PARAM name=\"Name\" value=\"A &amp; B &#20013;\">"
        "<param name='Local' value=sub/a.htm><param name=\"Name\" value=\"第二个名字\"><param name=\"Local\" value=\"b.htm\"></OBJECT>"
        "<UL><LI><object type=\"text/sitemap\"><param name=\"Name\" value=\"子\"><param name=\"Local\" value=\"c.htm#x\"></object></UL>"
        "<LI><object type=\"text/site properties\"><param name=\"Name\" value=\"不是条目\"></object></UL>" + deep);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].name, "A & B 中");
    EXPECT_EQ(entries[0].local, "sub/a.htm");
    EXPECT_EQ(entries[0].level, 0);
    EXPECT_EQ(entries[1].name, "子");
    EXPECT_EQ(entries[1].local, "c.htm#x");
    EXPECT_EQ(entries[1].level, 1);
    EXPECT_EQ(entries[2].level, wage::kHelpContentsMaxLevel);
}
