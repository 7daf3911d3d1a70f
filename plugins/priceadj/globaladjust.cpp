// Global adjustment (administrator, SQL Server installations): every displayed or ticked record
// gets its item computed from another numeric item and a constant, or a fixed value.
#include "priceadj/tgxtzform.h"

#include "core/prompt.h"
#include "core/strutil.h"
#include "db/datasource.h"
#include "kit/datagrid.h"
#include "kit/recordroutines.h"
#include "kit/rights.h"
#include "db/dbroutines.h"
#include "kit/tmsnpopup.h"
#include "priceadj/adjustsql.h"
#include "priceadj/formulacolumns.h"
#include "priceadj/radiogroup.h"
#include "priceadj/runsupport.h"
#include "progress/tprogress.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <optional>

using namespace priceadj;

// Rebuilds the GroupBox6 title from the chosen items and the entered number. BitBtn9Click quotes
// this title in its second confirmation, so the title must match what the run will do. It also
// re-enables the run button, which BitBtn9Click disables as it starts.
void TGxtzForm::Edit2Change()
{
    // Formula mode: for example target 单价, source 单价, operator * and Edit2 "1.1" give
    // "价格调整公式：单价＝单价*1.1". Fixed mode names only the value.
    if (RadioButton1->isChecked())
        GroupBox6->setTitle(QStringLiteral("价格调整公式：") + ComboBox3->currentText() + QStringLiteral("＝")
                            + ComboBox4->currentText() + ComboBox5->currentText() + Edit2->text());
    else
        GroupBox6->setTitle(QStringLiteral("价格调整，固定值=") + Edit2->text());
    BitBtn9->setEnabled(true);
}

void TGxtzForm::RadioButtonClick()
{
    const bool formula = RadioButton1->isChecked();
    ComboBox4->setVisible(formula);
    ComboBox5->setVisible(formula);
    Label_Equals->setVisible(formula);
    // In formula mode the number sits at x 352, after the source and operator boxes. It moves to
    // 160 when those boxes are hidden, so no gap is left.
    Edit2->move(formula ? 352 : 160, Edit2->y());
}

// Adjusts and posts the host dataset's current record. It returns true only when a value was
// assigned and the post went through, and the caller counts only those records. False means one of
// three things: the record may not be modified, the division is by zero (the flag is set and the
// edit cancelled), or the operator is unknown (the record is posted unchanged).
bool TGxtzForm::adjustGlobalRecord(const QString &target, const QString &source, const QString &op, double v,
                                   bool fixedValue, bool *divisionByZero)
{
    wage::Dataset *ds = hostDataset();
    if (!CheckCanModify(ds))
        return false;
    if (!DatasetEditor(ds, QStringLiteral("f_jijm"), connection, 2))
        throw WageError(QStringLiteral("记录不能修改"));
    // In fixed mode no source is given, so the target is read instead. Only the formula branches
    // use the value.
    const double f = ds->fieldByName(source.isEmpty() ? target : source).asFloat();
    bool assign = true;
    double result = 0;
    if (fixedValue) {
        result = v;
    } else if (op == QLatin1String("+")) {
        // With the read value f = 2.5 and the constant v = 0.5: + gives 3.0, - gives 2.0, * gives
        // 1.25 and / gives 5.0. For - and / the record's value is the left operand.
        result = v + f;
    } else if (op == QLatin1String("-")) {
        result = f - v;
    } else if (op == QLatin1String("*")) {
        result = f * v;
    } else if (op == QLatin1String("/")) {
        // A zero divisor stops the whole run, not just this record. The caller's loop tests the
        // flag, and records adjusted before it stay adjusted.
        if (v == 0) {
            *divisionByZero = true;
            cancelPending(ds);
            return false;
        }
        result = f / v;
    } else {
        assign = false;
    }
    // With no operator chosen (an empty op) nothing is assigned. The record is still posted and
    // false is returned.
    if (assign)
        ds->fieldByName(target).setAsFloat(result);
    // Saved here rather than through the record editor, whose own box would come before the
    // run's: a refused record ends the run with one message that says how far it went.
    try {
        ds->post();
    } catch (...) {
        cancelPending(ds);
        throw;
    }
    return assign;
}

void TGxtzForm::BitBtn9Click()
{
    // The button stays disabled after the early returns below, until Edit2Change or a finished run
    // enables it again.
    BitBtn9->setEnabled(false);
    wage::Dataset *ds = hostDataset();
    if (userName != wage::administratorName()) {
        wage::prompt().message(QStringLiteral("因调整价格不能恢复且具有风险，系统锁定系统管理员可以使用该功能。"));
        return;
    }
    if (!wage::prompt().question(QStringLiteral("调整价格后不可恢复，此操作有风险，请做好数据备份，确定吗?"), QStringLiteral("提示")))
        return;
    if (!wage::prompt().question(QStringLiteral("确定吗?\r您的调整范围是：\r") + conditionDescription() + QLatin1Char('\r')
                                     + GroupBox6->title() + QStringLiteral("\r注意：审核后的单据不参与调价!"),
                                 QStringLiteral("提示")))
        return;
    // The number is parsed only after both confirmations. A value that is not a decimal ends the
    // run before any transaction begins.
    double v = 0;
    if (!parseDecimal(Edit2->text(), &v)) {
        wage::prompt().warning(QStringLiteral("数值必须是一个数字，例如 1.25。\r没有调整任何记录。"), QStringLiteral("提示"));
        return;
    }
    if (!ds || !ds->isActive())
        return;
    BatchTransaction batch(connection);
    // Outlives the run's body: a commit after a failure still recomputes what was posted.
    std::optional<RecordFormulas> computed;
    ProgressPacer pace(m_progress);
    bool started = false;
    try {
        const bool fixedValue = RadioButton2->isChecked();
        const QString target = adjustableFieldName(ComboBox3->currentText(), true);
        const QString source = fixedValue ? QString() : adjustableFieldName(ComboBox4->currentText(), true);
        // An index below zero means no operator was picked. The empty op then leaves every record
        // unassigned.
        const QString op = ComboBox5->currentIndex() < 0 ? QString() : ComboBox5->currentText();
        if (target.isEmpty() || (!fixedValue && source.isEmpty())) {
            wage::prompt().message(QStringLiteral("请选择确认要调整的项目"));
            return;
        }
        const bool ticked = RadioGroup3->itemIndex() == 1;
        const QList<int> rows = ticked ? ds->tickedRows() : QList<int>();
        if (ticked && rows.isEmpty()) {
            wage::prompt().message(QStringLiteral("您没有选中要调整的记录，或者更改调整范围。"));
            return;
        }
        // The formulas are read and compiled before any change. A FormulaError here reaches the
        // catch with started false, so no commit is attempted and nothing is reported as changed.
        const QList<FormulaColumn> formulas = formulaColumns(connection, QStringLiteral("f_jijm"));
        checkFormulas(connection, formulas);
        computed.emplace(connection, formulas);
        computed->follow(ds);
        // Every commit, intermediate or final, first recomputes the formula columns of the records
        // posted since the last one.
        batch.setBeforeCommit([&computed] { computed->flush(); });
        const QString item = ComboBox3->currentText();
        // The ticked range uses the ticked rows in their list order. Otherwise every record of the
        // dataset is visited, and undisplayed ones are skipped below.
        const int total = ticked ? rows.size() : ds->recordCount();
        bool divisionByZero = false;
        ds->disableControls();
        started = true;
        batch.begin();
        for (int i = 0; i < total && !divisionByZero; ++i) {
            const int row = ticked ? rows.at(i) : i;
            // The two ranges count differently: ticked shows i of total-1, while the whole range
            // shows i+1 of total.
            if (ticked)
                pace.show(i, total - 1, [&] { return QStringLiteral("正在调整选中的记录%1/%2,稍候……").arg(i).arg(total); });
            else
                pace.show(i + 1, total, [&] { return QStringLiteral("正在调整") + item + QStringLiteral("%1/%2").arg(i + 1).arg(total); });
            // Only in the whole range are records the grid does not show left alone; ticked rows
            // are adjusted as listed.
            if (!ticked && !rowDisplayed(TemDBGridEh, row))
                continue;
            ds->moveTo(row);
            // Only records that really received a value are handed to the formulas and counted
            // toward the batch.
            if (adjustGlobalRecord(target, source, op, v, fixedValue, &divisionByZero)) {
                computed->posted(row);
                batch.recordPosted();
            }
            // Every 10000 posted records the batch commits, recomputation included, and the run
            // continues in the same loop.
            if (batch.pending() >= 10000)
                batch.commitAndContinue();
        }
        batch.commit();
        ds->enableControls();
        closeProgress(m_progress);
        // After a zero divisor, what came before is already committed. Only the popup is shown and
        // the button is not re-enabled here.
        if (divisionByZero) {
            MSNPopUp1->Text = QStringLiteral("除数不能为0");
            MSNPopUp1->ShowPopUp();
            return;
        }
        if (!ticked)
            wage::prompt().message(QStringLiteral("成功更新，请不要重复操作。"));
        BitBtn9->setEnabled(true);
    } catch (const std::exception &e) {
        // On failure the records already posted are committed, after their recomputation through
        // the before-commit step. If that commit itself fails, the transaction is abandoned.
        cancelPending(ds);
        if (started) {
            try {
                batch.commit();
            } catch (const std::exception &) {
                batch.abandon();
            }
        }
        // The controls may still be enabled if the failure came before disableControls.
        if (ds->controlsDisabled())
            ds->enableControls();
        closeProgress(m_progress);
        if (started) {
            try {
                // A failed refresh is only logged so that it cannot hide the run's own failure.
                SetDataSetRefresh(ds);
            } catch (const std::exception &refresh) {
                logFailure(windowTitle(), refresh);
            }
        }
        // The message states how many records the batch committed before the failure.
        reportRunFailure(windowTitle(), runFailureText(e, started, false, QString(), batch.committed()), e);
        BitBtn9->setEnabled(true);
    }
}
