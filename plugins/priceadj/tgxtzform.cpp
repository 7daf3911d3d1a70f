/*
 * Builds and runs the price adjustment window with two tab pages: one for a single process with
 * its record grid and price lists, one for a global adjustment. The constructor creates the
 * widgets and the process list and sheet datasets, then connects the handlers. setUpWindow binds
 * them to the host's data source and connection and loads the adjustable items; it needs
 * connection, hostWindow and userName already set. The condition panel and the options button move
 * between the pages when the tab changes. Closing gives the host dataset back its own query.
 */
#include "priceadj/tgxtzform.h"

#include "contract/hostobjects.h"
#include "core/appdir.h"
#include "core/errlog.h"
#include "core/handlerguard.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/disgrid.h"
#include "kit/htmlhelp.h"
#include "kit/recordroutines.h"
#include "kit/rights.h"
#include "kit/tchoice.h"
#include "kit/tmsnpopup.h"
#include "kit/tmyimport.h"
#include "priceadj/radiogroup.h"
#include "priceadj/runsupport.h"
#include "priceadj/toption_form.h"
#include "progress/tprogress.h"
#include "progress/tprogress_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QHeaderView>

namespace {

// Sky blue marks audited or locked rows and sheet rows already priced, and matches the header
// colour set in styleGrid; olive marks unused rows and invalid sheet rows.
const QColor kSkyBlue(0xA6, 0xCA, 0xF0);
const QColor kOlive(0x80, 0x80, 0x00);
const QColor kCream(0xFF, 0xFB, 0xF0);
const QColor kInfoBackground(0xFF, 0xFF, 0xE1);

// Returns the object it named, so a widget can be created, named and stored in one expression.
template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

void styleGrid(wage::DataGrid *grid, const QColor &background)
{
    QPalette palette = grid->view()->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::AlternateBase, kCream);
    grid->view()->setPalette(palette);
    grid->view()->setAlternatingRowColors(true);
    // Header sections get the same colour as kSkyBlue, written as a style sheet value.
    grid->view()->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: #A6CAF0; }"));
}

} // namespace

TGxtzForm::TGxtzForm(const QString &versionLabel, Tprogress *progress, QWidget *parent)
    : wage::PluginForm(parent), m_versionLabel(versionLabel), m_progress(progress)
{
    setObjectName(QStringLiteral("GxtzForm"));
    setWindowFlags(Qt::Window);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);
    resize(1000, 680);

    ADOQuery1 = new wage::Dataset(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    // The process list is only read; prices change through the host's dataset.
    ADOQuery1->setReadOnly(true);
    DataSource1 = named(new wage::DataSource(ADOQuery1, this), "DataSource1");
    F_PriceAdjust = new wage::Dataset(this);
    F_PriceAdjust->setObjectName(QStringLiteral("F_PriceAdjust"));
    DataSource_Imp = named(new wage::DataSource(F_PriceAdjust, this), "DataSource_Imp");
    MSNPopUp1 = named(new TMSNPopUp, "MSNPopUp1");
    // Reparented with its own window flags, so the popup stays a separate window while the form
    // owns it.
    MSNPopUp1->setParent(this, MSNPopUp1->windowFlags());

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    body()->addWidget(PageControl1, 1);
    buildSinglePage();
    buildGlobalPage();

    // Three status panels: 0 carries the version label and the record count, 1 the standing hint,
    // 2 a note that the global tab clears.
    addStatusBar({200, 500, 50});
    statusPanel(1)->setText(
        QStringLiteral("审核过的计件不在调整范围之内。注意，所有显示的记录都将调整成当前价格。"));
    statusPanel(2)->setText(QStringLiteral("兼容4.83以上版本"));
    installCellDrawing();
    // The handlers are wired last because the event filter reaches only the children that exist at
    // that moment.
    wireHandlers();
}

TGxtzForm::~TGxtzForm()
{
    // The process list closes while the window is taken apart: no handler may run then.
    disconnect(DataSource1, nullptr, this, nullptr);
    // The record grids show the host's data source, which outlives this window.
    if (DBGrid2)
        DBGrid2->setDataSource(nullptr);
    if (TemDBGridEh)
        TemDBGridEh->setDataSource(nullptr);
    // The popup is also a child of this window; deleting it here takes it out of the child list
    // before the base destructor runs.
    delete MSNPopUp1;
}

void TGxtzForm::buildSinglePage()
{
    TabSheet1 = named(new QWidget, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("单一工序调整"));
    auto *page = new QVBoxLayout(TabSheet1);
    page->setContentsMargins(2, 2, 2, 2);

    // Upper panel: condition on the left, process list and sheet on the right.
    auto *upper = named(new QWidget, "Panel1");
    // Matches the first splitter size set below, so the upper panel opens at its full height.
    upper->setMinimumHeight(241);
    auto *upperRow = new QHBoxLayout(upper);
    upperRow->setContentsMargins(0, 0, 0, 0);
    GroupBox1 = named(new QGroupBox(QStringLiteral("1、设置调整工价的条件")), "GroupBox1");
    GroupBox1->setFixedWidth(528);
    auto *g1 = new QVBoxLayout(GroupBox1);
    g1->setContentsMargins(4, 4, 4, 4);
    m_singleChoiceHome = GroupBox1;

    ChoicePanel = named(new QWidget, "ChoicePanel");
    auto *cp = new QVBoxLayout(ChoicePanel);
    cp->setContentsMargins(0, 0, 0, 0);
    // The condition builder; conditionText and conditionDescription read its current condition.
    choice1 = new Tchoice(ChoicePanel);
    cp->addWidget(choice1, 1);
    auto *queryRow = new QHBoxLayout;
    BitBtn2 = named(new QPushButton(QStringLiteral("查询")), "BitBtn2");
    CheckBox3 = named(new QCheckBox(QStringLiteral("工价为空")), "CheckBox3");
    queryRow->addWidget(CheckBox3);
    queryRow->addStretch(1);
    queryRow->addWidget(BitBtn2);
    cp->addLayout(queryRow);
    g1->addWidget(ChoicePanel);
    upperRow->addWidget(GroupBox1);

    auto *rightSide = new QWidget;
    auto *rs = new QVBoxLayout(rightSide);
    rs->setContentsMargins(0, 0, 0, 0);
    rs->setSpacing(0);
    BitBtn5 = named(new QPushButton(QStringLiteral("列宽")), "BitBtn5");
    PageControl2 = named(new QTabWidget, "PageControl2");
    // The width button sits in the tab corner and stores the widths of whichever tab is current.
    PageControl2->setCornerWidget(BitBtn5, Qt::TopRightCorner);
    DBGrid1 = named(new wage::DataGrid, "DBGrid1");
    // The process list shows ADOQuery1 through DataSource1; a click on a row moves that query to
    // the row.
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setReadOnly(true);
    DBGrid1->setSearchPanel(true);
    DBGrid1->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    styleGrid(DBGrid1, Qt::white);
    PageControl2->addTab(DBGrid1, QStringLiteral("2、 符合条件的产品及工序"));
    auto *sheetTab = named(new QWidget, "TabSheet_Imp");
    buildSheetTab(sheetTab);
    PageControl2->addTab(sheetTab, QStringLiteral("导入调价表"));
    rs->addWidget(PageControl2, 1);
    upperRow->addWidget(rightSide, 1);

    auto *split = named(new QSplitter(Qt::Vertical), "Splitter1");
    split->setHandleWidth(5);
    split->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: #A6CAF0; }"));
    split->addWidget(upper);

    // Middle: the records of the host and the two price lists.
    auto *middle = named(new QGroupBox(QStringLiteral("3、符合变更条件的记录")), "GroupBox3");
    auto *mid = new QHBoxLayout(middle);
    mid->setContentsMargins(4, 4, 4, 4);
    // The host's data source is attached later, in setUpWindow, because it is found only then.
    DBGrid2 = named(new wage::DataGrid, "DBGrid2");
    DBGrid2->setToolTip(QStringLiteral("点击标题可排序"));
    DBGrid2->setCheckBoxes(true);
    DBGrid2->setFrozenCols(2);
    DBGrid2->setRowNumbers(true);
    styleGrid(DBGrid2, kInfoBackground);
    mid->addWidget(DBGrid2, 1);
    // A child of the record grid, so that showPreviewText can lay it over the grid's whole area.
    Label_Preview = named(new QLabel(QStringLiteral("正在生成预览数据.....检查无误，可进行调价。"), DBGrid2), "Label_Preview");
    Label_Preview->setAlignment(Qt::AlignCenter);
    Label_Preview->setAutoFillBackground(true);
    Label_Preview->setStyleSheet(QStringLiteral("QLabel { background-color: #FFFFE1; color: #000080; font-size: 14px; }"));
    Label_Preview->hide();
    GroupBox_Base = named(new QGroupBox(QStringLiteral("基础资料现行价格")), "GroupBox_Base");
    GroupBox_Base->setFixedWidth(145);
    ListBox2 = named(new QListWidget, "ListBox2");
    (new QVBoxLayout(GroupBox_Base))->addWidget(ListBox2);
    GroupBox_Hist = named(new QGroupBox(QStringLiteral("历史价格")), "GroupBox_Hist");
    GroupBox_Hist->setFixedWidth(145);
    ListBox1 = named(new QListWidget, "ListBox1");
    (new QVBoxLayout(GroupBox_Hist))->addWidget(ListBox1);
    mid->addWidget(GroupBox_Base);
    mid->addWidget(GroupBox_Hist);
    split->addWidget(middle);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The second size is larger than the window needs, so the record group takes all the height
    // the upper panel leaves.
    split->setSizes({241, 1000});
    page->addWidget(split, 1);

    // Bottom panel: the adjustment itself. Positions inside the group are fixed because the
    // options button moves between this group and the formula group.
    auto *bottom = named(new QWidget, "Panel3");
    bottom->setFixedHeight(114);
    auto *br = new QHBoxLayout(bottom);
    br->setContentsMargins(0, 0, 0, 0);
    GroupBox4 = named(new QGroupBox(QStringLiteral("4、开始调整，首先点查询，只有查询到的记录才能调价。")), "GroupBox4");
    m_bottomOptionsHome = GroupBox4;
    // Filled from the stored item list by loadAdjustableItems; the single run refuses to start
    // until an item is chosen.
    ComboBox2 = named(new QComboBox(GroupBox4), "ComboBox2");
    ComboBox2->setPlaceholderText(QStringLiteral("选择项目"));
    ComboBox2->setGeometry(10, 28, 150, 22);
    auto *valueLabel = named(new QLabel(QStringLiteral("调整为："), GroupBox4), "Label_LEdit1");
    valueLabel->setGeometry(170, 30, 60, 18);
    LEdit1 = named(new QLineEdit(GroupBox4), "LEdit1");
    LEdit1->setGeometry(230, 28, 100, 22);
    valueLabel->setBuddy(LEdit1);
    BitBtn7 = named(new QPushButton(QStringLiteral("调整"), GroupBox4), "BitBtn7");
    BitBtn7->setGeometry(340, 26, 75, 26);
    // Ticking it runs CheckBox1Click, which clears it again for a user without the right to change
    // base data.
    CheckBox1 = named(new QCheckBox(QStringLiteral("基础资料同步调整"), GroupBox4), "CheckBox1");
    CheckBox1->setGeometry(10, 62, 150, 20);
    BitBtn8 = named(new QPushButton(QStringLiteral("选项设置"), GroupBox4), "BitBtn8");
    // The same position is set again when the button returns from the global page.
    BitBtn8->setGeometry(376, 60, 90, 26);
    RadioGroup2 = new priceadj::RadioGroup(QStringLiteral("调整的记录范围"),
                                           {QStringLiteral("显示的全部记录"), QStringLiteral("选中的记录")}, 1, GroupBox4);
    RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
    RadioGroup2->setGeometry(480, 16, 150, 76);
    // Hidden except during a run; its click sets m_stop, which the run checks after each record.
    SpeedButton1 = named(new QToolButton(GroupBox4), "SpeedButton1");
    SpeedButton1->setText(QStringLiteral("停止"));
    SpeedButton1->setGeometry(640, 24, 48, 48);
    SpeedButton1->hide();
    br->addWidget(GroupBox4, 1);
    auto *buttons = new QVBoxLayout;
    BitBtn3 = named(new QPushButton(QStringLiteral("帮助")), "BitBtn3");
    BitBtn1 = named(new QPushButton(QStringLiteral("关闭")), "BitBtn1");
    buttons->addWidget(BitBtn3);
    buttons->addWidget(BitBtn1);
    buttons->addStretch(1);
    br->addLayout(buttons);
    page->addWidget(bottom);
}

void TGxtzForm::buildSheetTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel5 = named(new QWidget, "Panel5");
    auto *bar = new QHBoxLayout(Panel5);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(3);
    // Buttons as wide as their captions (a push button is at least 80 px otherwise): all eight
    // fit beside the condition group in a window of the host's width.
    auto button = [&](QPushButton *&slot, const char *name, const QString &text, int tag) {
        slot = named(new QPushButton(text), name);
        // The tag is read back in wireHandlers to route the click to BitBtnTClick; BitBtn16 has
        // its own handler and tag -1.
        slot->setProperty("tag", tag);
        // For example a caption 40 px wide gives a 54 px button.
        slot->setFixedWidth(slot->fontMetrics().horizontalAdvance(text) + 14);
        bar->addWidget(slot);
    };
    button(BitBtn15, "BitBtn15", QStringLiteral("导入"), 15);
    button(BitBtn12, "BitBtn12", QStringLiteral("Excel粘贴"), 12);
    button(BitBtn13, "BitBtn13", QStringLiteral("调价"), 13);
    button(BitBtn14, "BitBtn14", QStringLiteral("模板"), 14);
    button(BitBtn11, "BitBtn11", QStringLiteral("删除"), 11);
    button(BitBtn10, "BitBtn10", QStringLiteral("清空"), 10);
    button(BitBtn4, "BitBtn4", QStringLiteral("批量调价"), 4);
    button(BitBtn16, "BitBtn16", QStringLiteral("备份单价"), -1);
    bar->addStretch(1);
    MyImport1 = named(new TMyImport(Panel5), "MyImport1");
    // The importer writes into F_PriceAdjust through the sheet's data source.
    MyImport1->SetDataSource(DataSource_Imp);
    // Stays hidden until a query has been run; PageControl2Change reads that state to tell the
    // clerk to query first.
    Panel5->hide();
    layout->addWidget(Panel5);
    DBGridEh_Imp = named(new wage::DataGrid, "DBGridEh_Imp");
    DBGridEh_Imp->setDataSource(DataSource_Imp);
    DBGridEh_Imp->setCheckBoxes(true);
    DBGridEh_Imp->setSearchPanel(true);
    // Only the column ip_djjw gets a footer total.
    DBGridEh_Imp->setFooterSums(true, {QStringLiteral("ip_djjw")});
    styleGrid(DBGridEh_Imp, Qt::white);
    layout->addWidget(DBGridEh_Imp, 1);
}

void TGxtzForm::buildGlobalPage()
{
    TabSheet2 = named(new QWidget, "TabSheet2");
    PageControl1->addTab(TabSheet2, QStringLiteral("全局调整"));
    auto *page = new QVBoxLayout(TabSheet2);
    page->setContentsMargins(2, 2, 2, 2);
    Panel_Global = named(new QWidget, "Panel_Global");
    Panel_Global->setFixedHeight(256);
    auto *row = new QHBoxLayout(Panel_Global);
    row->setContentsMargins(0, 0, 0, 0);
    // The condition panel is inserted into this row's layout when the global tab is chosen.
    m_globalChoiceHome = Panel_Global;

    GroupBox6 = named(new QGroupBox(QStringLiteral("价格调整公式：")), "GroupBox6");
    GroupBox6->setFixedWidth(491);
    RadioButton1 = named(new QRadioButton(QStringLiteral("调价公式"), GroupBox6), "RadioButton1");
    RadioButton1->setGeometry(16, 22, 90, 20);
    RadioButton1->setChecked(true);
    RadioButton2 = named(new QRadioButton(QStringLiteral("固定值"), GroupBox6), "RadioButton2");
    RadioButton2->setGeometry(120, 22, 90, 20);
    ComboBox3 = named(new QComboBox(GroupBox6), "ComboBox3");
    ComboBox3->setPlaceholderText(QStringLiteral("选择调价项目"));
    ComboBox3->setGeometry(16, 54, 120, 22);
    Label_Equals = named(new QLabel(QStringLiteral("＝"), GroupBox6), "Label_Equals");
    Label_Equals->setGeometry(140, 56, 14, 18);
    ComboBox4 = named(new QComboBox(GroupBox6), "ComboBox4");
    ComboBox4->setPlaceholderText(QStringLiteral("字段名称"));
    ComboBox4->setGeometry(158, 54, 100, 22);
    ComboBox5 = named(new QComboBox(GroupBox6), "ComboBox5");
    ComboBox5->setPlaceholderText(QStringLiteral("选择运算符"));
    ComboBox5->addItems({QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/")});
    // No operator starts selected.
    ComboBox5->setCurrentIndex(-1);
    ComboBox5->setGeometry(262, 54, 86, 22);
    Edit2 = named(new QLineEdit(QStringLiteral("0"), GroupBox6), "Edit2");
    Edit2->setGeometry(352, 54, 120, 22);
    RadioGroup1 = new priceadj::RadioGroup(QStringLiteral("更新方式:"), {QStringLiteral("批量"), QStringLiteral("逐条")}, 1,
                                           GroupBox6);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(16, 90, 150, 64);
    // The update mode starts disabled.
    RadioGroup1->setEnabled(false);
    RadioGroup3 = new priceadj::RadioGroup(QStringLiteral("调整的记录范围"),
                                           {QStringLiteral("显示的全部记录"), QStringLiteral("选中的记录")}, 1, GroupBox6);
    RadioGroup3->setObjectName(QStringLiteral("RadioGroup3"));
    RadioGroup3->setGeometry(180, 90, 150, 64);
    BitBtn9 = named(new QPushButton(QStringLiteral("调整"), GroupBox6), "BitBtn9");
    BitBtn9->setGeometry(360, 170, 90, 28);
    // The global adjust button starts disabled.
    BitBtn9->setEnabled(false);
    // The stretch comes first so the formula group sits on the right; the condition panel is later
    // inserted in front of it.
    row->addStretch(1);
    row->addWidget(GroupBox6);
    page->addWidget(Panel_Global);

    // Its data source is attached each time the global tab is chosen.
    TemDBGridEh = named(new wage::DataGrid, "TemDBGridEh");
    TemDBGridEh->setCheckBoxes(true);
    TemDBGridEh->setSearchPanel(true);
    TemDBGridEh->setRowNumbers(true);
    styleGrid(TemDBGridEh, kInfoBackground);
    page->addWidget(TemDBGridEh, 1);
}

void TGxtzForm::wireHandlers()
{
    connect(BitBtn2, &QPushButton::clicked, this, &TGxtzForm::BitBtn2Click);
    connect(DataSource1, &wage::DataSource::stateChanged, this, &TGxtzForm::DataSource1StateChange);
    // Moves the process query to the clicked row first, so the click handler reads that process;
    // an inactive query or the current row is left alone.
    connect(DBGrid1, &wage::DataGrid::cellClicked, this, [this](int row, int) {
        if (ADOQuery1->isActive() && ADOQuery1->currentRow() != row)
            ADOQuery1->moveTo(row);
        DBGridEh1CellClick();
    });
    connect(BitBtn7, &QPushButton::clicked, this, &TGxtzForm::BitBtn7Click);
    connect(BitBtn9, &QPushButton::clicked, this, &TGxtzForm::BitBtn9Click);
    connect(Edit2, &QLineEdit::textChanged, this, &TGxtzForm::Edit2Change);
    connect(RadioButton1, &QRadioButton::clicked, this, &TGxtzForm::RadioButtonClick);
    connect(RadioButton2, &QRadioButton::clicked, this, &TGxtzForm::RadioButtonClick);
    connect(CheckBox1, &QCheckBox::clicked, this, &TGxtzForm::CheckBox1Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TGxtzForm::SpeedButton1Click);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TGxtzForm::PageControl1Change);
    connect(PageControl2, &QTabWidget::currentChanged, this, &TGxtzForm::PageControl2Change);
    connect(BitBtn3, &QPushButton::clicked, this, &TGxtzForm::BitBtn3Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TGxtzForm::BitBtn5Click);
    connect(BitBtn8, &QPushButton::clicked, this, &TGxtzForm::BitBtn8Click);
    // Closing goes through closeEvent, which restores the host's query.
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    // Only the seven sheet buttons share BitBtnTClick; the backup button is connected on its own
    // below.
    for (QPushButton *b : {BitBtn15, BitBtn12, BitBtn13, BitBtn14, BitBtn11, BitBtn10, BitBtn4}) {
        const int tag = b->property("tag").toInt();
        connect(b, &QPushButton::clicked, this, [this, tag] { BitBtnTClick(tag); });
    }
    connect(BitBtn16, &QPushButton::clicked, this, &TGxtzForm::BitBtn16Click);
    // Keyboard preview: the window sees the keys of its controls first.
    const auto widgets = findChildren<QWidget *>();
    for (QWidget *w : widgets)
        w->installEventFilter(this);
}

wage::Dataset *TGxtzForm::hostDataset() const
{
    // Null when no host data source was found in setUpWindow.
    return m_hostSource ? m_hostSource->dataSet() : nullptr;
}

// The clerk reads the failure in Chinese; the statement and the database's words go to Error.Log.
void TGxtzForm::reportFailure(const QString &caption, const std::exception &e)
{
    // An empty caption gets the default caption.
    wage::reportHandlerError(caption.isEmpty() ? QStringLiteral("提示") : caption, e);
}

void TGxtzForm::setUpWindow()
{
    guarded(windowTitle(), [this] {
        // The host window's object named datasource1 is the source whose records the window
        // adjusts.
        m_hostSource = wage::findHostObjectAs<wage::DataSource>(hostWindow, QStringLiteral("datasource1"));
        ADOQuery1->setConnection(connection);
        F_PriceAdjust->setConnection(connection);
        GetExpand(QStringLiteral("f_jijm"), QStringLiteral("调整工价"), 41, connection);
        choice1->setchoi(QStringLiteral("f_jijm"), connection);
        // The history and base price lists show only on a Microsoft SQL Server connection.
        const bool mssql = connection && connection->dialect() == wage::Dialect::MsSql;
        GroupBox_Hist->setVisible(mssql);
        GroupBox_Base->setVisible(mssql);
        DBGrid2->setDataSource(m_hostSource);
        // Lays out the record grid's columns for f_jijm and this user before the footer totals are
        // set.
        DisGrid(QStringLiteral("f_jijm"), userName, m_hostSource, connection, DBGrid2);
        // Quantities and amounts add up; numbers such as the record number do not.
        DBGrid2->setFooterSums(true, {QStringLiteral("ip_uuld"), QStringLiteral("jjje")});
        loadAdjustableItems();
        OpenPriceAdjustTable();
    });
    // Runs outside the guarded block.
    prepareShow();
}

void TGxtzForm::prepareShow()
{
    CheckBox1->setVisible(true);
    // The options button is shown only to the administrator.
    BitBtn8->setVisible(userName == wage::administratorName());
    const bool mssql = connection && connection->dialect() == wage::Dialect::MsSql;
    // The global tab is shown only on a Microsoft SQL Server connection.
    PageControl1->setTabVisible(1, mssql);
}

void TGxtzForm::loadAdjustableItems()
{
    ComboBox2->clear();
    QString stored;
    try {
        // The items are a comma-separated list stored under one key of tempconfig.
        stored = GetSqlStr(QStringLiteral("select gridwidth from tempconfig where key_name='F_jijm_TZGJ'"), connection);
    } catch (const std::exception &) {
        // Logged by GetSqlStr; the item box stays empty.
    }
    // A failed read leaves the stored text empty, so the box gets no items.
    ComboBox2->addItems(GetStringList(QStringLiteral(","), stored, 1));
    // No item is preselected, so the clerk has to choose one.
    ComboBox2->setCurrentIndex(-1);
}

QString TGxtzForm::conditionText() const
{
    return TrimText(choice1->getcurtj());
}

QString TGxtzForm::conditionDescription() const
{
    return choice1->descriptionText();
}

void TGxtzForm::showEvent(QShowEvent *event)
{
    wage::PluginForm::showEvent(event);
    // Only a show requested by the program runs FormShow; a spontaneous one, such as restoring a
    // minimised window, does not.
    if (!event->spontaneous())
        FormShow();
}

void TGxtzForm::FormShow()
{
    statusPanel(0)->setText(m_versionLabel);
    // Fits the grids before the progress message, and also when no progress object exists.
    fitSheetGrids();
    if (!m_progress)
        return;
    // Shows step 1 of 5 with the loading text, which the timer below compares.
    m_progress->showpress(1, 5, QStringLiteral("稍侯。。。。"));
    // The box tells that the window is being made ready; once the window is up it goes, rather
    // than staying behind the window until some later run reaches its end. A run that has
    // taken the box over meanwhile keeps it.
    QTimer::singleShot(0, this, [this] {
        // A zero-delay timer runs once the event loop is reached, after the window is up; the box
        // closes only if it still shows the loading text.
        if (m_progress && m_progress->form() && m_progress->form()->mess->text() == QStringLiteral("稍侯。。。。"))
            priceadj::closeProgress(m_progress);
    });
}

// The loading text stands over the record grid while a process's records are read.
void TGxtzForm::showPreviewText(bool on)
{
    if (!on) {
        Label_Preview->hide();
        return;
    }
    // Covers the grid's current area, which may have changed since the label was last shown.
    Label_Preview->setGeometry(DBGrid2->rect());
    Label_Preview->raise();
    Label_Preview->show();
    // Paints at once rather than waiting for the event loop.
    Label_Preview->repaint();
}

// Columns of the process list and of the sheet that do not fit beside the condition group are
// narrowed, each to no less than its title, so that every column shows without scrolling.
// Widths the user stored with "列宽" stay as stored.
void TGxtzForm::fitSheetGrids()
{
    for (wage::DataGrid *grid : {DBGrid1, DBGridEh_Imp}) {
        // Skips a grid whose widths GridColumnWidths loaded from the stored setting.
        if (!grid || grid->property("storedWidths").toBool())
            continue;
        QTableView *view = grid->view();
        // A grid on a page not showing has no size of its own yet: it is fitted when it shows.
        if (!view->isVisible())
            continue;
        // An unsized viewport has no room to share.
        const int room = view->viewport()->width();
        if (room <= 0)
            continue;
        QList<int> columns;
        int total = 0;
        // The tick-box column comes before the grid's own columns.
        const int fixed = grid->hasCheckBoxes() ? view->columnWidth(0) : 0;
        for (int c = 0; c < grid->columnCount(); ++c) {
            if (!grid->isColumnVisible(c))
                continue;
            columns << c;
            total += grid->columnWidth(c);
        }
        // Two pixels are kept back, so the widths fit inside the viewport.
        const int available = room - fixed - 2;
        // Nothing changes when the visible columns already fit.
        if (columns.isEmpty() || total <= available)
            continue;
        const QFontMetrics fm = view->horizontalHeader()->fontMetrics();
        QList<int> least;
        int leastTotal = 0;
        for (int c : columns) {
            // The least width is the title plus 12 px, but never more than the column has now: a
            // column narrower than its title is not widened.
            least << qMin(grid->columnWidth(c), fm.horizontalAdvance(grid->titleText(c)) + 12);
            leastTotal += least.last();
        }
        if (leastTotal > available) {
            // Not even the titles fit: every column gets its share of the room.
            for (int i = 0; i < columns.size(); ++i)
                grid->setColumnWidth(columns.at(i), qMax(24, int(qint64(least.at(i)) * available / leastTotal)));
            continue;
        }
        // What is left above the titles' widths is shared in proportion to each column's slack.
        const int spare = available - leastTotal;
        // The slack is the width the columns have above their titles.
        const int slack = total - leastTotal;
        for (int i = 0; i < columns.size(); ++i) {
            // Example: room 300, columns 200 and 200 with least 60 and 80 give a spare of 160 and
            // a slack of 260, so extras of 86 and 73 and widths of 146 and 153. Truncation leaves
            // at most a few pixels over.
            const int extra = slack > 0 ? int(qint64(grid->columnWidth(columns.at(i)) - least.at(i)) * spare / slack) : 0;
            grid->setColumnWidth(columns.at(i), least.at(i) + extra);
        }
    }
}

void TGxtzForm::closeEvent(QCloseEvent *event)
{
    // Shows progress step 3, then restores the host's query, then shows step 5; the close is
    // always accepted.
    FormCloseQuery();
    FormClose();
    event->accept();
}

void TGxtzForm::FormCloseQuery()
{
    if (m_progress)
        m_progress->showpress(3, 5, QStringLiteral("正在关闭，处理当前数据环境。。。。"));
}

// The host gets its own query back.
void TGxtzForm::FormClose()
{
    guarded(windowTitle(), [this] {
        if (wage::Dataset *ds = hostDataset()) {
            // A pending edit is cancelled first, so closing the dataset does not meet an open
            // edit.
            cancelPendingHostEdit();
            ds->close();
            // The host's query is rebuilt for this user and f_jijm, then reopened.
            ds->setCommandText(GetDataSQLStr(userName, QStringLiteral("f_jijm"), connection));
            ds->open();
        }
    });
    if (m_progress)
        m_progress->showpress(5, 5, QStringLiteral("正在关闭。。。。"));
}

bool TGxtzForm::eventFilter(QObject *watched, QEvent *event)
{
    // A resize of either sheet grid's viewport refits both grids.
    if (event->type() == QEvent::Resize && DBGrid1 && DBGridEh_Imp
        && (watched == DBGrid1->view()->viewport() || watched == DBGridEh_Imp->view()->viewport()))
        fitSheetGrids();
    if (event->type() == QEvent::KeyPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        // Only keys of widgets inside this window go to FormKeyDown.
        if (w && w->window() == this)
            FormKeyDown(w, static_cast<QKeyEvent *>(event)->key());
    }
    // The base class decides whether the event is consumed; FormKeyDown's result is not used, so
    // the key still reaches the control.
    return wage::PluginForm::eventFilter(watched, event);
}

// Enter and Down go to the next control, Up to the previous one; the key still reaches the
// control. Grids and drop-down boxes keep their arrow keys for moving between rows and items.
bool TGxtzForm::FormKeyDown(QWidget *target, int key)
{
    // A widget whose parent is an item view, such as a grid's viewport or cell editor, counts as
    // part of the grid.
    const bool listLike = qobject_cast<QAbstractItemView *>(target) || qobject_cast<QComboBox *>(target)
                          || qobject_cast<QAbstractItemView *>(target->parentWidget());
    if (key == Qt::Key_Return || key == Qt::Key_Enter || (key == Qt::Key_Down && !listLike)) {
        focusNextChild();
        return true;
    }
    if (key == Qt::Key_Up && !listLike) {
        focusPreviousChild();
        return true;
    }
    return false;
}

void TGxtzForm::PageControl1Change()
{
    if (PageControl1->currentIndex() == 0) {
        // Adding the panel to another layout takes it out of the one it was in, because a widget
        // has one parent.
        static_cast<QBoxLayout *>(GroupBox1->layout())->addWidget(ChoicePanel);
        BitBtn8->setParent(GroupBox4);
        BitBtn8->setGeometry(376, 60, 90, 26);
        statusPanel(2)->clear();
    } else {
        static_cast<QBoxLayout *>(Panel_Global->layout())->insertWidget(0, ChoicePanel, 1);
        // Selections are kept by their text; an item that is gone gives index -1, which leaves no
        // selection.
        const QString target = ComboBox3->currentText(), source = ComboBox4->currentText();
        QStringList items;
        // Both formula boxes get the same items as the single page's item box, which
        // loadAdjustableItems fills.
        for (int i = 0; i < ComboBox2->count(); ++i)
            items << ComboBox2->itemText(i);
        ComboBox3->clear();
        ComboBox3->addItems(items);
        ComboBox3->setCurrentIndex(items.indexOf(target));
        ComboBox4->clear();
        ComboBox4->addItems(items);
        ComboBox4->setCurrentIndex(items.indexOf(source));
        guarded(windowTitle(), [this] {
            // The host source is attached again on each switch to the global tab, and the columns
            // laid out again.
            TemDBGridEh->setDataSource(m_hostSource);
            DisGrid(QStringLiteral("f_jijm"), userName, m_hostSource, connection, TemDBGridEh);
        });
        statusPanel(2)->clear();
        // setParent leaves a widget hidden, so the button's visibility is set again below.
        BitBtn8->setParent(GroupBox6);
        BitBtn8->setGeometry(360, 98, 90, 26);
    }
    // Shown again after being moved into the other layout.
    ChoicePanel->show();
    BitBtn8->setVisible(userName == wage::administratorName());
}

void TGxtzForm::PageControl2Change()
{
    // Tab 1 is the import sheet; its button bar is still hidden when no query has been run.
    if (PageControl2->currentIndex() == 1 && Panel5->isHidden())
        wage::prompt().information(
            QStringLiteral("先添加调价条件，点\"查询\" 后，\r才能导入调价单进行批量自动调价。"), QStringLiteral("提示"));
}

void TGxtzForm::BitBtn3Click()
{
    // Opens the window's topic in the help file in the program's directory.
    HtmlHelp(this, wage::programDir() + QStringLiteral("\\help.chm::/工价调整.html"), HH_DISPLAY_TOPIC, 0);
}

void TGxtzForm::BitBtn5Click()
{
    // Each grid has its own stored key; mode 1 stores the current widths.
    if (PageControl2->currentIndex() == 0)
        GridColumnWidths(QStringLiteral("temp_gxtz"), DBGrid1, 1);
    else
        GridColumnWidths(QStringLiteral("temp_tzimp"), DBGridEh_Imp, 1);
}

void TGxtzForm::GridColumnWidths(const QString &key, wage::DataGrid *grid, int mode)
{
    const QString quotedKey = wage::sqlQuote(key);
    if (mode == 1) {
        QString widths;
        for (int i = 0; i < grid->columnCount(); ++i)
            widths += QString::number(grid->columnWidth(i)) + QLatin1Char(',');
        bool exists = false;
        try {
            exists = GetSqli(QStringLiteral("select count(*) from tempconfig where key_name='") + quotedKey + QLatin1Char('\''),
                             connection) != 0;
        } catch (const std::exception &) {
        }
        if (exists)
            RunSqlCommand(QStringLiteral("update tempconfig set gridwidth='") + widths + QStringLiteral("' where key_name='")
                              + quotedKey + QLatin1Char('\''),
                          connection);
        else
            RunSqlCommand(QStringLiteral("insert into tempconfig (key_name,gridwidth) values ('") + quotedKey
                              + QStringLiteral("','") + widths + QStringLiteral("') "),
                          connection);
        // Storing does not mark the grid as having stored widths; that mark is set only when
        // widths are loaded.
        return;
    }
    QString stored;
    try {
        stored = GetSqlStr(QStringLiteral("select gridwidth from tempconfig where  key_name='") + quotedKey + QLatin1Char('\''),
                           connection);
    } catch (const std::exception &) {
        return;
    }
    const QStringList pieces = GetStringList(QStringLiteral(","), stored, 1);
    // A setting with fewer widths than columns is ignored; extra widths are not used.
    if (pieces.size() < grid->columnCount())
        return;
    QList<int> widths;
    for (int i = 0; i < grid->columnCount(); ++i) {
        bool ok = false;
        const int w = TrimText(pieces.at(i)).toInt(&ok);
        if (!ok) {
            // A damaged setting leaves the layout as it is rather than breaking the query.
            try {
                WriteErrLog(QStringLiteral("列宽设置%1无效：%2").arg(key, pieces.at(i)));
            } catch (const std::exception &) {
            }
            // Returns before any width is set, so a bad entry leaves every column as it was.
            return;
        }
        widths << w;
    }
    for (int i = 0; i < widths.size(); ++i)
        grid->setColumnWidth(i, widths.at(i));
    // From now on fitSheetGrids leaves this grid alone.
    grid->setProperty("storedWidths", true);
}

void TGxtzForm::SpeedButton1Click()
{
    SpeedButton1->hide();
    // Lets the hidden button repaint before the stop flag is set.
    QCoreApplication::processEvents();
    // The run reads this flag after each record and ends its loop there.
    m_stop = true;
}

void TGxtzForm::setStatusCount()
{
    // Nothing is shown when the host has no dataset.
    if (wage::Dataset *ds = hostDataset())
        statusPanel(0)->setText(QStringLiteral("共有") + QString::number(ds->recordCount()) + QStringLiteral("条符合条件的记录"));
}

void TGxtzForm::installCellDrawing()
{
    auto text = [](wage::Dataset *ds, int row, const QString &field) -> QVariant {
        const int c = ds ? ds->fieldIndex(field) : -1;
        // A missing field or dataset gives a null value, which every rule below treats as no
        // value.
        return c < 0 ? QVariant() : ds->value(row, c);
    };
    auto has = [](wage::Dataset *ds, const QString &field) { return ds && ds->fieldIndex(field) >= 0; };
    auto stateRed = [text, has](wage::Dataset *ds, int row, wage::CellStyle *style) {
        if (has(ds, QStringLiteral("State_id"))) {
            const QVariant v = text(ds, row, QStringLiteral("State_id"));
            // A null state counts as state 1.
            if (v.isNull() || v.toInt() == 1)
                style->foreground = Qt::red;
        }
    };
    auto unused = [text, has](wage::Dataset *ds, int row, wage::CellStyle *style) {
        if (has(ds, QStringLiteral("UnUsed")) && text(ds, row, QStringLiteral("UnUsed")).toBool())
            style->background = kOlive;
    };
    // Drawing never fails a paint: a dataset without a field skips that rule.
    DBGrid1->setCellStyleHook([this, text, stateRed, unused](int row, int, wage::CellStyle *style) {
        try {
            wage::Dataset *ds = DBGrid1->dataset();
            // A non-empty audit column marks the process as audited.
            if (!TrimText(text(ds, row, QStringLiteral("审核")).toString()).isEmpty())
                style->background = kSkyBlue;
            unused(ds, row, style);
            stateRed(ds, row, style);
        } catch (...) {
        }
        // Tells the grid whether any style was set.
        return style->background.isValid() || style->foreground.isValid();
    });
    // Builds one hook per grid, so the record grid and the global grid share the rules while each
    // reads its own dataset.
    auto recordHook = [text, stateRed, unused](wage::DataGrid *grid) {
        return [grid, text, stateRed, unused](int row, int, wage::CellStyle *style) {
            try {
                wage::Dataset *ds = grid->dataset();
                const QVariant locked = text(ds, row, QStringLiteral("locked"));
                // A non-empty locked value marks a record that is audited; the single run skips
                // those records.
                if (!locked.isNull() && !TrimText(locked.toString()).isEmpty())
                    style->background = kSkyBlue;
                unused(ds, row, style);
                stateRed(ds, row, style);
            } catch (...) {
            }
            return style->background.isValid() || style->foreground.isValid();
        };
    };
    DBGrid2->setCellStyleHook(recordHook(DBGrid2));
    TemDBGridEh->setCellStyleHook(recordHook(TemDBGridEh));
    DBGridEh_Imp->setCellStyleHook([this, text](int row, int, wage::CellStyle *style) {
        try {
            const QVariant v = text(DBGridEh_Imp->dataset(), row, QStringLiteral("Active_state"));
            const QString state = TrimText(v.toString());
            // Invalid sheet rows get olive with blue text; priced rows get sky blue.
            if (state == QStringLiteral("无效")) {
                style->background = kOlive;
                style->foreground = QColor(0, 0, 255);
            } else if (state == QStringLiteral("已调价")) {
                style->background = kSkyBlue;
            }
            // A row with no state is drawn in red over any background.
            if (v.isNull() || state.isEmpty())
                style->foreground = Qt::red;
        } catch (...) {
        }
        return style->background.isValid() || style->foreground.isValid();
    });
}

void TGxtzForm::cancelPendingHostEdit()
{
    // Cancels a pending edit on the host's dataset, if there is one.
    priceadj::cancelPending(hostDataset());
}

void TGxtzForm::BitBtn8Click()
{
    // Only one options window at a time: an open one with this object name stops a second.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Option_Form"))
            return;
    TOption_Form dialog(connection, this);
    // A failure to fill the fields is reported, and the dialog still opens.
    guarded(windowTitle(), [&] { dialog.fillFields(); });
    // Saving the options reloads the adjustable items while the dialog is open.
    connect(&dialog, &TOption_Form::saved, this, &TGxtzForm::loadAdjustableItems);
    dialog.exec();
}
