/*
 * The estprice plug-in's window has two pages. The first estimates a piece rate from a wage or a
 * wage from a piece rate, lists the host product's processes and compares piece pay over a date
 * range. The second prices carton products and works out cutting sizes. Each input box's
 * textChanged calls jisuan, ZxChange or KlChange, which pass the box texts to the estcalc routines
 * and write the results back through showResult. SetUpData and PlaceWindow read the hostWindow and
 * connection members, so both must be set before either runs, and closeEvent stores the window
 * size that PlaceWindow reads the next time.
 */
#include "estprice/tyggjform.h"

#include "estprice/estcalc.h"

#include "contract/hostobjects.h"
#include "core/appdir.h"
#include "core/errlog.h"
#include "core/inifile.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/disgrid.h"
#include "core/handlerguard.h"
#include "kit/htmlhelp.h"
#include "kit/sqlroutines.h"
#include "kit/tmynavigator.h"
#include "kit/tradiogroup.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

using namespace estprice;

namespace {

// The widest value a box shows: 15 significant digits with sign, point and exponent.
const QString kWidestValue = QStringLiteral("-0.000123456789012345E-15");

// A number box as wide as the widest value it may show, whatever the window's size: the
// value is never scrolled out of sight and typing never resizes anything.
QLineEdit *labelledEdit(const QString &name, const QString &label, QFormLayout *form, QWidget *parent)
{
    // Every number box starts at "0", and jisuan puts "0" back into a box the clerk empties.
    auto *edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(name);
    // The width is fixed rather than a minimum, so the form layout can neither stretch nor squeeze
    // the box.
    const QMargins m = edit->textMargins() + edit->contentsMargins();
    // Frame and the line edit's own inner margin on both sides.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(kWidestValue) + m.left() + m.right() + 12);
    // addRow makes the caption label itself, beside the box in the form layout.
    form->addRow(label, edit);
    return edit;
}

// Writes a result; the start of the value stays in sight when the clerk is not typing there.
void showResult(QLineEdit *box, const QString &text)
{
    // setText emits textChanged. On an input box this runs the connected calculation again;
    // jisuan's m_calculating flag stops that for LEdit1 and LEdit5.
    box->setText(text);
    // A focused box keeps its cursor where the clerk put it. Any other box is scrolled back to the
    // first character.
    if (!box->hasFocus())
        box->setCursorPosition(0);
}

// A red note beside the boxes: its room is kept while it is empty, so that a note appearing
// or going moves nothing.
QLabel *noteLabel(const QString &name, QWidget *parent)
{
    auto *note = new QLabel(parent);
    note->setObjectName(name);
    note->setStyleSheet(QStringLiteral("color: red;"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The height holds two lines plus 2 pixels, whether or not there is text.
    note->setFixedHeight(note->fontMetrics().lineSpacing() * 2 + 2);
    // The Ignored horizontal policy keeps a long note from widening its column; word wrap breaks
    // the note onto the second line instead.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return note;
}

// The width a group needs for the longest of its captions: its title does not decide its size.
int widestText(const QFontMetrics &fm, const QStringList &texts)
{
    // An empty list gives 0.
    int w = 0;
    for (const QString &t : texts)
        w = qMax(w, fm.horizontalAdvance(t));
    return w;
}

} // namespace

TYggjForm::TYggjForm(QWidget *parent) : wage::PluginForm(parent)
{
    // A top-level window that stays above other windows. Only the title, system menu and close
    // button hints are set, so no minimize or maximize buttons are requested.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    // The font is set before any child exists, so every child inherits it and the pixel
    // measurements in labelledEdit and noteLabel use it.
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    body()->addWidget(PageControl1);

    // Page "预估工价".
    // Pages are made inside the window, so that the boxes measure themselves in its font.
    auto *page1 = new QWidget(PageControl1);
    page1->setObjectName(QStringLiteral("TabSheet1"));
    auto *page1Layout = new QVBoxLayout(page1);
    auto *estimateBox = new QGroupBox(QStringLiteral("工序单价估算"), page1);
    estimateBox->setObjectName(QStringLiteral("GroupBox1"));
    auto *estimateLayout = new QHBoxLayout(estimateBox);
    auto *boxes = new QFormLayout;
    LEdit1 = labelledEdit(QStringLiteral("LEdit1"), QStringLiteral("当地月平均工资"), boxes, estimateBox);
    LEdit2 = labelledEdit(QStringLiteral("LEdit2"), QStringLiteral("月平均工作天数"), boxes, estimateBox);
    LEdit3 = labelledEdit(QStringLiteral("LEdit3"), QStringLiteral("日工作小时数"), boxes, estimateBox);
    LEdit4 = labelledEdit(QStringLiteral("LEdit4"), QStringLiteral("小时平均工作量"), boxes, estimateBox);
    LEdit5 = labelledEdit(QStringLiteral("LEdit5"), QStringLiteral("工序计件单价"), boxes, estimateBox);
    estimateLayout->addLayout(boxes);
    auto *modeColumn = new QVBoxLayout;
    RadioGroup1 = new TRadioGroup(QStringLiteral("工价估算方式："),
                                  {QStringLiteral("根据工资估算工序单价"), QStringLiteral("根据工序单价估算工资")}, 1, estimateBox);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    // Index 0 is the wage-to-price mode: jisuan picks FromPrice only for index 1 and FromWage
    // otherwise.
    RadioGroup1->setItemIndex(0);
    modeColumn->addWidget(RadioGroup1);
    LabelNote = noteLabel(QStringLiteral("LabelNote"), estimateBox);
    modeColumn->addWidget(LabelNote);
    modeColumn->addStretch();
    estimateLayout->addLayout(modeColumn, 1);
    page1Layout->addWidget(estimateBox);

    auto *lists = new QTabWidget(page1);
    lists->setObjectName(QStringLiteral("PageControl2"));
    // The page is made without a parent; addTab reparents it to the tab widget.
    auto *processPage = new QWidget;
    processPage->setObjectName(QStringLiteral("TabSheet3"));
    auto *processLayout = new QVBoxLayout(processPage);
    processLayout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(processPage);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    ToolButton1 = new QToolButton(bar);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("确定工价"));
    ToolButton2 = new QToolButton(bar);
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    ToolButton2->setText(QStringLiteral("帮助"));
    bar->addWidget(ToolButton1);
    bar->addWidget(ToolButton2);
    DBGridEhL = new wage::DataGrid(processPage);
    DBGridEhL->setObjectName(QStringLiteral("DBGridEhL"));
    DBGridEhL->setToolTip(QStringLiteral("点击标题可排序"));
    // The navigator is parented to the estimate group but drives DBGridEhL. It is handed the grid
    // again in SetUpData, once the grid has its data source.
    MyNavigator1 = new TMyNavigator({QStringLiteral("首条"), QStringLiteral("上条"), QStringLiteral("下条"),
                                     QStringLiteral("末条"), QStringLiteral("关闭")},
                                    DBGridEhL, estimateBox);
    // Index 1 puts the navigator between RadioGroup1 and LabelNote, above the stretch.
    modeColumn->insertWidget(1, MyNavigator1);
    processLayout->addWidget(bar);
    processLayout->addWidget(DBGridEhL, 1);
    lists->addTab(processPage, QStringLiteral("产品工序列表"));

    auto *analysisPage = new QWidget;
    analysisPage->setObjectName(QStringLiteral("TabSheet4"));
    auto *analysisLayout = new QVBoxLayout(analysisPage);
    analysisLayout->setContentsMargins(0, 0, 0, 0);
    auto *range = new QHBoxLayout;
    // Both dates start at today, and PlaceWindow resets them to today each time it runs.
    DateTimePicker1 = new QDateEdit(QDate::currentDate(), analysisPage);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker2 = new QDateEdit(QDate::currentDate(), analysisPage);
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    DateTimePicker2->setCalendarPopup(true);
    for (QDateEdit *d : {DateTimePicker1, DateTimePicker2})
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    Button1 = new QPushButton(QStringLiteral("测算"), analysisPage);
    Button1->setObjectName(QStringLiteral("Button1"));
    range->addWidget(new QLabel(QStringLiteral("分析期间从"), analysisPage));
    range->addWidget(DateTimePicker1);
    range->addWidget(new QLabel(QStringLiteral("到"), analysisPage));
    range->addWidget(DateTimePicker2);
    range->addWidget(Button1);
    range->addStretch();
    analysisLayout->addLayout(range);
    DBGridEh1 = new wage::DataGrid(analysisPage);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    analysisLayout->addWidget(DBGridEh1, 1);
    lists->addTab(analysisPage, QStringLiteral("工资差值分析"));
    page1Layout->addWidget(lists, 1);
    PageControl1->addTab(page1, QStringLiteral("预估工价"));

    // Page "包装箱企业产品估价": products and the note on top, the estimate and the cutting
    // groups one below the other, so that both fit the window's default width (the host's
    // width less 250) with every box and caption whole.
    auto *page2 = new QWidget(PageControl1);
    page2->setObjectName(QStringLiteral("TabSheet2"));
    auto *page2Layout = new QGridLayout(page2);
    RadioGroup2 = new TRadioGroup(QStringLiteral("选择估价产品"),
                                  {QStringLiteral("箱子"), QStringLiteral("筒型"), QStringLiteral("五层箱底"),
                                   QStringLiteral("七层箱底"), QStringLiteral("垫板")},
                                  5, page2);
    RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
    page2Layout->addWidget(RadioGroup2, 0, 0);

    auto *memo = new QPlainTextEdit(page2);
    memo->setObjectName(QStringLiteral("Memo1"));
    // The line break is explicit. The width fits the first line plus 24 pixels, the height fits
    // two lines, and the scroll bars are off, so exactly the two lines show.
    memo->setPlainText(QStringLiteral("此页公式是特定企业的，不\n通用。"));
    memo->setReadOnly(true);
    memo->setFixedWidth(memo->fontMetrics().horizontalAdvance(QStringLiteral("此页公式是特定企业的，不")) + 24);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setFixedHeight(memo->fontMetrics().lineSpacing() * 2 + 24);
    page2Layout->addWidget(memo, 0, 1, Qt::AlignTop);

    GroupBox2 = new QGroupBox(initialCartonCaption(), page2);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *zxForm = new QFormLayout(GroupBox2);
    ZxLEdit1 = labelledEdit(QStringLiteral("ZxLEdit1"), QStringLiteral("长"), zxForm, GroupBox2);
    ZxLEdit2 = labelledEdit(QStringLiteral("ZxLEdit2"), QStringLiteral("宽"), zxForm, GroupBox2);
    ZxLEdit3 = labelledEdit(QStringLiteral("ZxLEdit3"), QStringLiteral("高"), zxForm, GroupBox2);
    ZxLEdit4 = labelledEdit(QStringLiteral("ZxLEdit4"), QStringLiteral("单价"), zxForm, GroupBox2);
    ZxLEdit5 = labelledEdit(QStringLiteral("ZxLEdit5"), QStringLiteral("结果"), zxForm, GroupBox2);
    CheckBox1 = new QCheckBox(QStringLiteral("不含税"), GroupBox2);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    zxForm->addRow(QString(), CheckBox1);
    ZxNote = noteLabel(QStringLiteral("ZxNote"), GroupBox2);
    zxForm->addRow(ZxNote);
    // As wide as its longest caption, so that a new caption never resizes it.
    QStringList cartonCaptions{initialCartonCaption()};
    // Each of the five products in RadioGroup2 is priced with every input "1" only to collect its
    // caption. A product that gives no result adds nothing.
    for (int product = 0; product < 5; ++product)
        if (const auto r = cartonEstimate(product, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                                          QStringLiteral("1"), false))
            cartonCaptions << r->caption;
    // The group is 40 pixels wider than its widest caption, so ZxChange can change the title
    // without the group changing size.
    GroupBox2->setMinimumWidth(widestText(GroupBox2->fontMetrics(), cartonCaptions) + 40);
    GroupBox2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    page2Layout->addWidget(GroupBox2, 1, 0, 1, 2, Qt::AlignLeft);

    GroupBox3 = new QGroupBox(QStringLiteral("开料计算"), page2);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto *klLayout = new QGridLayout(GroupBox3);
    auto *klInputs = new QFormLayout;
    KlLEdit1 = labelledEdit(QStringLiteral("KlLEdit1"), QStringLiteral("长"), klInputs, GroupBox3);
    KlLEdit2 = labelledEdit(QStringLiteral("KlLEdit2"), QStringLiteral("宽"), klInputs, GroupBox3);
    KlLEdit3 = labelledEdit(QStringLiteral("KlLEdit3"), QStringLiteral("高"), klInputs, GroupBox3);
    KlLEdit4 = labelledEdit(QStringLiteral("KlLEdit4"), QStringLiteral("数量"), klInputs, GroupBox3);
    auto *klResults = new QFormLayout;
    KlLEdit5 = labelledEdit(QStringLiteral("KlLEdit5"), QStringLiteral("结果"), klResults, GroupBox3);
    // KlChange fills these three boxes with the first and second results and the count, so the
    // boxes read as first × second = count.
    KlLEdit6 = labelledEdit(QStringLiteral("KlLEdit6"), QStringLiteral("×"), klResults, GroupBox3);
    KlLEdit7 = labelledEdit(QStringLiteral("KlLEdit7"), QStringLiteral("="), klResults, GroupBox3);
    RadioGroup3 = new TRadioGroup(QStringLiteral("开料类别"),
                                  {QStringLiteral("五层箱子"), QStringLiteral("七层箱子"), QStringLiteral("930以下筒形"),
                                   QStringLiteral("930以上筒形"), QStringLiteral("箱底")},
                                  1, GroupBox3);
    RadioGroup3->setObjectName(QStringLiteral("RadioGroup3"));
    RadioGroup3->setItemIndex(0);
    RadioGroup4 = new TRadioGroup(QStringLiteral("开料规格"),
                                  {QStringLiteral("大片"), QStringLiteral("小片"), QStringLiteral("压印"), QStringLiteral("反压印")},
                                  1, GroupBox3);
    RadioGroup4->setObjectName(QStringLiteral("RadioGroup4"));
    RadioGroup4->setItemIndex(0);
    for (TRadioGroup *g : {RadioGroup3, RadioGroup4})
        g->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Label1 = new QLabel(QStringLiteral("计算公式"), GroupBox3);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: red;"));
    // Room for the longest formula and a note after it; a new formula moves nothing.
    Label1->setWordWrap(true);
    Label1->setFixedHeight(Label1->fontMetrics().lineSpacing() * 2 + 2);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    klLayout->addLayout(klInputs, 0, 0, Qt::AlignTop);
    klLayout->addWidget(RadioGroup3, 0, 1, Qt::AlignTop);
    klLayout->addWidget(RadioGroup4, 0, 2, Qt::AlignTop);
    klLayout->addLayout(klResults, 0, 3, Qt::AlignTop);
    // The formula label spans all four columns of the row below the inputs, options and results.
    klLayout->addWidget(Label1, 1, 0, 1, 4);
    GroupBox3->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    page2Layout->addWidget(GroupBox3, 2, 0, 1, 2, Qt::AlignLeft);
    // Column 0 and the empty row 3 take all spare room, which keeps both groups at their own size
    // in the top left.
    page2Layout->setColumnStretch(0, 1);
    page2Layout->setRowStretch(3, 1);
    PageControl1->addTab(page2, QStringLiteral("包装箱企业产品估价"));

    // The lambda passes the changed box, so jisuan can put "0" back into exactly that box when it
    // is emptied.
    for (QLineEdit *e : {LEdit1, LEdit2, LEdit3, LEdit4, LEdit5})
        connect(e, &QLineEdit::textChanged, this, [this, e] { jisuan(e); });
    // ZxLEdit5 is not connected: it only shows the result, so writing the result calculates
    // nothing.
    for (QLineEdit *e : {ZxLEdit1, ZxLEdit2, ZxLEdit3, ZxLEdit4})
        connect(e, &QLineEdit::textChanged, this, &TYggjForm::ZxChange);
    // clicked fires on the clerk's click but not on setChecked, so the initial setChecked(true)
    // calculates nothing.
    connect(CheckBox1, &QCheckBox::clicked, this, &TYggjForm::ZxChange);
    connect(RadioGroup2, &TRadioGroup::Click, this, &TYggjForm::ZxChange);
    // KlLEdit5 to KlLEdit7 are results and stay unconnected, as ZxLEdit5 does.
    for (QLineEdit *e : {KlLEdit1, KlLEdit2, KlLEdit3, KlLEdit4})
        connect(e, &QLineEdit::textChanged, this, &TYggjForm::KlChange);
    connect(RadioGroup3, &TRadioGroup::Click, this, &TYggjForm::KlChange);
    connect(RadioGroup4, &TRadioGroup::Click, this, &TYggjForm::KlChange);
    connect(ToolButton1, &QToolButton::clicked, this, &TYggjForm::ToolButton1Click);
    connect(ToolButton2, &QToolButton::clicked, this, &TYggjForm::ToolButton2Click);
    connect(Button1, &QPushButton::clicked, this, &TYggjForm::Button1Click);
    connect(MyNavigator1, &TMyNavigator::Click, this, &TYggjForm::MyNavigator1Click);
    // The stored size wins over the layout's wishes.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // This is the starting size until PlaceWindow applies the stored or default size.
    resize(970, 533);
}

void TYggjForm::SetUpData()
{
    // ADOQuery1 selects the f_ipgx rows for :ip_id and takes the host's datasource1 as its master
    // source. ADOQuery2 gets no command until Button1Click.
    auto *host = wage::findHostObjectAs<wage::DataSource>(hostWindow, QStringLiteral("datasource1"));
    ADOQuery1 = new wage::Dataset(connection, QStringLiteral("select * from f_ipgx where ip_id=:ip_id"), this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery1->setMasterSource(host);
    DataSource1 = new wage::DataSource(ADOQuery1, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DBGridEhL->setDataSource(DataSource1);
    ADOQuery2 = new wage::Dataset(this);
    ADOQuery2->setObjectName(QStringLiteral("ADOQuery2"));
    ADOQuery2->setConnection(connection);
    DataSource2 = new wage::DataSource(ADOQuery2, this);
    DataSource2->setObjectName(QStringLiteral("DataSource2"));
    DBGridEh1->setDataSource(DataSource2);
    // Only opening the process list and setting up its grid can fail here. A failure leaves a
    // timed log entry and an empty grid. The inner try drops a failing log write, so nothing
    // leaves SetUpData.
    try {
        ADOQuery1->open();
        // The navigator follows the data source the grid has now.
        MyNavigator1->setGrid(DBGridEhL);
        DisGrid(QStringLiteral("f_ipgx"), userName, DataSource1, connection, DBGridEhL);
        // The first two columns stay in view while scrolling, and the footer shows the sum of
        // ip_djjw.
        DBGridEhL->setFrozenCols(2);
        DBGridEhL->setFooterSums(true, {QStringLiteral("ip_djjw")});
    } catch (const std::exception &e) {
        try {
            wage::WriteTimedLog(QStringLiteral("预估工价：打开产品工序失败 ") + QString::fromUtf8(e.what()));
        } catch (...) {
        }
    }
}

void TYggjForm::PlaceWindow()
{
    QWidget *main = wage::hostMainWindow(hostWindow);
    auto *pagec = wage::findHostObjectAs<QWidget>(hostWindow, QStringLiteral("pagec"));
    // Without a host main window, 1000 × 700 stands in for its size and the origin is (0,0).
    const int mainWidth = main ? main->width() : 1000;
    const int mainHeight = main ? main->height() : 700;
    // The stored height defaults to the height of the host's pagec if it is found, otherwise to
    // the window's own height. The stored width defaults to the main window's width less 250.
    const QString h = inistring(QStringLiteral("display"), QStringLiteral("Estprice_H"),
                                QString::number(pagec ? pagec->height() : height()), QStringLiteral("USERTEM.INI"),
                                QStringLiteral("read"));
    const QString w = inistring(QStringLiteral("display"), QStringLiteral("Estprice_W"), QString::number(mainWidth - 250),
                                QStringLiteral("USERTEM.INI"), QStringLiteral("read"));
    bool okH = false, okW = false;
    // A stored value that is not a positive integer, such as "0" or "abc", leaves that side at its
    // current size.
    const int hi = h.toInt(&okH), wi = w.toInt(&okW);
    resize(okW && wi > 0 ? wi : width(), okH && hi > 0 ? hi : height());
    // Bottom right of the host's main window.
    const QPoint origin = main ? main->geometry().topLeft() : QPoint();
    // This uses the size just applied. For example, a main window 1000 wide at x = 0 and a window
    // 750 wide give x = 1000 − 750 − 10 = 240.
    move(origin.x() + mainWidth - width() - 10, origin.y() + mainHeight - height() - 25);
    DateTimePicker1->setDate(QDate::currentDate());
    DateTimePicker2->setDate(QDate::currentDate());
    try {
        // If no scratch table name is made here, the failure is only logged and Button1Click tries
        // again while scratchTable is still empty.
        scratchTable = TableNameRand(connection);
    } catch (const std::exception &e) {
        try {
            wage::WriteTimedLog(QString::fromUtf8(e.what()));
        } catch (...) {
        }
    }
}

void TYggjForm::showNote(const QString &text)
{
    LabelNote->setText(text);
}

void TYggjForm::jisuan(QLineEdit *changed)
{
    // The flag blocks the textChanged calls that this method causes itself: putting "0" in an
    // emptied box and writing LEdit1 or LEdit5.
    if (m_calculating)
        return;
    m_calculating = true;
    if (changed && TrimText(changed->text()).isEmpty())
        changed->setText(QStringLiteral("0"));
    try {
        // The five texts go in the box order: monthly wage, working days, daily hours, hourly
        // output and piece rate.
        const WageResult r = estimateWage(RadioGroup1->ItemIndex() == 1 ? FromPrice : FromWage,
                                          {LEdit1->text(), LEdit2->text(), LEdit3->text(), LEdit4->text(), LEdit5->text()});
        // The note is always replaced, so an empty note removes an old one.
        showNote(r.note);
        // Only the values the result carries are written; a box with no value keeps its text.
        if (r.price)
            showResult(LEdit5, *r.price);
        if (r.wage)
            showResult(LEdit1, *r.wage);
    } catch (const std::exception &e) {
        showNote(QString::fromUtf8(e.what()));
    }
    m_calculating = false;
}

void TYggjForm::ZxChange()
{
    try {
        const auto r = cartonEstimate(RadioGroup2->ItemIndex(), ZxLEdit1->text(), ZxLEdit2->text(), ZxLEdit3->text(),
                                      ZxLEdit4->text(), CheckBox1->isChecked());
        // With no result, the previous estimate, note and title stay as they are.
        if (!r)
            return;
        ZxNote->clear();
        showResult(ZxLEdit5, r->estimate);
        // The new title always fits, because the constructor sized the group for every product's
        // caption.
        GroupBox2->setTitle(r->caption);
    } catch (const std::exception &e) {
        // Shown beside the boxes rather than in a box that would interrupt the typing.
        ZxNote->setText(QString::fromUtf8(e.what()));
    }
}

void TYggjForm::KlChange()
{
    const CuttingResult r = cutting(RadioGroup3->ItemIndex(), RadioGroup4->ItemIndex(), KlLEdit1->text(), KlLEdit2->text(),
                                    KlLEdit3->text(), KlLEdit4->text());
    // Each missing value leaves its box unchanged.
    if (r.first)
        showResult(KlLEdit5, *r.first);
    if (r.second)
        showResult(KlLEdit6, *r.second);
    if (r.count)
        showResult(KlLEdit7, *r.count);
    // An error follows the formula after four spaces, on the label sized for two lines.
    Label1->setText(r.error.isEmpty() ? r.label : r.label + QStringLiteral("    ") + r.error);
}

void TYggjForm::ToolButton1Click()
{
    wage::guardHandler(QStringLiteral("提示"), [this] {
        // With no active, non-empty process list, nothing is written.
        if (!ADOQuery1 || !ADOQuery1->isActive() || ADOQuery1->isEmpty()) {
            wage::prompt().warning(QStringLiteral("当前产品没有工序，无法确定工价。"), QStringLiteral("提示"));
            return;
        }
        // The box is read before edit(), so text that is not a number fails before the record
        // enters edit mode.
        const long double price = readNumber(LEdit5->text());
        ADOQuery1->edit();
        try {
            ADOQuery1->setValue(QStringLiteral("ip_djjw"), static_cast<double>(price));
            ADOQuery1->post();
        } catch (...) {
            // A failed write or post cancels the edit, so the record leaves edit mode. The error
            // is then rethrown to guardHandler.
            ADOQuery1->cancel();
            throw;
        }
    });
}

void TYggjForm::ToolButton2Click()
{
    // The topic page is inside help.chm in the program directory.
    HtmlHelp(this, wage::programDir() + QStringLiteral("\\help.chm::/预估工价.html"), HH_DISPLAY_TOPIC, 0);
}

void TYggjForm::Button1Click()
{
    wage::guardHandler(QStringLiteral("提示"), [this] {
        wage::Connection *c = connection;
        // Without a connection, the button does nothing.
        if (!c)
            return;
        const QString d1 = DateTimePicker1->date().toString(QStringLiteral("yyyy-MM-dd"));
        const QString d2 = DateTimePicker2->date().toString(QStringLiteral("yyyy-MM-dd"));
        QString p;
        // With no current process row, p stays empty and the statement selects rows whose gsxu_no
        // is ''.
        if (ADOQuery1 && ADOQuery1->isActive() && !ADOQuery1->isEmpty())
            p = ADOQuery1->value(QStringLiteral("gsxu_no")).toString();
        // The scratch table name is made here when PlaceWindow could not make one.
        if (scratchTable.isEmpty())
            scratchTable = TableNameRand(c);
        const QString name = scratchTable;
        // The grid's dataset is closed before the table it reads is dropped and remade.
        ADOQuery2->close();
        // SELECT … INTO makes a new table, so an earlier table of that name has to go first.
        if (TableExists(name, c))
            RunSqlCommand(QStringLiteral("drop table ") + name, c);
        const QString head = QStringLiteral(
            "select ry_no,ry_name,ip_no,ip_name,gsxu_no,ip_gsxu,ip_djjw,sum(ip_uuld) as ip_uuld,sum(jjje) as jjje into ");
        const QString group = QStringLiteral(" group by ry_no,ry_name,ip_no,ip_name,gsxu_no,ip_gsxu,ip_djjw");
        const QString where = QStringLiteral(" from f_jijm where gsxu_no='") + wage::sqlQuote(p);
        // Access takes date literals between # signs; other dialects take them as quoted text.
        if (c->dialect() == wage::Dialect::Access)
            RunSqlCommand(head + name + where + QStringLiteral("' and riqi between #") + d1 + QStringLiteral("# and #") + d2
                              + QLatin1Char('#') + group,
                          c);
        else
            RunSqlCommand(head + name + where + QStringLiteral("' and riqi between '") + d1 + QStringLiteral("' and '") + d2
                              + QLatin1Char('\'') + group,
                          c);
        // The money column Y_jjje is added after the table exists, to hold the estimated amount.
        RunSqlCommand(QStringLiteral("ALTER TABLE ") + name + QStringLiteral("  add  Y_jjje money "), c);
        // Only a number reaches the statement; anything else leaves Y_jjje empty.
        try {
            const QString price = formatNumber(readNumber(LEdit5->text()));
            // With 0.5 in the piece-rate box, each row's Y_jjje becomes its ip_uuld times 0.5.
            RunSqlCommand(QStringLiteral("update ") + name + QStringLiteral(" set Y_jjje=ip_uuld*") + price, c);
        } catch (const WageError &) {
        }
        ADOQuery2->setCommandText(QStringLiteral("select * from ") + name);
        ADOQuery2->open();
        // All ten analysis columns are read-only. Captions and field names are UTF-8 literals
        // converted with fromUtf8.
        const struct {
            const char *field, *caption;
            int width;
            bool numeric;
        } columns[] = {{"ry_no", "员工编号", 72, false},   {"ry_name", "员工姓名", 56, false}, {"ip_no", "产品编号", 84, false},
                       {"ip_name", "产品名称", 99, false}, {"gsxu_no", "工序编号", 92, false}, {"ip_gsxu", "产品工序", 150, false},
                       {"ip_djjw", "单价", 64, true},      {"ip_uuld", "数量", 77, true},      {"jjje", "计件金额", 83, true},
                       {"Y_jjje", "估算金额", 72, true}};
        QList<wage::GridColumn> list;
        for (const auto &col : columns) {
            wage::GridColumn g;
            g.fieldName = QString::fromUtf8(col.field);
            g.caption = QString::fromUtf8(col.caption);
            g.width = col.width;
            g.numeric = col.numeric;
            g.readOnly = true;
            list.append(g);
        }
        // The columns are set after the dataset is open on the new table.
        DBGridEh1->setColumns(list);
    });
}

void TYggjForm::MyNavigator1Click(const QString &caption)
{
    // Only the caption of kind Close is acted on here; it closes the window.
    if (TMyNavigator::kindOf(caption) == TMyNavigator::Close)
        close();
}

void TYggjForm::closeEvent(QCloseEvent *event)
{
    try {
        // The same keys PlaceWindow reads, so the next placement uses this size. A failed write is
        // only logged, and the base closeEvent runs either way.
        inistring(QStringLiteral("display"), QStringLiteral("Estprice_H"), QString::number(height()), QStringLiteral("USERTEM.INI"),
                  QStringLiteral("write"));
        inistring(QStringLiteral("display"), QStringLiteral("Estprice_W"), QString::number(width()), QStringLiteral("USERTEM.INI"),
                  QStringLiteral("write"));
    } catch (const std::exception &e) {
        try {
            wage::WriteTimedLog(QString::fromUtf8(e.what()));
        } catch (...) {
        }
    }
    wage::PluginForm::closeEvent(event);
}
