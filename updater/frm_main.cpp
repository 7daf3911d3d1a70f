// The main window's components and the small handlers that only concern them.
#include "frm_main.h"

#include <QDialog>

#include "processes.h"
#include "selfupdate.h"
#include "updaterfiles.h"

#include "core/appdir.h"
#include "core/errlog.h"
#include "core/prompt.h"
#include "core/wageerror.h"
#include "net/alert.h"
#include "db/connection.h"
#include "progress/tprogress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

// ---- TWebBrowser ----

TWebBrowser::TWebBrowser(QWidget *parent) : QWidget(parent) {}

// Records the address, then sends a GET through one manager shared by every call. The manager is
// created on first use and parented to the application, so it outlives this widget. The reply body
// is never read, the reply is deleted when it finishes, and the transfer gives up after 10000 ms
// without progress.
void TWebBrowser::navigate(const QString &url)
{
    // The visit only tells the vendor which installation looked; the page itself is not shown.
    m_visited << url;
    static QNetworkAccessManager *manager = nullptr;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(10000);
    QNetworkReply *reply = manager->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// ---- TStatusBar ----

TStatusBar::TStatusBar(QWidget *parent) : QWidget(parent)
{
    // Builds four panels: the first three are fixed at 180, 180 and 250 pixels, and the last has a
    // 50-pixel minimum and stretch 1 so it takes the remaining width. m_drawn is kept index for
    // index with m_panels.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const int widths[] = {180, 180, 250, 50};
    for (int i = 0; i < 4; ++i) {
        auto *panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        if (i < 3)
            panel->setFixedWidth(widths[i]);
        else
            panel->setMinimumWidth(widths[i]);
        layout->addWidget(panel, i == 3 ? 1 : 0);
        m_panels << panel;
        m_drawn << false;
    }
    setFixedHeight(22);
}

QString TStatusBar::panelText(int index) const
{
    // An out-of-range index gives an empty string instead of failing.
    return index >= 0 && index < m_panels.size() ? m_panels.at(index)->text() : QString();
}

void TStatusBar::setPanelText(int index, const QString &text)
{
    if (index >= 0 && index < m_panels.size())
        m_panels.at(index)->setText(text);
}

// QList::value returns false for an index outside the list.
bool TStatusBar::panelOwnerDrawn(int index) const { return m_drawn.value(index); }

// Marking a panel drawn emits drawPanel at once with its current geometry so that a listener can
// place its content. Clearing the mark emits nothing, so the listener must remove what it placed,
// as setPanel3Drawn does.
void TStatusBar::setPanelOwnerDrawn(int index, bool drawn)
{
    if (index < 0 || index >= m_panels.size())
        return;
    m_drawn[index] = drawn;
    if (drawn)
        emit drawPanel(index, panelRect(index));
}

QRect TStatusBar::panelRect(int index) const
{
    return m_panels.value(index) ? m_panels.at(index)->geometry() : QRect();
}

// A resize can move the panels, so every owner-drawn panel is announced again with its new
// rectangle.
void TStatusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (int i = 0; i < m_drawn.size(); ++i)
        if (m_drawn.at(i))
            emit drawPanel(i, panelRect(i));
}

// ---- TFrm_Main ----

namespace {

// Builds a QTreeWidget that behaves as a flat, read-only list with whole-row selection; the widths
// apply to the first widths.size() columns.
QTreeWidget *listView(const QString &name, const QStringList &columns, const QList<int> &widths, QWidget *parent)
{
    auto *view = new QTreeWidget(parent);
    view->setObjectName(name);
    view->setColumnCount(columns.size());
    view->setHeaderLabels(columns);
    for (int i = 0; i < widths.size(); ++i)
        view->setColumnWidth(i, widths.at(i));
    view->setRootIsDecorated(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
}

// The product picture is painted in code: bold white text centred on a 120×60 blue pixmap.
QPixmap productPicture()
{
    QPixmap pixmap(120, 60);
    pixmap.fill(QColor(0x1e, 0x5a, 0xa8));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("计件工资"));
    return pixmap;
}

} // namespace

// The default ending, program-start, modal-display and task-kill functions are set after the
// window is built; tests overwrite these members after construction.
TFrm_Main::TFrm_Main(const QStringList &parameters, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_parameters(parameters)
{
    setObjectName(QStringLiteral("Frm_Main"));
    buildWindow();
    killApplication = [](int exitCode) { updater::EndProcessNow(exitCode); };
    startProgram = [](const QString &fileName) { return updater::StartProgram(fileName); };
    showModal = [](QDialog *window) { window->exec(); };
    killTask = [](const QString &programName, bool kill) { return updater::KillTask(programName, kill); };
}

void TFrm_Main::buildWindow()
{
    setWindowTitle(QStringLiteral("在线升级"));
    setFixedSize(889, 597);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0));
    setPalette(pal);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 0);
    root->setSpacing(4);

    Panel3 = new QLabel(QStringLiteral("正在获取升级信息......."), this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    QFont banner(QStringLiteral("KaiTi"));
    banner.setPixelSize(21);
    banner.setBold(true);
    Panel3->setFont(banner);
    Panel3->setStyleSheet(QStringLiteral("color: blue;"));
    Panel3->setAlignment(Qt::AlignCenter);
    Panel3->setFixedHeight(36);
    root->addWidget(Panel3);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    auto *top = new QWidget(splitter);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    ListView0 = listView(QStringLiteral("ListView0"), {QStringLiteral("序号"), QStringLiteral("更新内容")}, {80, 700}, top);
    // ListView0 is sorted by its first column in ascending order.
    ListView0->setSortingEnabled(true);
    ListView0->sortByColumn(0, Qt::AscendingOrder);
    topLayout->addWidget(ListView0);
    WebBrowser1 = new TWebBrowser(top);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // The browser gets no visible area; it only issues requests.
    WebBrowser1->setFixedWidth(1);
    WebBrowser1->hide();
    topLayout->addWidget(WebBrowser1);

    PageControl1 = new QTabWidget(splitter);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto *page1 = new QWidget;
    page1->setObjectName(QStringLiteral("TabSheet1"));
    auto *page1Layout = new QVBoxLayout(page1);
    auto *group = new QGroupBox(QStringLiteral("基础功能更新"), page1);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto *groupLayout = new QVBoxLayout(group);
    ListView1 = listView(QStringLiteral("ListView1"),
                         {QStringLiteral("属性"), QStringLiteral("模块"), QStringLiteral("更新日期"), QStringLiteral("备注：")},
                         {80, 150, 150, 400}, group);
    groupLayout->addWidget(ListView1);
    page1Layout->addWidget(group);
    PageControl1->addTab(page1, QStringLiteral("常规升级"));

    auto *page2 = new QWidget;
    page2->setObjectName(QStringLiteral("TabSheet2"));
    auto *page2Layout = new QHBoxLayout(page2);
    ListView2 = listView(QStringLiteral("ListView2"),
                         {QStringLiteral("属性"), QStringLiteral("功能描述"), QStringLiteral("最新版本"), QStringLiteral("备注：")},
                         {80, 150, 150, 400}, page2);
    page2Layout->addWidget(ListView2, 3);
    auto *side = new QVBoxLayout;
    Image2 = new QLabel(page2);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setFixedSize(200, 150);
    Memo3 = new QTextEdit(page2);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    Memo3->setReadOnly(true);
    Memo3->setPlainText(QStringLiteral("点击左侧功能列表获取详情"));
    Memo3->setFixedWidth(200);
    side->addWidget(Image2);
    side->addWidget(Memo3);
    page2Layout->addLayout(side);
    PageControl1->addTab(page2, QStringLiteral("***拓展内容升级***"));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    root->addWidget(splitter, 1);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel1"));
    bottom->setFixedHeight(90);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(bottom);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(productPicture());
    bottomLayout->addWidget(Image1);
    RadioGroup1 = new TRadioGroup(QStringLiteral("终端类型"), {QStringLiteral("客户端"), QStringLiteral("服务器")}, 1, bottom);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    // Both radio groups start with their first entry selected.
    RadioGroup1->setItemIndex(0);
    bottomLayout->addWidget(RadioGroup1);
    RadioGroup2 = new TRadioGroup(QStringLiteral("选择升级服务器"), {QStringLiteral("服务器1"), QStringLiteral("服务器2")}, 1, bottom);
    RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
    RadioGroup2->setItemIndex(0);
    bottomLayout->addWidget(RadioGroup2);
    bottomLayout->addStretch(1);
    auto button = [&](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, bottom);
        b->setObjectName(QLatin1String(name));
        b->setMinimumHeight(36);
        bottomLayout->addWidget(b);
        return b;
    };
    BitBtn1 = button("BitBtn1", QStringLiteral("最新动态"));
    // The news and update buttons start disabled, and Button1 starts hidden.
    BitBtn1->setEnabled(false);
    btn_Update = button("btn_Update", QStringLiteral("升级"));
    btn_Update->setEnabled(false);
    BitBtn2 = button("BitBtn2", QStringLiteral("文档管理"));
    Button1 = button("Button1", QStringLiteral("更新报表"));
    Button1->setVisible(false);
    Btn_Cancel = button("Btn_Cancel", QStringLiteral("退出"));
    root->addWidget(bottom);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->hide();

    StatusBar1 = new TStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    root->addWidget(StatusBar1);
    // The progress bar starts hidden with the window as its parent; StatusBar1DrawPanel moves it
    // into the status bar when a panel is owner-drawn.
    PB_Cur = new QProgressBar(this);
    PB_Cur->setObjectName(QStringLiteral("PB_Cur"));
    PB_Cur->setTextVisible(false);
    PB_Cur->hide();
    connect(StatusBar1, &TStatusBar::drawPanel, this, &TFrm_Main::StatusBar1DrawPanel);

    // Timer1 fires every 3000 ms and is not started here; Timer2 fires every 100 ms and starts at
    // once to drive the progress animation.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TFrm_Main::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TFrm_Main::Timer2Timer);
    Timer2->start();

    ADOConnection1 = new wage::Connection(this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    progress1 = new Tprogress(this);
    progress1->setObjectName(QStringLiteral("progress1"));

    IdHTTP1.options.userAgent = QStringLiteral("Mozilla/3.0 (compatible; Indy Library)");
    // A transfer that receives nothing for a minute fails; the user can still interrupt sooner.
    IdHTTP1.options.readTimeoutMs = 60000;

    connect(btn_Update, &QPushButton::clicked, this, &TFrm_Main::btn_UpdateClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &TFrm_Main::Btn_CancelClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Main::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_Main::BitBtn2Click);
    connect(Button1, &QPushButton::clicked, this, &TFrm_Main::Button1Click);
    connect(ListView2, &QTreeWidget::itemClicked, this, &TFrm_Main::ListView2Click);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TFrm_Main::PageControl1Change);
}

// FormDestroy runs first. An override cursor this window pushed is then popped, because the
// override is application-wide and would outlive the window.
TFrm_Main::~TFrm_Main()
{
    FormDestroy();
    if (m_busyCursor)
        QApplication::restoreOverrideCursor();
}

void TFrm_Main::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_shown keeps the start-up sequence from running again when the window is shown a second
    // time.
    if (m_shown)
        return;
    m_shown = true;
    // Start-up runs once the window is on screen, from the event loop.
    QTimer::singleShot(0, this, &TFrm_Main::FormShow);
}

void TFrm_Main::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Unattended, a closed window is the end of the run: it ends with the run's status.
    if (m_unattended && event->isAccepted())
        endUnattendedRun();
}

void TFrm_Main::guarded(const std::function<void()> &step)
{
    // What escapes is dropped as the application-level handler drops it; an unattended run
    // still names it as the reason when it ends without success.
    try {
        step();
    } catch (const ActionAbandoned &) {
    } catch (const WageError &e) {
        // Only the last error is kept, so a later error replaces an earlier reason.
        m_failure = e.message();
    } catch (const std::exception &e) {
        m_failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        m_failure = QStringLiteral("未知错误");
    }
}

// The index is not used: the bar is reparented into the status bar, placed over whatever rectangle
// arrives, and raised above the panel's label.
void TFrm_Main::StatusBar1DrawPanel(int index, const QRect &rect)
{
    Q_UNUSED(index);
    PB_Cur->setParent(StatusBar1);
    PB_Cur->setGeometry(rect);
    PB_Cur->setMinimum(0);
    PB_Cur->show();
    PB_Cur->raise();
}

void TFrm_Main::setPanel3Drawn(bool drawn)
{
    StatusBar1->setPanelOwnerDrawn(3, drawn);
    if (!drawn)
        PB_Cur->hide();
}

// The counter counts up to 100 and then resets to 0, so over 101 ticks (about 10.1 s at 100 ms)
// the bar sweeps its range once. The status text is set again on every tick.
void TFrm_Main::Timer2Timer()
{
    m_timer2Counter = m_timer2Counter >= 100 ? 0 : m_timer2Counter + 1;
    setStatusText(2, QStringLiteral("正在获取更新信息......."));
    PB_Cur->setValue(m_timer2Counter);
}

void TFrm_Main::setBanner(const QString &text)
{
    // Only a changed banner is printed, so repeated calls do not repeat lines; the flush makes the
    // line appear at once when stdout is a pipe.
    if (m_unattended && Panel3->text() != text) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
    Panel3->setText(text);
}

void TFrm_Main::setStatusText(int panel, const QString &text)
{
    // Only changed, non-empty texts for panel 2 are printed, and texts starting with the download
    // prefix are left out, so per-chunk download progress stays off standard output.
    if (m_unattended && panel == 2 && !text.isEmpty() && StatusBar1->panelText(2) != text
        && !text.startsWith(QStringLiteral("下载："))) {
        std::printf("  %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
    StatusBar1->setPanelText(panel, text);
}

// m_busyCursor records whether this window has pushed an override. Returning early when nothing
// changes keeps pushes and restores paired, since each setOverrideCursor stacks.
void TFrm_Main::setBusyCursor(bool busy)
{
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

// value() gives an empty string for a parameter that was not passed.
QString TFrm_Main::parameter(int index) const { return m_parameters.value(index); }

void TFrm_Main::closingSteps()
{
    // m_closingDone makes the steps run once, even when several endings reach here.
    if (m_closingDone)
        return;
    m_closingDone = true;
    // Resetting the pointer destroys the QTemporaryDir, which removes this run's download folder
    // with its contents.
    m_downloads.reset();
    // A new updater that a package brought takes this one's place once the process has ended;
    // not while a replacement is under way already (the file waits for the next ending).
    if (!m_replacing && QFileInfo::exists(wage::resolveIn(QDir::currentPath(), QStringLiteral("update.exe.zip")))) {
        // On success m_replacing marks that a replacement is already under way; on failure the
        // archive stays in place and the reason is logged.
        if (updater::RenameUpdaterOnExit())
            m_replacing = true;
        else
            updater::logLine(QStringLiteral("无法启动替换升级程序的脚本，update.exe.zip 留待下次"));
    }
    const QString netupdate = wage::resolveIn(QDir::currentPath(), QStringLiteral("netupdate.ini"));
    if (QFileInfo::exists(netupdate))
        QFile::remove(netupdate);
}

void TFrm_Main::endProcess(int exitCode)
{
    // m_ended is set first so that a close event raised while ending does not start
    // endUnattendedRun again.
    m_ended = true;
    closingSteps();
    std::fflush(stdout);
    killApplication(exitCode);
    // killApplication normally does not return. The throw keeps the [[noreturn]] promise when a
    // replaced killApplication does return, and guarded drops the exception.
    throw ActionAbandoned{};
}

void TFrm_Main::endRun()
{
    // An attended run always ends with status 1 here.
    if (!m_unattended)
        endProcess(1);
    // Each endProcess call leaves the function, so no case falls into the next. Updated and
    // UpToDate give 0, Replaced gives 2, and None or Failed go on to the failure lines and status
    // 1.
    switch (m_outcome) {
    case Outcome::Updated:
    case Outcome::UpToDate:
        endProcess(0);
    case Outcome::Replaced:
        std::printf("%s\n", QStringLiteral("升级程序已更新，新的升级程序继续升级").toUtf8().constData());
        endProcess(2);
    case Outcome::None:
    case Outcome::Failed:
        break;
    }
    // Every failing ending says why, last, in Error.Log.
    updater::logLine(QStringLiteral("升级未完成：") + (m_failure.isEmpty() ? QStringLiteral("升级没有进行") : m_failure));
    std::printf("%s\n", QStringLiteral("升级未完成，请查看 Error.Log").toUtf8().constData());
    endProcess(1);
}

// An unattended run never waits for a user: it ends with the status of what it did.
void TFrm_Main::endUnattendedRun()
{
    // Does nothing once an ending has begun, for example when the window closes during endProcess.
    if (!m_unattended || m_ended)
        return;
    // guarded catches the ActionAbandoned that endProcess throws after the process-ending call.
    guarded([this] { endRun(); });
}

void TFrm_Main::Terminated()
{
    updater::logLine(m_actionRunning ? QStringLiteral("升级程序被终止，升级未完成") : QStringLiteral("升级程序被终止"));
    // A run cut off during an action, or before any action ran, counts as failed; an outcome
    // already reached is kept.
    if (m_actionRunning || m_outcome == Outcome::None) {
        m_outcome = Outcome::Failed;
        m_failure = QStringLiteral("升级程序被终止");
    }
    // Ends at once, also from within a transfer: no step of the running action follows.
    m_ended = true;
    closingSteps();
    std::fflush(stdout);
    // Unlike endProcess this does not throw. For example, an unattended run whose outcome is
    // Updated, stopped between actions, exits with 0; an attended run always exits with 1.
    killApplication(m_unattended && (m_outcome == Outcome::Updated || m_outcome == Outcome::UpToDate) ? 0 : 1);
}

void TFrm_Main::reportRunFailure(const QString &text)
{
    // The outcome and reason are stored before logging, so a later endRun reports this text as the
    // reason the run failed.
    m_outcome = Outcome::Failed;
    m_failure = text;
    updater::logLine(text);
    if (m_unattended) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    } else {
        wage::prompt().error(text, wage::systemCaption());
    }
}
