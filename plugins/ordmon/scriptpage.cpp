// The script page "自定义公式": the administrator edits and test-runs the users' SQL scripts of
// order monitoring. It shows (and opens) on a middle-button press on the tabs by the
// administrator; any other press hides it again, except the left press on its own tab.
#include "ordmon/tordmon_form.h"
#include "ordmon/linesql.h"
#include "ordmon/namedradiogroup.h"

#include "core/errlog.h"
#include "core/handlerguard.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/recordroutines.h"
#include "kit/tmynavigator.h"
#include "net/alert.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPoint>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

// Lays out the script page and wires it to ADOQuery_SQL. The navigator sits on top. Below it, a
// splitter holds the script grid and the type radio group on the left, and the name, index, script
// and notes editors on the right. Edits go back into the current record through the store lambda,
// and the tab-bar filter decides when this page is shown.
void TOrdmon_form::buildScriptPage(QWidget *page)
{
    // ADOQuery_SQL already exists here, because the constructor creates every dataset before it
    // calls the page builders. Both the grid and the editors' reload hang off this data source.
    DataSource_SQL = new wage::DataSource(ADOQuery_SQL, this);
    DataSource_SQL->setObjectName(QStringLiteral("DataSource_SQL"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    DBGridEh_SQL = new wage::DataGrid;
    DBGridEh_SQL->setObjectName(QStringLiteral("DBGridEh_SQL"));
    DBGridEh_SQL->setCheckBoxes(true);
    DBGridEh_SQL->setSearchPanel(true);
    DBGridEh_SQL->setDataSource(DataSource_SQL);
    // One grid column: the field is a Latin-1 database name, the caption a UTF-8 literal, and the
    // width is passed on as given.
    auto column = [](const char *field, const char *caption, int width) {
        wage::GridColumn c;
        c.fieldName = QString::fromLatin1(field);
        c.caption = QString::fromUtf8(caption);
        c.width = width;
        return c;
    };
    DBGridEh_SQL->setColumns({column("Script_index", "执行顺序", 38), column("script_name", "脚本名称", 154),
                              column("script_active", "启用", 37)});
    // Twelve captions, with the hints below in the same order, one each. MyNavigator1Click
    // compares the clicked caption with "关闭" and "测算", so those two texts must stay identical to
    // the strings tested there.
    MyNavigator1 = new TMyNavigator({QStringLiteral("新增"), QStringLiteral("删除"), QStringLiteral("修改"), QStringLiteral("保存"),
                                     QStringLiteral("取消(&C)"), QStringLiteral("刷新"), QStringLiteral("首条"), QStringLiteral("上条"),
                                     QStringLiteral("下条"), QStringLiteral("末条"), QStringLiteral("关闭"), QStringLiteral("测算")},
                                    DBGridEh_SQL, page);
    MyNavigator1->setObjectName(QStringLiteral("MyNavigator1"));
    MyNavigator1->setHints({QStringLiteral("新增记录"), QStringLiteral("删除记录"), QStringLiteral("修改"), QStringLiteral("保存"),
                            QStringLiteral("撤销操作"), QStringLiteral("刷新"), QStringLiteral("转到第一条记录"),
                            QStringLiteral("转到上一条记录"), QStringLiteral("转到下一条记录"), QStringLiteral("转到最后一条记录"),
                            QStringLiteral("关闭当前模块"), QStringLiteral("测算")});
    layout->addWidget(MyNavigator1);

    auto *split = new QSplitter(Qt::Horizontal, page);
    auto *list = new QGroupBox(QStringLiteral("脚本列表"), split);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->addWidget(DBGridEh_SQL, 1);
    // RadioGroup_SciripClick copies the chosen item's text into scriptType, and new records store
    // it in script_type. Item 0 is selected so the group agrees with scriptType's initial value
    // "订单监控".
    RadioGroup_Scirip = ordmon::namedRadioGroup(QStringLiteral("RadioGroup_Scirip"), QStringLiteral("脚本类型"),
                                        {QStringLiteral("订单监控"), QStringLiteral("订单实时")}, list);
    RadioGroup_Scirip->setItemIndex(0);
    listLayout->addWidget(RadioGroup_Scirip);

    auto *editors = new QWidget(split);
    auto *form = new QVBoxLayout(editors);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("脚本名称："), editors));
    ScriptNameEdit = new QLineEdit(editors);
    ScriptNameEdit->setObjectName(QStringLiteral("DBEdit_script_name"));
    row->addWidget(ScriptNameEdit, 1);
    row->addWidget(new QLabel(QStringLiteral("更新内容："), editors));
    IndexNameEdit = new QLineEdit(editors);
    IndexNameEdit->setObjectName(QStringLiteral("DBEdit_index_name"));
    row->addWidget(IndexNameEdit, 1);
    form->addLayout(row);
    form->addWidget(new QLabel(QStringLiteral("入库依据：工序名称为：包装\n脚本名称包含入库数量，将在看板模式下自动执行。"), editors));
    auto *texts = new QSplitter(Qt::Vertical, editors);
    ScriptEdit = new QPlainTextEdit(texts);
    ScriptEdit->setObjectName(QStringLiteral("DBMemo_Script"));
    NotesEdit = new QPlainTextEdit(texts);
    NotesEdit->setObjectName(QStringLiteral("DBMemo_notes"));
    // Script editor 300 and notes editor 100 in the vertical splitter; the outer splitter gives
    // the list 300 and the editors 700.
    texts->setSizes({300, 100});
    form->addWidget(texts, 1);
    split->setSizes({300, 700});
    layout->addWidget(split, 1);

    // The editors follow the current script and write what the user types into it.
    connect(DataSource_SQL, &wage::DataSource::dataChanged, this, [this] { loadScriptEditors(); });
    // Writes one editor's text into a field of the current record. It does nothing while
    // loadScriptEditors is filling the editors, and nothing when the query is closed or has no
    // row, so there is always a record to write to.
    auto store = [this](const char *field, const QString &text) {
        if (m_loadingScript || !ADOQuery_SQL->isActive() || ADOQuery_SQL->isEmpty())
            return;
        wage::guardHandler(QStringLiteral("自定义公式"), [&] { ADOQuery_SQL->setValue(QString::fromLatin1(field), text); });
    };
    // textEdited fires only on user typing, not on setText. The plain-text editors below use
    // textChanged, which setPlainText also emits, so for them the m_loadingScript guard is what
    // stops a reload from being written back.
    connect(ScriptNameEdit, &QLineEdit::textEdited, this, [store](const QString &t) { store("script_name", t); });
    connect(IndexNameEdit, &QLineEdit::textEdited, this, [store](const QString &t) { store("index_name", t); });
    connect(ScriptEdit, &QPlainTextEdit::textChanged, this, [this, store] { store("Script", ScriptEdit->toPlainText()); });
    connect(NotesEdit, &QPlainTextEdit::textChanged, this, [this, store] { store("notes", NotesEdit->toPlainText()); });

    connect(RadioGroup_Scirip, &TRadioGroup::Click, this, [this] { RadioGroup_SciripClick(); });
    connect(MyNavigator1, &TMyNavigator::DatasetEditorRequested, this, [this](int action) { MyNavigator1DatasetEditor(action); });
    connect(MyNavigator1, &TMyNavigator::Click, this, [this](const QString &caption) { MyNavigator1Click(caption); });
    // The filter sees tab-bar presses before QTabBar does; PageControl2MouseDown can then swallow
    // them. PageControl2 exists already, because the constructor creates it before the builders.
    PageControl2->tabBar()->installEventFilter(this);
}

// Copies the current record's script_name, index_name, Script and notes fields into the four
// editors. m_loadingScript is held for the whole refresh so the store lambda ignores the signals
// this causes.
void TOrdmon_form::loadScriptEditors()
{
    m_loadingScript = true;
    const bool has = ADOQuery_SQL->isActive() && !ADOQuery_SQL->isEmpty();
    // Empty text when the query is closed, has no row, or lacks the field, so all editors clear on
    // an empty list.
    auto text = [this, has](const char *field) {
        if (!has)
            return QString();
        const wage::Field f = ADOQuery_SQL->findField(QString::fromLatin1(field));
        return f.isValid() ? f.asString() : QString();
    };
    // Only a differing text is set, so an editor that already holds the field's value keeps its
    // cursor and undo history.
    if (ScriptNameEdit->text() != text("script_name"))
        ScriptNameEdit->setText(text("script_name"));
    if (IndexNameEdit->text() != text("index_name"))
        IndexNameEdit->setText(text("index_name"));
    if (ScriptEdit->toPlainText() != text("Script"))
        ScriptEdit->setPlainText(text("Script"));
    if (NotesEdit->toPlainText() != text("notes"))
        NotesEdit->setPlainText(text("notes"));
    m_loadingScript = false;
}

bool TOrdmon_form::eventFilter(QObject *watched, QEvent *event)
{
    // Only mouse presses on PageControl2's tab bar are examined; everything else goes to the base
    // filter.
    if (watched == PageControl2->tabBar() && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // A true result swallows the press so the tab bar never reacts to it.
        if (PageControl2MouseDown(press->button(), press->position().toPoint()))
            return true;
    }
    return wage::PluginForm::eventFilter(watched, event);
}

// Index 1 is the script page. A middle press by the user whose trimmed name is "系统管理员" shows and
// selects it. Anyone else's middle press falls through to the hiding rules below. The tab under
// the pointer is taken before any hiding, so it names the tab as laid out at the moment of the
// press.
bool TOrdmon_form::PageControl2MouseDown(Qt::MouseButton button, const QPoint &at)
{
    QTabBar *bar = PageControl2->tabBar();
    const int hit = bar->tabAt(at);
    if (button == Qt::MiddleButton && userName.trimmed() == QStringLiteral("系统管理员")) {
        // The administrator's press shows the page and opens it at once.
        PageControl2->setTabVisible(1, true);
        PageControl2->setCurrentIndex(1);
        return true;
    }
    // The left press that selects the page shown by the middle press keeps it: hiding it here
    // would take the tab away under the pointer.
    if (button == Qt::LeftButton && hit == 1 && PageControl2->isTabVisible(1))
        return false;
    // With the page already hidden, every press goes to the tab bar unchanged.
    if (!PageControl2->isTabVisible(1))
        return false;
    // The left press on another tab selects that tab; any other press leaves the hidden page
    // for the main page, not for whichever tab happens to come next.
    const bool select = button == Qt::LeftButton && hit >= 0;
    // Example: tabs 0, 1 and 2 are shown and tab 2 is left-pressed; hit is 2, so tab 2 is
    // selected, page 1 is hidden, and true is returned. A right press while page 1 is current
    // selects tab 0. A right press while tab 0 is current only hides page 1 and returns false.
    if (select || PageControl2->currentIndex() == 1)
        PageControl2->setCurrentIndex(select ? hit : 0);
    PageControl2->setTabVisible(1, false);
    // The tabs behind the hidden one moved left: the press must not reach the tab bar, which
    // would select the tab that is under the pointer now.
    return select;
}

void TOrdmon_form::RadioGroup_SciripClick()
{
    // The item text itself becomes the script type that filters the list and that new records
    // receive.
    scriptType = RadioGroup_Scirip->itemText(RadioGroup_Scirip->ItemIndex());
    wage::guardHandler(QStringLiteral("自定义公式"), [this] { openScriptList(); });
}

void TOrdmon_form::MyNavigator1DatasetEditor(int action)
{
    wage::guardHandler(QStringLiteral("自定义公式"), [this, action] {
        // The count is read before DatasetEditor runs, so the value is the number of rows that
        // existed before the action.
        const int rows = ADOQuery_SQL->recordCount();
        // The extra fields are filled only when DatasetEditor reports success and the action is 1.
        // Script_index gets the earlier count, for example 3 when three scripts were listed.
        if (!DatasetEditor(ADOQuery_SQL, QStringLiteral("F_Sqlcase"), connection, action) || action != 1)
            return;
        ADOQuery_SQL->setValue(QStringLiteral("script_type"), scriptType);
        ADOQuery_SQL->setValue(QStringLiteral("script_table"), QStringLiteral("F_pici"));
        ADOQuery_SQL->setValue(QStringLiteral("table_caption"), QStringLiteral("订单信息"));
        ADOQuery_SQL->setValue(QStringLiteral("Script_index"), rows);
    });
}

void TOrdmon_form::MyNavigator1Click(const QString &caption)
{
    if (caption == QStringLiteral("关闭")) {
        close();
        return;
    }
    // Captions other than "关闭" and "测算" are not handled here and return at once.
    if (caption != QStringLiteral("测算"))
        return;
    wage::guardHandler(QStringLiteral("自定义过程"), [this] {
        // Without a current script nothing runs and no alert appears.
        if (!ADOQuery_SQL->isActive() || ADOQuery_SQL->isEmpty())
            return;
        QElapsedTimer started;
        started.start();
        const QString name = ADOQuery_SQL->value(QStringLiteral("Script_name")).toString();
        AlertMess(QStringLiteral("自定义过程"), QStringLiteral("开始计算：") + name);
        // Lets the start alert be handled before the script runs, which may block for a while.
        QCoreApplication::processEvents();
        // A script whose Script_active is false is not run, yet the completion alert still reports
        // the elapsed time. A failed run shows the failure text first, then the completion alert.
        if (ADOQuery_SQL->value(QStringLiteral("Script_active")).toBool()) {
            const QString script = ADOQuery_SQL->value(QStringLiteral("Script")).toString();
            QString failure;
            if (!RunUserScript(name, script, connection, &failure))
                AlertMess(QStringLiteral("自定义过程"), failure);
        }
        // elapsed() is in milliseconds; dividing by 1000.0 gives seconds, for example 2500 ms
        // becomes 2.5 before decimalText formats it.
        AlertMess(QStringLiteral("自定义过程"), QStringLiteral("计算完成,耗时") + ordmon::decimalText(started.elapsed() / 1000.0)
                                                    + QStringLiteral("秒"));
    });
}
