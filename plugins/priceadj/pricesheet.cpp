// The price-adjustment sheet F_PriceAdjust: import, paste, template, delete and clear, the
// marking of its lines by the current process list, and its execution line by line through the
// host's records or at once by one statement; the backup of the unit prices.
#include "priceadj/tgxtzform.h"

#include "core/errlog.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/disgrid.h"
#include "kit/rights.h"
#include "kit/shellopen.h"
#include "kit/sqlroutines.h"
#include "kit/sysfield.h"
#include "kit/tmyimport.h"
#include "net/alert.h"
#include "priceadj/adjustsql.h"
#include "priceadj/formulacolumns.h"
#include "priceadj/runsupport.h"
#include "progress/tprogress.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

using namespace priceadj;

namespace {

// The number of sheet lines executed between commits in sheetExecuteLines.
const int kLinesPerCommit = 500;
// The number of records posted between commits while ApplySheetLine applies one line.
const int kRecordsPerCommit = 1000;
// The states of Active_state. markSheetLinesInvalid and the statement path write these same texts
// literally.
const QString kValid = QStringLiteral("有效");
const QString kNotValid = QStringLiteral("失效");
const QString kDone = QStringLiteral("已调价");

// Registers one column of F_PriceAdjust in the field registry under the sheet caption 工价调整单. The
// index serves as both order values.
void registerSheetField(int index, const char *name, const QString &caption, const QString &type, int width,
                        const QString &visible, wage::Connection *connection)
{
    SetSysField(index, index, QStringLiteral("F_PriceAdjust"), QStringLiteral("工价调整单"), QString::fromLatin1(name),
                caption, type, width, visible, QStringLiteral("TMyDBEdit"), QStringLiteral("工资管理"), 0, connection);
}

} // namespace

// Creates the sheet table on first use and registers its eight columns, so that the grid layout
// from DisGrid has captions and visibility to apply.
void TGxtzForm::OpenPriceAdjustTable()
{
    if (!TableExists(QStringLiteral("F_PriceAdjust"), connection)) {
        RunSqlCommand(QStringLiteral("Create table F_PriceAdjust (im_no nvarchar(20), ip_no nvarchar(20),ip_name nvarchar(60),"
                                     "ip_gvge nvarchar(20),gsxu_no nvarchar(20),ip_gsxu nvarchar(40),ip_djjw money,"
                                     "Active_state nvarchar(10))"),
                      connection);
        const QString text = QStringLiteral("字符型"), shown = QStringLiteral("显示");
        registerSheetField(0, "im_no", QStringLiteral("im_no"), text, 20, QStringLiteral("隐藏"), connection);
        registerSheetField(1, "ip_no", QStringLiteral("产品编号"), text, 20, shown, connection);
        registerSheetField(2, "ip_name", QStringLiteral("产品名称"), text, 60, shown, connection);
        registerSheetField(3, "ip_gvge", QStringLiteral("产品规格"), text, 20, shown, connection);
        registerSheetField(4, "gsxu_no", QStringLiteral("工序编号"), text, 20, shown, connection);
        registerSheetField(5, "ip_gsxu", QStringLiteral("工序名称"), text, 20, shown, connection);
        // ip_djjw is a money column, registered as 货币型 with a width of 4.
        registerSheetField(6, "ip_djjw", QStringLiteral("工序单价"), QStringLiteral("货币型"), 4, shown, connection);
        registerSheetField(7, "Active_state", QStringLiteral("状态"), text, 10, shown, connection);
    }
    F_PriceAdjust->setConnection(connection);
    // The dataset is closed before its command is set, so open() reads the table as it now stands.
    F_PriceAdjust->close();
    F_PriceAdjust->setCommandText(QStringLiteral("select * from F_PriceAdjust"));
    F_PriceAdjust->open();
    DisGrid(QStringLiteral("F_PriceAdjust"), userName, DataSource_Imp, connection, DBGridEh_Imp);
}

// Runs the sheet action chosen by `tag` through guarded with the window title, while the button
// carrying that tag is disabled. An edit the action leaves open on the sheet is then cancelled.
void TGxtzForm::BitBtnTClick(int tag)
{
    QPushButton *button = nullptr;
    // When more than one button carries the tag, the last one in this list is the one disabled.
    for (QPushButton *b : {BitBtn15, BitBtn12, BitBtn13, BitBtn14, BitBtn11, BitBtn10, BitBtn4})
        if (b->property("tag").toInt() == tag)
            button = b;
    if (button)
        button->setEnabled(false);
    guarded(windowTitle(), [this, tag] {
        switch (tag) {
        case 15: sheetImport(); break;
        case 12: sheetPaste(); break;
        case 13: sheetExecuteLines(); break;
        case 14: sheetTemplate(); break;
        case 11: sheetDelete(); break;
        case 10: sheetClear(); break;
        case 4: sheetExecuteStatement(); break;
        default: break;
        }
    });
    cancelPending(F_PriceAdjust);
    if (button)
        button->setEnabled(true);
}

// A record left in editing is cancelled before the sheet is reread, so the refresh does not meet
// it. A closed sheet is opened instead.
void TGxtzForm::refreshSheet()
{
    cancelPending(F_PriceAdjust);
    if (F_PriceAdjust->isActive())
        SetDataSetRefresh(F_PriceAdjust);
    else
        F_PriceAdjust->open();
}

void TGxtzForm::sheetImport()
{
    MyImport1->SetDataSource(DataSource_Imp);
    // A negative result from the import means no import: the lines are not re-marked.
    if (MyImport1->Execute() < 0)
        return;
    ActivateByWorkTable();
}

void TGxtzForm::sheetPaste()
{
    if (!wage::prompt().question(
            QStringLiteral("此功能仅适用于少量数据，大量数据请用导入功能！！！\r\r是否粘贴，此操作会覆盖当前位置数据，\r"
                           "为防止覆盖当前记录，您可以先添加一条空白记录。\r是否继续？"),
            QStringLiteral("提示")))
        return;
    // The pasted lines are read back with requery, then marked valid or not by the process list.
    pasteSheetText(QApplication::clipboard()->text());
    F_PriceAdjust->requery();
    ActivateByProcessList();
}

// Spreadsheet cells arrive as tab-separated lines; they fill the visible columns from the first
// one, overwriting lines from the current one on and adding lines after the last.
void TGxtzForm::pasteSheetText(const QString &text)
{
    // Clipboard text from a spreadsheet ends lines with CRLF and usually ends with a newline. For
    // example "a\tb\r\nc\td\r\n" becomes the lines "a\tb" and "c\td", with no blank third line
    // appended.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return;
    QStringList fields;
    // The target columns are the grid's visible columns that have a field, in grid order. Cell i
    // goes to field i, and cells beyond the last field are ignored.
    for (int c = 0; c < DBGridEh_Imp->columnCount(); ++c) {
        const wage::GridColumn column = DBGridEh_Imp->column(c);
        if (DBGridEh_Imp->isColumnVisible(c) && !column.fieldName.isEmpty())
            fields << column.fieldName;
    }
    BatchTransaction batch(connection);
    batch.begin();
    // currentRow is negative on an empty sheet, so pasting then starts at row 0 and appends.
    int row = qMax(0, F_PriceAdjust->currentRow());
    for (const QString &line : lines) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (row < F_PriceAdjust->recordCount()) {
            F_PriceAdjust->moveTo(row);
            F_PriceAdjust->edit();
        } else {
            F_PriceAdjust->append();
        }
        for (int i = 0; i < cells.size() && i < fields.size(); ++i) {
            const QString cell = TrimText(cells.at(i));
            // An empty or blank cell stores null rather than an empty string.
            F_PriceAdjust->setValue(fields.at(i), cell.isEmpty() ? QVariant() : QVariant(cell));
        }
        try {
            // A refused line is cancelled and its error rethrown, so the batch's commit below is
            // never reached.
            F_PriceAdjust->post();
        } catch (...) {
            cancelPending(F_PriceAdjust);
            throw;
        }
        batch.recordPosted();
        ++row;
    }
    batch.commit();
}

void TGxtzForm::sheetTemplate()
{
    const QString file = wage::prompt().saveFileName(QStringLiteral("保存模板"), QStringLiteral("工价调整单模板.xls"),
                                                     QStringLiteral("xls格式 (*.xls)"));
    if (file.isEmpty())
        return;
    if (!DBGridEh_Imp->exportTo(file, wage::ExportFormat::Xls)) {
        wage::prompt().warning(QStringLiteral("无法写入文件：") + file, QStringLiteral("提示"));
        return;
    }
    AlertMess(QStringLiteral("提示"), QStringLiteral("数据导出完成，") + file);
    wage::shellOpenFile(file);
}

void TGxtzForm::sheetDelete()
{
    // With one line or none ticked, only the current line is deleted.
    const int n = F_PriceAdjust->tickedCount();
    const QString question = n <= 1 ? QStringLiteral("确定要删除吗?")
                                    : QStringLiteral("确定 *批量 删除所选择的\r这") + QString::number(n) + QStringLiteral("条记录吗?");
    if (!wage::prompt().question(question, QStringLiteral("提示")))
        return;
    int deleted = 0, lines = 0;
    try {
        if (n > 1) {
            // Bookmarks are taken before any deletion because removing a line shifts the row
            // numbers of the ticked lines after it.
            QList<wage::Bookmark> marks;
            for (int row : F_PriceAdjust->tickedRows()) {
                F_PriceAdjust->moveTo(row);
                marks << F_PriceAdjust->bookmark();
            }
            for (int i = 0; i < marks.size(); ++i) {
                if (m_progress)
                    m_progress->showpress(i, n - 1, QStringLiteral("正在删除选中的记录,稍候……"));
                // A line identical to one deleted before went with it.
                if (!F_PriceAdjust->isEmpty() && F_PriceAdjust->gotoBookmark(marks.at(i))) {
                    // remove() returns how many rows went. In this keyless table that can be more
                    // than one, which is why deleted and lines are counted apart.
                    deleted += F_PriceAdjust->remove();
                    ++lines;
                }
            }
        } else if (!F_PriceAdjust->isEmpty()) {
            deleted += F_PriceAdjust->remove();
            ++lines;
        }
        F_PriceAdjust->tickAll(false);
    } catch (const std::exception &e) {
        closeProgress(m_progress);
        logFailure(windowTitle(), e);
        F_PriceAdjust->tickAll(false);
        try {
            refreshSheet();
        } catch (const std::exception &refresh) {
            logFailure(windowTitle(), refresh);
        }
        wage::prompt().warning(failureText(e) + QStringLiteral("\r\r相同记录会一并删除！"), QStringLiteral("提示"));
        return;
    }
    // For example, three lines removed but five rows deleted means two identical copies went with
    // them.
    if (deleted > lines) {
        // Identical lines of this keyless table went together: show the sheet as stored.
        refreshSheet();
        wage::prompt().warning(QStringLiteral("共删除%1条记录。").arg(deleted) + QStringLiteral("\r\r相同记录会一并删除！"),
                               QStringLiteral("提示"));
    }
}

void TGxtzForm::sheetClear()
{
    // All lines are removed, the sheet is reread, and the column widths are reset under
    // temp_tzimp.
    RunSqlCommand(QStringLiteral("DELETE FROM F_PriceAdjust"), connection);
    refreshSheet();
    GridColumnWidths(QStringLiteral("temp_tzimp"), DBGridEh_Imp, 0);
}

void TGxtzForm::markSheetLinesInvalid()
{
    // Every line is set invalid first, so only lines matched afterwards end up valid.
    RunSqlCommand(QStringLiteral("update F_PriceAdjust set active_state='失效'"), connection);
}

void TGxtzForm::showFirstSheetLine()
{
    refreshSheet();
    GridColumnWidths(QStringLiteral("temp_tzimp"), DBGridEh_Imp, 0);
    if (F_PriceAdjust->isEmpty())
        return;
    F_PriceAdjust->first();
    // The host grid shows the records of the first line's process, read with its number trimmed.
    ShowProcessRecords(TrimText(F_PriceAdjust->value(QStringLiteral("gsxu_no")).toString()));
}

void TGxtzForm::ActivateByProcessList()
{
    // The reset and the re-marking commit together at the end. With an empty process list nothing
    // is reset, and the sheet is only reread.
    if (ADOQuery1->isActive() && !ADOQuery1->isEmpty()) {
        BatchTransaction batch(connection);
        batch.begin();
        markSheetLinesInvalid();
        const int column = ADOQuery1->fieldIndex(QStringLiteral("工序编号"));
        // If the list has no 工序编号 column the loop does not run, so every line stays invalid.
        for (int row = 0; row < ADOQuery1->recordCount() && column >= 0; ++row)
            RunSqlCommand(QStringLiteral("update  F_PriceAdjust set active_state='有效' where ")
                              + processPredicate(TrimText(ADOQuery1->value(row, column).toString())),
                          connection);
        batch.commit();
    }
    showFirstSheetLine();
}

void TGxtzForm::ActivateByWorkTable()
{
    if (scratchTable.isEmpty())
        return;
    if (connection->dialect() == wage::Dialect::Access) {
        // Jet has no UPDATE ... FROM: the process list marks the lines one process at a time.
        ActivateByProcessList();
        return;
    }
    markSheetLinesInvalid();
    // SQL Server path: a line becomes valid when its trimmed gsxu_no equals a 工序编号 of the scratch
    // table.
    RunSqlCommand(QStringLiteral("update  F_PriceAdjust set active_state='有效' From ") + scratchTable
                      + QStringLiteral(" where rtrim(F_PriceAdjust.gsxu_no)=") + scratchTable + QStringLiteral(".工序编号"),
                  connection);
    showFirstSheetLine();
}

// Executes the valid sheet lines one by one from the current line. Each line puts its price on the
// records of its process through ApplySheetLine, inside one shared batch and formula
// recomputation, and is then marked 已调价.
void TGxtzForm::sheetExecuteLines()
{
    if (F_PriceAdjust->isEmpty()) {
        wage::prompt().message(QStringLiteral("调价单为空，不能执行。"));
        return;
    }
    // A true result from Checkfunc ends here, without a message from this method.
    if (Checkfunc(userName, QStringLiteral("f_jijm"), QStringLiteral("修改"), connection))
        return;
    QString desc = TrimText(conditionDescription());
    if (ComboBox2->currentIndex() < 0) {
        wage::prompt().message(QStringLiteral("请选择确认要调整的项目"));
        return;
    }
    if (desc.isEmpty())
        desc = QStringLiteral("所有记录！");
    if (!wage::prompt().question(QStringLiteral("确定调整") + ComboBox2->currentText() + QStringLiteral("吗？\r调整范围：\r\r")
                                     + desc,
                                 QStringLiteral("提示")))
        return;
    // Every re-priced record carries the amount its formula gives: a formula that cannot be
    // computed stops the run here, before anything changes.
    QList<FormulaColumn> formulas;
    try {
        formulas = formulaColumns(connection, QStringLiteral("f_jijm"));
        checkFormulas(connection, formulas);
    } catch (const std::exception &e) {
        reportRunFailure(windowTitle(),
                         QStringLiteral("调价单没有执行：") + reasonText(e) + QStringLiteral("\r没有调整任何记录。")
                             + (dynamic_cast<const FormulaError *>(&e) ? QStringLiteral("\r请系统管理员在字段设置中改正这个公式后再调价。")
                                                                        : QStringLiteral("\r请稍后再试。")),
                         e);
        return;
    }
    m_stop = false;
    m_sheetScope = TrimText(Getmodwhere(userName, QStringLiteral("f_jijm"), connection));
    // The field is resolved once. While m_sheetBatch is set, ApplySheetLine uses it instead of
    // rereading the combo box.
    m_sheetField = adjustableFieldName(ComboBox2->currentText(), false);
    RecordFormulas computed(connection, formulas);
    // These members point at objects on this stack frame, so ApplySheetLine joins the run's
    // transaction, formulas and progress. Both exits clear them before the frame ends.
    m_sheetFormulas = &computed;
    BatchTransaction batch(connection);
    batch.setBeforeCommit([&computed] { computed.flush(); });
    m_sheetBatch = &batch;
    // The record grids are reset once at the end rather than for every line.
    ControlsOff still(hostDataset());
    ProgressPacer pace(m_progress);
    m_sheetPace = &pace;
    int counted = 0;
    QString shownProcess;
    const int stateColumn = F_PriceAdjust->fieldIndex(QStringLiteral("Active_state"));
    try {
        batch.begin();
        // Lines above the current one are not executed; the run starts at the sheet's current row.
        for (int line = qMax(0, F_PriceAdjust->currentRow()); line < F_PriceAdjust->recordCount(); ++line) {
            if (m_stop)
                break;
            F_PriceAdjust->moveTo(line);
            // Exactly "有效": a state with a trailing blank is not a valid line.
            if (F_PriceAdjust->value(line, stateColumn).toString() == kValid) {
                try {
                    const QString p = TrimText(F_PriceAdjust->value(QStringLiteral("gsxu_no")).toString());
                    // Never the previous line's records under this line's price.
                    shownProcess = p;
                    // Records that cannot be shown raise a WageError, which the generic handler
                    // below logs; the line is then skipped.
                    if (!ShowProcessRecords(p))
                        throw WageError(QStringLiteral("工序%1的记录无法读取").arg(p));
                    ApplySheetLine(p, desc);
                    // The line is marked done in the same transaction as its records, so a
                    // committed line never shows 已调价 without its prices.
                    F_PriceAdjust->setValue(QStringLiteral("Active_state"), kDone);
                    F_PriceAdjust->post();
                    ++counted;
                } catch (const wage::DbError &) {
                    throw;   // the database itself failed: the run ends below
                } catch (const FormulaError &) {
                    throw;   // no record may keep a new price beside an old amount
                } catch (const std::exception &e) {
                    // Any other failure skips the line and is logged, unless records of this line
                    // wait to be recomputed; then the run ends.
                    cancelPending(F_PriceAdjust);
                    // Records of this line already posted go on only with their amounts.
                    if (computed.pending())
                        throw;
                    logFailure(windowTitle(), e);
                }
            }
            // Every 500 executed lines the batch commits, recomputation first, pauses 50 ms and
            // begins again.
            if (counted >= kLinesPerCommit) {
                AlertMess(QStringLiteral("调整工价"), QStringLiteral("批量提交中，正等待服务器处理，50ms后继续。"));
                batch.commit();
                QThread::msleep(50);
                batch.begin();
                counted = 0;
            }
        }
        batch.commit();
    } catch (const std::exception &e) {
        // Records are posted one by one and recomputed before each commit, so each holds its old
        // or its new price with the amount that goes with it; what the database took before the
        // failure is kept.
        m_sheetBatch = nullptr;
        // The members are cleared before the commit below. The before-commit step uses `computed`
        // directly, so recomputation still runs.
        m_sheetPace = nullptr;
        cancelPending(F_PriceAdjust);
        cancelPendingHostEdit();
        try {
            batch.commit();
        } catch (const std::exception &) {
            batch.abandon();
        }
        m_sheetFormulas = nullptr;
        closeProgress(m_progress);
        SpeedButton1->hide();
        try {
            refreshSheet();
            if (wage::Dataset *ds = hostDataset())
                SetDataSetRefresh(ds);
        } catch (const std::exception &refresh) {
            logFailure(windowTitle(), refresh);
        }
        // The price lists are refilled for the last process shown, whether or not its line
        // finished.
        refillPriceListsAfterRun(shownProcess);
        // `done` counts what the batch committed across all its commits, including the one just
        // above.
        const int done = batch.committed();
        reportRunFailure(windowTitle(),
                         QStringLiteral("调价单没有执行完：") + reasonText(e) + QLatin1Char('\r')
                             + (done > 0 ? QStringLiteral("已调整%1条记录（单价和金额一起保存），其余记录保持原价。").arg(done)
                                         : QStringLiteral("没有调整任何记录。"))
                             + (dynamic_cast<const FormulaError *>(&e) ? QStringLiteral("\r请系统管理员在字段设置中改正这个公式后再调价。")
                                                                        : QStringLiteral("\r请稍后再执行调价单中仍为“有效”的行。")),
                         e);
        return;
    }
    m_sheetBatch = nullptr;
    m_sheetPace = nullptr;
    m_sheetFormulas = nullptr;
    refillPriceListsAfterRun(shownProcess);
    closeProgress(m_progress);
    SpeedButton1->hide();
    // A stopped run closes quietly, without the completion message.
    if (m_stop)
        return;
    wage::prompt().message(QStringLiteral("导入的调价单已经执行完毕！"));
}

// Writes the current sheet line's price into the chosen field of every unlocked record of the host
// dataset, from its current row on. Each record is posted and handed to the formulas.
void TGxtzForm::ApplySheetLine(const QString &processNo, const QString &desc)
{
    const QString field = m_sheetBatch ? m_sheetField : adjustableFieldName(ComboBox2->currentText(), false);
    const QString price = TrimText(F_PriceAdjust->value(QStringLiteral("ip_djjw")).toString());
    // A line without a price would empty the records and break the base-data statement.
    if (!parseDecimal(price, nullptr)) {
        AlertMess(QStringLiteral("调整工价"), QStringLiteral("工序") + processNo + QStringLiteral("的单价不是数字，这一行没有执行。"));
        throw WageError(QStringLiteral("工序%1的单价无效：%2").arg(processNo, price));
    }
    wage::Dataset *ds = hostDataset();
    // Without an active dataset the line returns after the price check, before any transaction or
    // base-price update.
    if (!ds || !ds->isActive())
        return;
    // Alone (not part of a sheet run) the line has its own transaction and formulas.
    std::unique_ptr<RecordFormulas> ownFormulas;
    // Outside a run the formulas are read and compiled here, so a bad formula stops the line
    // before anything changes.
    if (!m_sheetFormulas) {
        const QList<FormulaColumn> formulas = formulaColumns(connection, QStringLiteral("f_jijm"));
        checkFormulas(connection, formulas);
        ownFormulas = std::make_unique<RecordFormulas>(connection, formulas);
    }
    RecordFormulas &computed = m_sheetFormulas ? *m_sheetFormulas : *ownFormulas;
    // `own` is used only outside a run. Its before-commit recomputes through the same `computed`
    // chosen above.
    BatchTransaction own(connection);
    own.setBeforeCommit([&computed] { computed.flush(); });
    BatchTransaction *batch = m_sheetBatch ? m_sheetBatch : &own;
    batch->begin();
    // The base price goes with the line's records: a refusal here ends the run like a refused
    // record does, instead of leaving the records re-priced beside an unchanged base price.
    if (CheckBox1->isChecked() && CanSyncBaseData(processNo))
        connection->execute(QStringLiteral("update f_ipgx set ") + field + QLatin1Char('=') + price + QStringLiteral(" where gsxu_no='")
                                + wage::sqlQuote(processNo) + QLatin1Char('\''),
                            {}, 0);
    SpeedButton1->show();
    m_stop = false;
    int changed = 0, sinceCommit = 0;
    computed.follow(ds);
    const wage::Field target = ds->fieldByName(field);
    // Only records whose locked field is blank are changed. A dataset without a locked field has
    // no record changed.
    const int lockedField = ds->fieldIndex(QStringLiteral("locked"));
    ProgressPacer ownPace(m_progress);
    ProgressPacer &pace = m_sheetPace ? *m_sheetPace : ownPace;
    const int total = ds->recordCount();
    {
        ControlsOff still(ds);
        // Records above the dataset's current row are left as they are.
        for (int row = qMax(0, ds->currentRow()); row < total; ++row) {
            try {
                if (lockedField >= 0 && TrimText(ds->value(row, lockedField).toString()).isEmpty()) {
                    ds->moveTo(row);
                    ds->edit();
                    target.setAsString(price);
                    ds->post();
                    // The record is handed to the formulas before it is counted toward the batch,
                    // so each commit recomputes it.
                    computed.posted(row);
                    batch->recordPosted();
                    const auto text = [&] {
                        return QStringLiteral("调整范围:") + desc + QStringLiteral("\r当前调整：") + processNo
                               + QStringLiteral(" 进度:%1/%2").arg(row + 1).arg(total);
                    };
                    // Inside a run the shared pacer uses showOpen; alone, show.
                    if (m_sheetPace)
                        pace.showOpen(row + 1, total, text);
                    else
                        pace.show(row + 1, total, text);
                    ++changed;
                    ++sinceCommit;
                }
            } catch (const std::exception &e) {
                cancelPending(ds);
                // Only a record that has vanished is logged and alerted, and the loop goes on; any
                // other failure ends the line and the run.
                if (!recordVanished(e))
                    throw;
                logFailure(QStringLiteral("调整工价：记录ID=") + processNo, e);
                AlertMess(QStringLiteral("调整工价"),
                          QStringLiteral("记录ID=") + processNo + QStringLiteral("更新失败：") + failureText(e));
            }
            if (m_stop)
                break;
            if (sinceCommit >= kRecordsPerCommit) {
                // total+1 keeps the bar short of full while the commit waits. Every 1000 records
                // the batch commits and continues.
                pace.showNow(row + 1, total + 1, QStringLiteral("批量提交中，正等待服务器处理，5秒后继续。"));
                batch->commitAndContinue();
                sinceCommit = 0;
            }
        }
    }
    // The next line reads other records into the dataset: this line's are recomputed now.
    computed.flush();
    // Outside a run the line commits its own transaction and closes the progress. In a run, the
    // caller commits.
    if (batch == &own) {
        batch->commit();
        closeProgress(m_progress);
    }
    AlertMess(QStringLiteral("调整工价"), QStringLiteral("产品工序：%1 ，记录更新 %2 ").arg(processNo).arg(changed));
}

void TGxtzForm::refillPriceListsAfterRun(const QString &processNo)
{
    // Nothing is refilled when no process was shown or on Access.
    if (processNo.isEmpty() || connection->dialect() == wage::Dialect::Access)
        return;
    // The run has already said how it ended: a list that cannot be read is only logged.
    try {
        refillPriceLists(processNo);
    } catch (const std::exception &e) {
        logFailure(windowTitle(), e);
    }
}

// Decides whether the base price of the process may follow the sheet. It is refused when the
// process or its product is audited (a non-empty locked) or when the user lacks the right to
// modify f_ipgx. Only the two audit cases alert.
bool TGxtzForm::CanSyncBaseData(const QString &processNo)
{
    const QString p = wage::sqlQuote(processNo);
    if (!GetSqlStr(QStringLiteral("select locked from f_ipgx where rtrim(gsxu_no)='") + p + QLatin1Char('\''), connection)
             .isEmpty()) {
        AlertMess(QStringLiteral("提示"), processNo + QStringLiteral("该工序已经审核，无法修改单价，请取消同步调整或者取消审核"));
        return false;
    }
    // A subquery for the product of the process, matched on the trimmed gsxu_no.
    const QString product = QStringLiteral("(select ip_id from f_ipgx where rtrim(gsxu_no)='") + p + QStringLiteral("')");
    if (!GetSqlStr(QStringLiteral("select locked from f_ijpn where ip_id=") + product, connection).isEmpty()) {
        const QString productNo = GetSqlStr(QStringLiteral("select ip_no from f_ijpn where ip_id=") + product, connection);
        AlertMess(QStringLiteral("提示"), productNo + QStringLiteral("该产品已经审核，无法修改产品相关工序，请取消同步调整或者取消审核"));
        return false;
    }
    return !Checkfunc(userName, QStringLiteral("f_ipgx"), QStringLiteral("修改"), connection);
}

// Adds the date and original-price columns to f_jijm when they are missing. Each is registered as
// 不激活 under the 计件工资 caption.
void TGxtzForm::addRecordColumns(bool withDate)
{
    const auto add = [this](const QString &column, const QString &type, int index, const QString &caption,
                            const QString &kind) {
        if (GetFieldExistCon(QStringLiteral("f_jijm"), column, connection))
            return;
        RunSqlCommand(QStringLiteral("alter table f_jijm add ") + column + QLatin1Char(' ') + type, connection);
        SetSysField(index, index, QStringLiteral("f_jijm"), QStringLiteral("计件工资"), column, caption, kind, 10,
                    QStringLiteral("不激活"), QStringLiteral("TMyDBEdit"), QStringLiteral("工资管理"), 0, connection);
    };
    if (withDate)
        add(QStringLiteral("TJ_RiQi"), QStringLiteral("date"), 50, QStringLiteral("调价日期"), QStringLiteral("日期型"));
    add(QStringLiteral("YS_DJJW"), QStringLiteral("money"), 51, QStringLiteral("原始单价"), QStringLiteral("货币型"));
}

// Executes the whole sheet in one statement. The marking runs first, even on Access, where the
// method then stops, because the statement needs UPDATE ... FROM.
void TGxtzForm::sheetExecuteStatement()
{
    ActivateByProcessList();
    if (connection->dialect() == wage::Dialect::Access)
        return;
    if (F_PriceAdjust->isEmpty()) {
        wage::prompt().message(QStringLiteral("调价单为空，不能执行。"));
        return;
    }
    if (Checkfunc(userName, QStringLiteral("f_jijm"), QStringLiteral("修改"), connection))
        return;
    // The columns are added before the confirmation, so they exist even when the user declines.
    addRecordColumns(true);
    QString desc = TrimText(conditionDescription());
    if (desc.isEmpty())
        desc = QStringLiteral("所有记录！");
    if (!wage::prompt().question(QStringLiteral("确定调整") + ComboBox2->currentText() + QStringLiteral("吗？\r调整范围：\r\r")
                                     + desc,
                                 QStringLiteral("提示")))
        return;
    const QString cond = conditionText();
    // The valid lines set the price of every record of their process. Each re-priced record is
    // stamped with the server's current time in TJ_RiQi.
    QString sql = QStringLiteral("update F_jijm set ip_djjw= F_PriceAdjust.ip_djjw,TJ_RiQi=getdate() from F_PriceAdjust where  "
                                 "F_PriceAdjust.Active_state='有效'  and F_jijm.gsxu_no=F_PriceAdjust.gsxu_no ");
    if (!cond.isEmpty())
        sql += QStringLiteral("and ") + cond;
    // The new prices, the amounts their formulas give and the lines marked done go in together
    // or not at all; a formula that cannot be computed stops the run before anything changes.
    // The count is what this run changed, not every record stamped today.
    int changed = 0;
    BatchTransaction batch(connection);
    try {
        const QList<FormulaColumn> formulas = formulaColumns(connection, QStringLiteral("f_jijm"));
        checkFormulas(connection, formulas);
        batch.begin();
        if (m_progress)
            m_progress->showpress(1, 5, QStringLiteral("单价已更新"));
        // `changed` is the row count of this UPDATE alone, so the message reports this run's
        // records.
        changed = connection->execute(sql, {}, 0);
        for (int i = 0; i < formulas.size(); ++i) {
            const FormulaColumn &f = formulas.at(i);
            if (m_progress && formulas.size() > 1)
                m_progress->showpress(i, formulas.size() - 1, f.caption + QStringLiteral(" 计算中...."));
            try {
                // Each formula is recomputed over the whole condition range, not just the
                // re-priced rows. Registry order lets a later formula read an earlier one's
                // result.
                connection->execute(QStringLiteral("update F_jijm set ") + f.assignment
                                        + (cond.isEmpty() ? QString() : QStringLiteral(" where ") + cond),
                                    {}, 0);
            } catch (const std::exception &e) {
                // A database that cannot be reached passes its own error; any other failure is
                // charged to this formula.
                if (databaseUnavailable(e))
                    throw;
                throw FormulaError(f, e);
            }
        }
        if (m_progress)
            m_progress->showpress(5, 5, QStringLiteral("单价已更新"));
        // The lines are marked done in the same transaction as the prices and amounts.
        connection->execute(QStringLiteral("Update F_PriceAdjust  set Active_state='已调价' where  Active_state='有效'"), {}, 0);
        batch.commit();
    } catch (const std::exception &e) {
        // Any failure abandons the whole transaction, so prices, amounts and line states all stay
        // as they were.
        batch.abandon();
        closeProgress(m_progress);
        try {
            refreshSheet();
        } catch (const std::exception &refresh) {
            logFailure(windowTitle(), refresh);
        }
        reportRunFailure(windowTitle(),
                         QStringLiteral("调价失败：") + reasonText(e)
                             + QStringLiteral("\r没有更新任何记录，单价和金额都保持原样，调价单仍为“有效”。")
                             + (dynamic_cast<const FormulaError *>(&e) ? QStringLiteral("\r请系统管理员在字段设置中改正这个公式后再调价。")
                                                                        : QStringLiteral("\r请稍后再点“批量调价”。")),
                         e);
        return;
    }
    refreshSheet();
    wage::prompt().message(QStringLiteral("调价完成，更新记录：%1 条 \r\r  退出本模块后数据刷新。").arg(changed));
}

// Each computed column of the table as "column=expression" (formulacolumns.h).
QStringList TGxtzForm::FormulaAssignments(const QString &table)
{
    QStringList out;
    for (const FormulaColumn &c : formulaColumns(connection, table))
        out << c.assignment;
    return out;
}

// Copies ip_djjw into YS_djjw for the records within the current condition, or for all records
// without one. An earlier backup is overwritten.
void TGxtzForm::BitBtn16Click()
{
    guarded(windowTitle(), [this] {
        if (!wage::prompt().question(
                QStringLiteral("单价备份只能是在调价前，确定要备份吗？如果已备份过，会覆盖之前的数据。"), QStringLiteral("提示")))
            return;
        // Only the original-price column is ensured; the date column is added by the statement
        // run.
        addRecordColumns(false);
        const QString cond = conditionText();
        RunSqlCommand(cond.isEmpty() ? QStringLiteral("update F_jijm set YS_djjw= ip_djjw ")
                                     : QStringLiteral("update F_jijm set YS_djjw= ip_djjw where  ") + cond,
                      connection);
    });
}
