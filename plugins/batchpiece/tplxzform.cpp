/*
 * Adds piece-work records for many workers at once from a template record of the host's f_juar
 * module. The worker list comes from f_rfyr as checkable items, with sorting, tick all, none or
 * invert, and a quick search that moves the current row. m_workers holds the parsed number and
 * name of each row, in list order, and fill keeps both in step. The batch presses the host
 * module's own new and save buttons for every ticked worker, copies the template's field values,
 * and consults the limit and calculation functions of Alert.dll when present, all in one
 * transaction. addBatch returns a report that SpeedButton1Click turns into a popup, an information
 * or a warning.
 */
#include "batchpiece/tplxzform.h"

#include "contract/hostobjects.h"
#include "core/appdir.h"
#include "core/config.h"
#include "core/errlog.h"
#include "core/prompt.h"
#include "progress/pacedevents.h"
#include "core/strutil.h"
#include "core/wageerror.h"
#include "db/connection.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "core/handlerguard.h"
#include "kit/lookup.h"
#include "kit/sqlroutines.h"
#include "kit/tmsnpopup.h"
#include "kit/tradiogroup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <dlfcn.h>

namespace {

// This prompt is the search box's initial text and is put back when the box loses focus.
const QString kSearchPrompt = QStringLiteral("在此录入编号、简拼、姓名");

// The calculation functions of Alert.dll, as that library exports them (C linkage).
using GetdataLimitFn = bool (*)(wage::Dataset *, const char *, wage::Connection *);
using GetCalculateFn = void (*)(wage::Dataset *, const wage::Field *, const char *, wage::Connection *);

// A pointer stays null when the library or that one symbol is missing; each is tested before it is
// called.
struct AlertFunctions {
    GetdataLimitFn limit = nullptr;
    GetCalculateFn calculate = nullptr;
};

// Loaded from the program directory each time, never unloaded.
AlertFunctions loadAlert()
{
    // Returns both pointers null when the file is absent or cannot be loaded.
    AlertFunctions f;
    const QString path = wage::programFile(QStringLiteral("Alert.dll"));
    if (!QFileInfo(path).isFile())
        return f;
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here and is logged
    // rather than at the first call.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        try {
            wage::WriteTimedLog(QStringLiteral("Alert.dll 无法加载：") + QString::fromLocal8Bit(dlerror()));
        } catch (...) {
        }
        return f;
    }
    f.limit = reinterpret_cast<GetdataLimitFn>(dlsym(handle, "GetdataLimit"));
    f.calculate = reinterpret_cast<GetCalculateFn>(dlsym(handle, "Get_calculate"));
    return f;
}

} // namespace

// The constructor only builds the widgets; the list is filled by FillWorkers.
TPlxzForm::TPlxzForm(QWidget *parent) : wage::PluginForm(parent)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    body()->addLayout(row, 1);
    auto *group = new QGroupBox(QStringLiteral("请选择要更新的人员"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    // The fixed width holds the three header sections of 50, 60 and 64 pixels (174) plus margins.
    group->setFixedWidth(185);
    row->addWidget(group);
    row->addStretch(1);
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);

    auto *bar = new QHBoxLayout;
    // Index 0 sorts by number, index 1 by name, as RadioGroup2Click reads ItemIndex.
    RadioGroup2 = new TRadioGroup(QStringLiteral("排序方式"), {QStringLiteral("编号"), QStringLiteral("姓名")}, 2, group);
    RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
    SpeedButton1 = new QToolButton(group);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("批增"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setMinimumHeight(36);
    bar->addWidget(RadioGroup2, 1);
    bar->addWidget(SpeedButton1);
    column->addLayout(bar);

    auto *searchBox = new QGroupBox(QStringLiteral("快速查找："), group);
    searchBox->setObjectName(QStringLiteral("GroupBox2"));
    auto *searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(2, 2, 2, 2);
    Edit1 = new QLineEdit(kSearchPrompt, searchBox);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setToolTip(QStringLiteral("在此录入编号、简拼、姓名，可快速定位。"));
    // The filter swaps the prompt text out on focus in and back on focus out.
    Edit1->installEventFilter(this);
    searchLayout->addWidget(Edit1);
    column->addWidget(searchBox);

    HeaderControl2 = new QHeaderView(Qt::Horizontal, group);
    HeaderControl2->setObjectName(QStringLiteral("HeaderControl2"));
    // A header view only shows sections from a model: three columns, no rows, owned by the header.
    auto *sections = new QStandardItemModel(0, 3, HeaderControl2);
    sections->setHorizontalHeaderLabels({QStringLiteral("全选"), QStringLiteral("全不选"), QStringLiteral("反向选择")});
    HeaderControl2->setModel(sections);
    HeaderControl2->setSectionsClickable(true);
    HeaderControl2->setSectionResizeMode(QHeaderView::Fixed);
    HeaderControl2->resizeSection(0, 50);
    HeaderControl2->resizeSection(1, 60);
    HeaderControl2->resizeSection(2, 64);
    // Fixed to its own hint height so the header never grows with the list.
    HeaderControl2->setFixedHeight(HeaderControl2->sizeHint().height());
    column->addWidget(HeaderControl2);

    CheckListBox1 = new QListWidget(group);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setUniformItemSizes(true);
    column->addWidget(CheckListBox1, 1);

    MSNPopUp1 = new TMSNPopUp(this);
    MSNPopUp1->setObjectName(QStringLiteral("MSNPopUp1"));
    MSNPopUp1->resize(200, 121);
    MSNPopUp1->ScrollSpeed = 9;
    MSNPopUp1->URL = wage::VendorConfig::baseUrl();

    connect(RadioGroup2, &TRadioGroup::Click, this, &TPlxzForm::RadioGroup2Click);
    connect(HeaderControl2, &QHeaderView::sectionClicked, this, &TPlxzForm::HeaderControl2SectionClick);
    connect(Edit1, &QLineEdit::textChanged, this, &TPlxzForm::Edit1Change);
    connect(SpeedButton1, &QToolButton::clicked, this, &TPlxzForm::SpeedButton1Click);
}

// Clearing and restoring the text both fire textChanged, so Edit1Change also runs on every focus
// change.
bool TPlxzForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1) {
        if (event->type() == QEvent::FocusIn)
            Edit1->clear();
        else if (event->type() == QEvent::FocusOut)
            Edit1->setText(kSearchPrompt);
    }
    return wage::PluginForm::eventFilter(watched, event);
}

void TPlxzForm::FillWorkers()
{
    fill(QStringLiteral("select ry_no+','+ry_name from f_rfyr order by ry_name"));
}

void TPlxzForm::fill(const QString &sql)
{
    // List and m_workers are emptied together first, so after a failed query both stay empty and
    // aligned.
    CheckListBox1->clear();
    m_workers.clear();
    QStringList rows;
    try {
        // A database without workers gives an empty list; only a failing query is logged.
        if (!TableExists(QStringLiteral("f_rfyr"), connection))
            return;
        // Each row is one text of number and name joined by a comma; workerItem splits it for
        // m_workers.
        rows = GetSqlList(sql, connection);
    } catch (const std::exception &e) {
        try {
            wage::WriteTimedLog(QStringLiteral("批量新增：读取人员失败 ") + QString::fromUtf8(e.what()));
        } catch (...) {
        }
        return;
    }
    m_workers.reserve(rows.size());
    // Repaints are held off while many items are added and turned back on at the end.
    CheckListBox1->setUpdatesEnabled(false);
    for (const QString &text : rows) {
        auto *item = new QListWidgetItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        CheckListBox1->addItem(item);
        // Row i of the list and m_workers[i] describe the same worker; addBatch and Edit1Change
        // index by that.
        m_workers.append(batchpiece::workerItem(text));
    }
    CheckListBox1->setUpdatesEnabled(true);
}

void TPlxzForm::RadioGroup2Click()
{
    // Any other index leaves the list as it is.
    if (RadioGroup2->ItemIndex() == 0)
        fill(QStringLiteral("select ry_no+','+ry_name from f_rfyr order by ry_no"));
    else if (RadioGroup2->ItemIndex() == 1)
        fill(QStringLiteral("select ry_no+','+ry_name from f_rfyr order by ry_name"));
}

void TPlxzForm::HeaderControl2SectionClick(int section)
{
    CheckListBox1->setUpdatesEnabled(false);
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        QListWidgetItem *item = CheckListBox1->item(i);
        const bool ticked = item->checkState() == Qt::Checked;
        // Section 0 ticks all, 1 unticks all, 2 inverts: a ticked item gets false with section 2,
        // an unticked one true.
        const bool next = section == 0 ? true : section == 1 ? false : !ticked;
        // Only items whose state changes are touched, so unchanged items raise no change signals.
        if (next != ticked)
            item->setCheckState(next ? Qt::Checked : Qt::Unchecked);
    }
    CheckListBox1->setUpdatesEnabled(true);
}

void TPlxzForm::Edit1Change()
{
    // A negative result, such as for text matching no worker, leaves the current row where it is.
    const int row = batchpiece::findWorker(m_workers, Edit1->text());
    if (row >= 0)
        CheckListBox1->setCurrentRow(row);
}

void TPlxzForm::SpeedButton1Click()
{
    BatchReport report;
    // When guardHandler returns false the handler ends there without any further message.
    if (!wage::guardHandler(QStringLiteral("提示"), [&] { report = addBatch(); }))
        return;
    if (report.outcome == BatchOutcome::Undone) {
        wage::prompt().warning(report.text, QStringLiteral("提示"));
        return;
    }
    // NotStarted and Cancelled end here without any message.
    if (report.outcome != BatchOutcome::Done && report.outcome != BatchOutcome::Limited)
        return;
    // The system's completion notice, also when the record limit ended the batch.
    MSNPopUp1->ShowPopUp(QStringLiteral("提示："), QStringLiteral(" 批量更新完成。"));
    if (report.outcome == BatchOutcome::Limited)
        wage::prompt().information(report.text, QStringLiteral("提示"));
}

namespace {

// The registry caption of a field of f_juar, for messages; the name when there is none.
QString captionOf(const QString &field, wage::Connection *c)
{
    try {
        const wage::QueryResult r = c->query(
            QStringLiteral("select field_caption from f_system where table_name='f_juar' and field_name=:f"),
            {{QStringLiteral(":f"), field}});
        // An empty result or a blank caption falls back to the field name, as does any failing
        // query.
        const QString caption = r.rows.isEmpty() ? QString() : TrimText(r.rows.first().value(0).toString());
        return caption.isEmpty() ? field : caption;
    } catch (...) {
        return field;
    }
}

void logQuietly(const QString &text)
{
    try {
        // Carriage returns become spaces so each message stays on one log line.
        wage::WriteTimedLog(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    } catch (...) {
    }
}

} // namespace

TPlxzForm::BatchReport TPlxzForm::addBatch()
{
    BatchReport report;
    // The library is looked up again for every batch; without it records are added with no limit
    // check and no calculation.
    const AlertFunctions alert = loadAlert();
    auto *source = wage::findHostObjectAs<wage::DataSource>(hostWindow, QStringLiteral("datasource1"));
    wage::Dataset *d = source ? source->dataSet() : nullptr;
    auto *newButton = wage::findHostObjectAs<QAbstractButton>(hostWindow, QStringLiteral("ToolButton1"));
    auto *saveButton = wage::findHostObjectAs<QAbstractButton>(hostWindow, QStringLiteral("ToolButton3"));
    wage::Connection *c = connection;
    // When a host object or the connection is missing, the report stays NotStarted and nothing is
    // shown.
    if (!d || !c || !newButton || !saveButton)
        return report;
    // A template record is needed: an unopened or empty dataset stops the batch before any
    // question.
    if (!d->isActive() || d->isEmpty()) {
        wage::prompt().warning(QStringLiteral("请先在列表中选择一条记录作为批量新增的依据。"), QStringLiteral("提示"));
        return report;
    }
    // A pending edit is posted first, so the template values read below are those saved.
    d->checkBrowseMode();
    const QString question = QStringLiteral("确定以") + d->findField(QStringLiteral("riqi")).asString()
                             + QStringLiteral(" \"") + d->findField(QStringLiteral("ry_name")).asString()
                             + QStringLiteral("\" 的\r计件产量为依据连续新增吗?");
    if (!wage::prompt().question(question, QStringLiteral("提示"))) {
        report.outcome = BatchOutcome::Cancelled;
        return report;
    }

    // The template: the current record's values of the copied fields, as text. The fields are
    // found by name once; their handles serve every new record.
    QList<QPair<wage::Field, QString>> copied;
    // The copied fields are the registered visible fields of f_juar other than ry_no and ry_name,
    // in field_index order; dj_no is dropped below even when registered.
    for (const QString &name :
         GetSqlList(QStringLiteral("select field_name from f_system where table_name='f_juar' and field_name<>'ry_no' and "
                                   "field_name<>'ry_name' and field_visible<>'隐藏' order by field_index"),
                    c)) {
        const wage::Field f = d->findField(TrimText(name));
        if (f.isValid() && f.name().compare(QLatin1String("dj_no"), Qt::CaseInsensitive) != 0)
            copied.append({f, f.asString()});
    }
    // The bookmark lets the undo path return the host to the template record after requerying.
    const wage::Bookmark templateMark = d->bookmark();
    const QByteArray table = QByteArrayLiteral("f_juar");
    // The worker lookup is read once for the whole batch, not once per worker.
    wage::KeyLookup workerLookup(QStringLiteral("ry_name"), QStringLiteral("f_juar"), c);

    // The records go in one transaction: the record limit keeps those before it; a formula that
    // cannot be computed or a database failure undoes them all.
    const bool ownTransaction = !c->inTransaction();
    if (ownTransaction)
        c->beginTransaction();
    QString reason;        // for the clerk
    QString logReason;     // for Error.Log: with the statement and the database's words
    QString advice;
    QString worker;
    bool limited = false;
    int added = 0;
    // The host's grid follows the records once the batch is over, not every new record (moving
    // its current row costs more than a record's statements).
    struct QuietRecords {
        QPointer<wage::Dataset> records;
        explicit QuietRecords(wage::Dataset *d) : records(d) { records->disableControls(); }
        ~QuietRecords()
        {
            if (records)
                records->enableControls();
        }
    } quiet(d);
    // The list's current item shows the progress. Moving it costs more than a record's values,
    // so it is moved when the window is about to be painted and where the batch ends.
    int visited = -1;
    auto showProgress = [&] {
        if (visited >= 0 && CheckListBox1->currentRow() != visited)
            CheckListBox1->setCurrentRow(visited);
    };
    // paced: a repaint of the host's window costs more than a record
    auto letMessagesRun = [&] {
        if (wage::pendingMessagesDue()) {
            showProgress();
            // User input is held back while the batch runs; only other pending messages are
            // processed.
            wage::letPendingMessagesRun(false, QEventLoop::ExcludeUserInputEvents);
        }
    };
    try {
        for (int i = 0; i < CheckListBox1->count(); ++i) {
            QListWidgetItem *item = CheckListBox1->item(i);
            visited = i;
            if (item->checkState() != Qt::Checked)
                continue;
            // Relies on m_workers being aligned with the list rows.
            const batchpiece::WorkerItem &w = m_workers.at(i);
            worker = w.number + QLatin1Char(' ') + w.name;
            letMessagesRun();
            newButton->click();
            // The host's new button must leave the dataset inserting; anything else stops the
            // batch with a reason and undoes it.
            if (d->state() != wage::Dataset::Insert) {
                reason = QStringLiteral("主程序未能新增记录。");
                break;
            }
            for (const auto &value : copied) {
                // An empty template value clears the field instead of setting an empty text.
                if (value.second.isEmpty())
                    value.first.clear();
                else
                    value.first.setValue(value.second);
            }
            if (!workerLookup.fill(w.number, d)) {
                // No lookup for the worker: the record still takes the ticked worker.
                if (d->findField(QStringLiteral("ry_no")).isValid())
                    d->setValue(QStringLiteral("ry_no"), w.number);
                if (d->findField(QStringLiteral("ry_name")).isValid())
                    d->setValue(QStringLiteral("ry_name"), w.name);
            }
            // A true result from the limit function means the record limit is reached: the pending
            // record is dropped, the records saved so far stay, and the outcome becomes Limited.
            if (alert.limit && alert.limit(d, table.constData(), c)) {
                d->cancel();
                limited = true;
                break;
            }
            d->edit();
            if (alert.calculate) {
                // The calculation runs once for each field of the record, in field order, and
                // stops at the first field whose formula fails.
                for (int k = 0; k < d->fieldCount() && reason.isEmpty(); ++k) {
                    const wage::Field f = d->field(k);
                    try {
                        alert.calculate(d, &f, table.constData(), c);
                    } catch (const wage::DbError &) {
                        // Rethrown database errors reach the outer catch, which undoes the whole
                        // batch with the database's text.
                        throw;   // the database failed, not the formula
                    } catch (const std::exception &e) {
                        // Every record would carry a wrong amount: nothing is saved.
                        reason = QStringLiteral("字段“%1”（%2）的值无法计算：%3")
                                     .arg(captionOf(f.name(), c), f.name(), wage::userTextOf(e));
                        logReason = reason;
                        advice = QStringLiteral("请在字段设置中改正该字段的计算公式后再试。");
                    }
                    letMessagesRun();
                }
                if (!reason.isEmpty())
                    break;
            }
            d->post();
            saveButton->click();
            // After the host's save button the dataset must be back in Browse; otherwise the batch
            // stops and is undone.
            if (d->state() != wage::Dataset::Browse) {
                reason = QStringLiteral("记录未能保存。");
                break;
            }
            // Only saved records are counted; the limit message reports this number.
            ++added;
        }
    } catch (const std::exception &e) {
        reason = wage::userTextOf(e);
        logReason = wage::logTextOf(e);
    }
    showProgress();
    // Without a reason the batch is committed; a failing commit falls through to the undo path
    // below.
    if (reason.isEmpty()) {
        try {
            if (ownTransaction)
                c->commit();
            if (!limited) {
                report.outcome = BatchOutcome::Done;
                return report;
            }
            report.outcome = BatchOutcome::Limited;
            // For example, when the limit is reached at the fourth ticked worker after three saved
            // records, added is 3 and worker names the fourth.
            report.text = added > 0 ? QStringLiteral("已达到允许的记录数上限：本次新增了 %1 条记录，在人员“%2”处停止，"
                                                     "其后勾选的人员没有新增。")
                                          .arg(added)
                                          .arg(worker)
                                    : QStringLiteral("已达到允许的记录数上限：在人员“%1”处停止，本次没有新增记录。").arg(worker);
            logQuietly(QStringLiteral("批量新增：") + report.text);
            return report;
        } catch (const std::exception &e) {
            reason = wage::userTextOf(e);
            logReason = wage::logTextOf(e);
        }
    }
    // Undo everything: the database, the host's pending record and its rows.
    try {
        if (d->state() != wage::Dataset::Browse)
            d->cancel();
    } catch (...) {
    }
    try {
        if (ownTransaction && c->inTransaction())
            c->rollback();
    } catch (...) {
    }
    try {
        // The requery drops rows the grid still shows for rolled-back records, then returns to the
        // template.
        d->requery();
        d->gotoBookmark(templateMark);
    } catch (...) {
    }
    // worker names the last ticked worker the loop reached.
    const QString head = QStringLiteral("批量新增在人员“%1”处停止：").arg(worker);
    const QString tail = QStringLiteral("\r本次批量新增已全部撤销，没有新增任何记录。");
    report.outcome = BatchOutcome::Undone;
    report.text = head + reason + tail + (advice.isEmpty() ? QString() : QStringLiteral("\r") + advice);
    // The log gets the fuller database text when there is one, the clerk's text otherwise.
    logQuietly(head + (logReason.isEmpty() ? reason : logReason) + tail);
    return report;
}
