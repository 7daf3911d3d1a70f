/*
 * Shows compiled help topics in a single window per process. HelpBrowser serves every page, style
 * sheet and picture from a ChmFile through loadResource, under "chm" addresses built by topicUrl.
 * THelpWindow owns the file, builds the contents tree with parseHelpContents, and routes link
 * clicks, tree clicks and the Home button to showTopic. showHelpTopic finds or creates the window,
 * checks that the topic exists before showing anything, and records the window in a QPointer that
 * becomes null once the window, deleted on close, is gone.
 */
#include "kit/helpwindow.h"

#include "core/prompt.h"
#include "core/textcodec.h"
#include "kit/chmfile.h"
#include "kit/helpcontents.h"
#include "kit/shellopen.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QStringDecoder>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace wage {
// Contents entries keep their topic's path in this role.
constexpr int kLocalRole = Qt::UserRole + 1;

namespace {

// The scheme of every address topicUrl builds; pathInHelpFile takes the path of such an address as
// it is.
const QString kScheme = QStringLiteral("chm");

// A page's text by its declared character set; without one UTF-8 when it is valid, else GBK
// (the code page of Chinese help files).
QString decodePage(const QByteArray &bytes)
{
    // Only the first 4096 bytes are searched, read as Latin-1 so any byte sequence can match;
    // 'content="text/html; charset=gb2312"' captures "gb2312".
    static const QRegularExpression charsetRe(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9_.:\\-]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charsetRe.match(QString::fromLatin1(bytes.left(4096)));
    if (m.hasMatch()) {
        const QString name = m.captured(1).toLower();
        if (name == QLatin1String("gb2312") || name == QLatin1String("gbk") || name == QLatin1String("x-gbk")
            || name == QLatin1String("cp936"))
            return fromGbk(bytes);
        if (name == QLatin1String("utf-8") || name == QLatin1String("utf8"))
            return QString::fromUtf8(bytes);
        // Any other name is tried as a Qt decoder. An unknown name, like a missing declaration,
        // falls through to decodeLocalText.
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return decodeLocalText(bytes);
}

// The path inside the help file that a link names: "chm:/a/b.htm", or the forms of the
// platform's help viewer ("mk:@MSITStore:help.chm::/b.htm", "ms-its:help.chm::/b.htm").
QString pathInHelpFile(const QUrl &url)
{
    if (url.scheme() == kScheme)
        return url.path();
    // "ms-its:help.chm::/b.htm#x" gives "/b.htm" once the fragment is cut, passed through
    // ChmFile::normalPath. A link without "::" gives an empty path, which loadResource treats as
    // outside the file.
    const QString text = url.toString(QUrl::PrettyDecoded);
    const int sep = text.indexOf(QLatin1String("::"));
    if (sep < 0)
        return {};
    QString path = text.mid(sep + 2);
    const int hash = path.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        path.truncate(hash);
    return ChmFile::normalPath(path);
}

// The process's one help window; the QPointer becomes null once that window is deleted.
QPointer<THelpWindow> &theWindow()
{
    static QPointer<THelpWindow> w;
    return w;
}

} // namespace

HelpBrowser::HelpBrowser(QWidget *parent) : QTextBrowser(parent)
{
    // Links are followed by the window: inside the file here, everything else by the desktop.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

// Splits off a '#fragment' and normalises the rest: "a/b.htm#s2" becomes scheme "chm", path
// normalPath("a/b.htm") and fragment "s2".
QUrl HelpBrowser::topicUrl(const QString &topic)
{
    QString path = topic;
    QString fragment;
    const int hash = path.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        fragment = path.mid(hash + 1);
        path.truncate(hash);
    }
    QUrl url;
    url.setScheme(kScheme);
    url.setPath(ChmFile::normalPath(path));
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url;
}

QVariant HelpBrowser::loadResource(int type, const QUrl &name)
{
    if (!m_chm)
        return {};
    QUrl url = name;
    // Relative names resolve against the last HTML page read, or against source() before any page
    // has been read. m_page is set as each page is read, so that page's pictures resolve against
    // it.
    if (url.isRelative())
        url = (m_page.isValid() ? m_page : source()).resolved(name);
    const QString path = pathInHelpFile(url);
    if (path.isEmpty())
        return {};     // nothing is fetched from outside the help file
    QByteArray bytes;
    // A name the file does not hold yields an empty variant.
    if (!m_chm->read(path, &bytes))
        return {};
    switch (type) {
    case QTextDocument::HtmlResource:
        // Kept without the fragment, so relative resources resolve against the page itself.
        m_page = url.adjusted(QUrl::RemoveFragment);
        return decodePage(bytes);
    case QTextDocument::StyleSheetResource:
        return decodeLocalText(bytes);
    case QTextDocument::ImageResource:
        return QImage::fromData(bytes);
    default:
        // Other resource types get the raw bytes.
        return bytes;
    }
}

// Reuses the current window only when it already has the same file open. Otherwise a new window is
// opened and held in a unique_ptr, so it is destroyed if the file or the topic fails before it is
// shown.
bool showHelpTopic(QWidget *owner, const QString &chmPath, const QString &topic, const QString &shownPath)
{
    const QString caption = QStringLiteral("帮助");
    THelpWindow *w = theWindow();
    std::unique_ptr<THelpWindow> fresh;
    if (!w || w->helpFilePath() != chmPath) {
        fresh = std::make_unique<THelpWindow>(owner);
        if (!fresh->openHelpFile(chmPath)) {
            prompt().information(QStringLiteral("帮助文件已损坏，或不是有效的帮助文件：") + shownPath, caption);
            return false;
        }
        w = fresh.get();
    }
    // An empty topic means the home topic; an empty home, or a topic the file lacks, is reported
    // instead.
    const QString shown = topic.isEmpty() ? w->homeTopic() : topic;
    if (shown.isEmpty() || !w->hasTopic(shown)) {
        // The message names the requested topic, or the home topic when none was asked for.
        prompt().information(QStringLiteral("帮助文件中找不到帮助主题：") + (topic.isEmpty() ? shown : topic)
                                 + QStringLiteral("\r帮助文件：") + shownPath,
                             caption);
        return false;
    }
    if (fresh) {
        // The old window, showing another file, is closed (and deleted on close) before the new
        // window takes its place.
        if (theWindow())
            theWindow()->close();
        theWindow() = fresh.release();
    } else if (w->parentWidget() != owner) {
        // A reused window is moved under the new owner and stays a top-level window.
        w->setParent(owner, Qt::Window);
    }
    w->showTopic(shown);
    w->show();
    w->raise();
    w->activateWindow();
    return true;
}

} // namespace wage

// Builds a row of Back, Forward and Home buttons over a splitter holding the contents tree and the
// browser. Back and Forward drive the browser's history and follow its availability signals; links
// and tree items go through the slots below.
THelpWindow::THelpWindow(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    // Deleted on close, which makes theWindow() null again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("帮助"));
    resize(960, 680);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 0);
    auto button = [&](const char *name, const QString &text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(64);
        bar->addWidget(b);
        return b;
    };
    ToolButton_Back = button("ToolButton_Back", QStringLiteral("后退"));
    ToolButton_Forward = button("ToolButton_Forward", QStringLiteral("前进"));
    ToolButton_Home = button("ToolButton_Home", QStringLiteral("主页"));
    bar->addStretch();
    ToolButton_Back->setEnabled(false);
    ToolButton_Forward->setEnabled(false);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    TreeView_Contents = new QTreeWidget(m_splitter);
    TreeView_Contents->setObjectName(QStringLiteral("TreeView_Contents"));
    TreeView_Contents->setHeaderLabel(QStringLiteral("目录"));
    Browser = new wage::HelpBrowser(m_splitter);
    Browser->setObjectName(QStringLiteral("Browser"));
    // Only the browser grows when the window is resized; the tree starts 240 pixels wide.
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({240, 720});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(bar);
    layout->addWidget(m_splitter, 1);

    connect(ToolButton_Back, &QToolButton::clicked, Browser, &QTextBrowser::backward);
    connect(ToolButton_Forward, &QToolButton::clicked, Browser, &QTextBrowser::forward);
    connect(ToolButton_Home, &QToolButton::clicked, this, &THelpWindow::ToolButton_HomeClick);
    connect(Browser, &QTextBrowser::backwardAvailable, ToolButton_Back, &QWidget::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, ToolButton_Forward, &QWidget::setEnabled);
    connect(Browser, &QTextBrowser::anchorClicked, this, &THelpWindow::BrowserAnchorClicked);
    connect(Browser, &QTextBrowser::sourceChanged, this, &THelpWindow::BrowserSourceChanged);
    connect(TreeView_Contents, &QTreeWidget::itemClicked, this, &THelpWindow::TreeView_ContentsItemClicked);
    // Both a click and activation (for example Enter) open the item's topic.
    connect(TreeView_Contents, &QTreeWidget::itemActivated, this, &THelpWindow::TreeView_ContentsItemClicked);
}

THelpWindow::~THelpWindow() = default;

THelpWindow *THelpWindow::current() { return wage::theWindow(); }

// A file that fails to open leaves the window's current file untouched. A file that opens replaces
// it, clears the history and rebuilds the contents.
bool THelpWindow::openHelpFile(const QString &path)
{
    auto chm = std::make_shared<wage::ChmFile>(path);
    if (!chm->isOpen())
        return false;
    m_chm = chm;
    Browser->setHelpFile(chm);
    Browser->clearHistory();
    setWindowTitle(chm->title().isEmpty() ? QStringLiteral("帮助") : chm->title());
    loadContents();
    return true;
}

QString THelpWindow::helpFilePath() const { return m_chm ? m_chm->path() : QString(); }

bool THelpWindow::hasTopic(const QString &topic) const
{
    // Looks up the normalised path without its fragment, so "a.htm#s" exists whenever "a.htm"
    // does.
    return m_chm && m_chm->contains(wage::HelpBrowser::topicUrl(topic).path());
}

QString THelpWindow::homeTopic() const
{
    if (!m_chm)
        return {};
    // The default topic counts only when the file holds it. Otherwise the first tree item, in
    // depth-first order, that has a topic is used.
    if (!m_chm->defaultTopic().isEmpty() && m_chm->contains(m_chm->defaultTopic()))
        return m_chm->defaultTopic();
    for (QTreeWidgetItemIterator it(TreeView_Contents); *it; ++it) {
        const QString local = (*it)->data(0, wage::kLocalRole).toString();
        if (!local.isEmpty())
            return local;
    }
    return {};
}

void THelpWindow::showTopic(const QString &topic)
{
    Browser->setSource(wage::HelpBrowser::topicUrl(topic), QTextDocument::HtmlResource);
}

QString THelpWindow::currentTopic() const
{
    // Paths from topicUrl start with '/'; the leading slashes are removed here.
    QString path = Browser->source().path();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

// A file without a contents file yields no entries and a hidden tree.
void THelpWindow::loadContents()
{
    TreeView_Contents->clear();
    QByteArray bytes;
    if (!m_chm->contentsFile().isEmpty())
        m_chm->read(m_chm->contentsFile(), &bytes);
    const QList<wage::HelpContentsEntry> entries = wage::parseHelpContents(wage::decodeLocalText(bytes));
    // The contents file lies in the root; its topics are named relative to it.
    const QUrl base = wage::HelpBrowser::topicUrl(m_chm->contentsFile());
    QList<QTreeWidgetItem *> parents;
    for (const wage::HelpContentsEntry &e : entries) {
        // parents holds the open item at each level; cutting it to the entry's level makes the
        // last one the parent. With levels 0,1,1,0, the second and third go under the first and
        // the fourth goes to the top; a jump from 0 to 2 nests only one level deeper.
        while (parents.size() > e.level)
            parents.removeLast();
        QTreeWidgetItem *item = parents.isEmpty() ? new QTreeWidgetItem(TreeView_Contents)
                                                  : new QTreeWidgetItem(parents.last());
        item->setText(0, e.name);
        if (!e.local.isEmpty()) {
            QString local = e.local;
            // A Local written as "help.chm::/x.htm" keeps only the part after "::".
            const int sep = local.indexOf(QLatin1String("::"));
            if (sep >= 0)
                local = local.mid(sep + 2);
            // Resolving against the contents file's address turns "sub/../x.htm#a" into path
            // "/x.htm" and fragment "a"; the stored path drops the leading slash.
            const QUrl resolved = base.resolved(QUrl(local));
            QString path = resolved.path(QUrl::FullyDecoded);
            if (resolved.hasFragment())
                path += QLatin1Char('#') + resolved.fragment(QUrl::FullyDecoded);
            while (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
            item->setData(0, wage::kLocalRole, path);
        }
        parents << item;
    }
    TreeView_Contents->expandAll();
    TreeView_Contents->setVisible(!entries.isEmpty());
}

void THelpWindow::BrowserAnchorClicked(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Web and mail links are handed to the desktop.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        wage::shellOpen(url);
        return;
    }
    // chm links are loaded as they stand, without a hasTopic check.
    if (scheme == QLatin1String("chm")) {
        Browser->setSource(url, QTextDocument::HtmlResource);
        return;
    }
    // The platform help viewer's own forms name the topic after "::".
    const QString text = url.toString(QUrl::FullyDecoded);
    const int sep = text.indexOf(QLatin1String("::"));
    // Other links are ignored when they lack "::" or name a topic the file does not hold.
    if (sep >= 0 && hasTopic(text.mid(sep + 2)))
        showTopic(text.mid(sep + 2));
}

void THelpWindow::BrowserSourceChanged(const QUrl &url)
{
    // The browser's history (and so source()) takes the new page only after this signal.
    QString topic = url.path();
    // "/a/b.htm" becomes "a/b.htm", the form stored in the tree items.
    while (topic.startsWith(QLatin1Char('/')))
        topic.remove(0, 1);
    const QString title = Browser->documentTitle();
    const QString fileTitle = m_chm && !m_chm->title().isEmpty() ? m_chm->title() : QStringLiteral("帮助");
    // The title is the file title, followed by " - " and the page title when the page has one that
    // differs.
    setWindowTitle(title.isEmpty() || title == fileTitle ? fileTitle : fileTitle + QStringLiteral(" - ") + title);
    // Blocked so that selecting the matching item emits no tree signals.
    const QSignalBlocker block(TreeView_Contents);
    for (QTreeWidgetItemIterator it(TreeView_Contents); *it; ++it) {
        // The first item whose topic, without its fragment, matches the page regardless of case
        // becomes current; if none matches, the selection is cleared.
        if ((*it)->data(0, wage::kLocalRole).toString().section(QLatin1Char('#'), 0, 0).compare(topic, Qt::CaseInsensitive) == 0) {
            TreeView_Contents->setCurrentItem(*it);
            return;
        }
    }
    TreeView_Contents->clearSelection();
}

void THelpWindow::TreeView_ContentsItemClicked(QTreeWidgetItem *item, int)
{
    // Headings carry no topic and do nothing; topics missing from the file are ignored.
    const QString local = item ? item->data(0, wage::kLocalRole).toString() : QString();
    if (!local.isEmpty() && hasTopic(local))
        showTopic(local);
}

void THelpWindow::ToolButton_HomeClick()
{
    // No home topic leaves the current page as it is.
    const QString home = homeTopic();
    if (!home.isEmpty())
        showTopic(home);
}
