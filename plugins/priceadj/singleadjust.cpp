// Single-process adjustment: the displayed (or ticked) records of one process get a new value
// of the chosen item, optionally the process's base price too; audited records stay as they are.
#include "priceadj/tgxtzform.h"

#include "core/prompt.h"
#include "core/strutil.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/rights.h"
#include "net/alert.h"
#include "priceadj/adjustsql.h"
#include "priceadj/formulacolumns.h"
#include "priceadj/radiogroup.h"
#include "priceadj/runsupport.h"
#include "progress/tprogress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include <optional>

using namespace priceadj;

namespace {

// Few enough commits that they cost little; other workstations wait for one batch at most.
const int kCommitEvery = 10000;

} // namespace

QString TGxtzForm::adjustableFieldName(const QString &caption, bool globalLookup)
{
    return GetSqlStr(globalLookup ? globalFieldLookupSql(caption) : singleFieldLookupSql(caption), connection);
}

void TGxtzForm::BitBtn7Click()
{
    wage::Dataset *ds = hostDataset();
    bool sync = false;
    bool started = false;
    QString p;
    BatchTransaction batch(connection);
    // Outlives the run's body: a commit after a failure still recomputes what was posted.
    std::optional<RecordFormulas> computed;
    try {
        if (Checkfunc(userName, QStringLiteral("f_jijm"), QStringLiteral("修改"), connection))
            return;
        if (!ADOQuery1->isActive() || ADOQuery1->isEmpty()) {
            wage::prompt().message(QStringLiteral("没有符合调价的工序！"));
            return;
        }
        if (ComboBox2->currentIndex() < 0) {
            wage::prompt().message(QStringLiteral("请选择确认要调整的项目"));
            return;
        }
        // The value goes into the base data's statement and into every record: a number only.
        const QString valueText = TrimText(LEdit1->text());
        double value = 0;
        if (!parseDecimal(valueText, &value)) {
            wage::prompt().warning(QStringLiteral("“调整为：”必须是一个数字，例如 1.25。\r没有调整任何记录。"),
                                   QStringLiteral("提示"));
            return;
        }
        p = currentProcessNo();
        QString desc = TrimText(conditionDescription());
        if (desc.isEmpty())
            desc = QStringLiteral("所有记录！");
        desc += QStringLiteral("\r并且  工序编号 等于 ") + p;
        const QString item = ComboBox2->currentText();
        if (!wage::prompt().question(QStringLiteral("确定调整") + item + QStringLiteral("吗？\r调整范围：\r>>---")
                                         + RadioGroup2->itemText() + QStringLiteral("\r\r条件为：\r") + desc,
                                     QStringLiteral("提示")))
            return;
        const QString field = adjustableFieldName(item, false);
        sync = CheckBox1->isChecked();
        const QString quoted = wage::sqlQuote(p);
        if (sync) {
            if (!GetSqlStr(QStringLiteral("select locked from f_ipgx where rtrim(gsxu_no)='") + quoted + QLatin1Char('\''),
                           connection)
                     .isEmpty()) {
                AlertMess(QString(), QStringLiteral("该工序已经审核，无法修改单价，请取消同步调整或者取消审核"));
                return;
            }
            if (!GetSqlStr(QStringLiteral("select locked from f_ijpn where ip_id=(select ip_id from f_ipgx where rtrim(gsxu_no)='")
                               + quoted + QStringLiteral("')"),
                           connection)
                     .isEmpty()) {
                AlertMess(QString(), QStringLiteral("该产品已经审核，无法修改产品相关工序，请取消同步调整或者取消审核"));
                return;
            }
            if (Checkfunc(userName, QStringLiteral("f_ipgx"), QStringLiteral("修改"), connection))
                return;
        }
        if (!ds || !ds->isActive())
            return;
        const bool ticked = RadioGroup2->itemIndex() == 1;
        const QList<int> rows = ticked ? ds->tickedRows() : QList<int>();
        // Asked before anything changes: the base price never changes without its records.
        if (ticked && rows.isEmpty()) {
            wage::prompt().message(QStringLiteral("您没有选中要调整的记录，或者更改调整范围。"));
            return;
        }
        // Every re-priced record carries the amount its formula gives: a formula that cannot be
        // computed stops the run here, before anything changes.
        const QList<FormulaColumn> formulas = formulaColumns(connection, QStringLiteral("f_jijm"));
        checkFormulas(connection, formulas);
        computed.emplace(connection, formulas);
        computed->follow(ds);
        batch.setBeforeCommit([&computed] { computed->flush(); });
        SpeedButton1->show();
        m_stop = false;
        const int lockedField = ds->fieldIndex(QStringLiteral("locked"));
        // the number the record editor would store for the text
        bool storedAsNumber = false;
        storedAsNumber = valueText.toDouble(&storedAsNumber) == value && storedAsNumber;
        const wage::Field target = ds->fieldByName(field);
        ProgressPacer pace(m_progress);
        ds->disableControls();
        started = true;
        batch.begin();
        // With the base data the run is one unit: the base price and every record go in
        // together or not at all, so no commit part-way.
        if (sync)
            connection->execute(QStringLiteral("update f_ipgx set ") + field + QLatin1Char('=') + valueText
                                    + QStringLiteral(" where gsxu_no='") + quoted + QLatin1Char('\''),
                                {}, 0);
        const int total = ticked ? rows.size() : ds->recordCount();
        for (int i = 0; i < total; ++i) {
            const int row = ticked ? rows.at(i) : i;
            if (ticked)
                pace.show(i, total - 1, [&] {
                    return QStringLiteral("正在调整选中的记录%1/%2,稍候……").arg(i).arg(total);
                });
            if (ticked || rowDisplayed(DBGrid2, row)) {
                ds->moveTo(row);
                if (lockedField >= 0 && TrimText(ds->value(row, lockedField).toString()).isEmpty()) {
                    // The value and the amounts its formulas give in one statement where that
                    // gives the same figures; else posted and recomputed.
                    if (!storedAsNumber || !computed->storeWithFormulas(row, target.index(), value)) {
                        ds->edit();
                        target.setAsString(valueText);
                        ds->post();
                        computed->posted(row);
                    }
                    batch.recordPosted();
                    if (!sync && batch.pending() >= kCommitEvery)
                        batch.commitAndContinue();
                }
            }
            if (!ticked)
                pace.show(i + 1, total, [&] { return QStringLiteral("正在更新%1/%2").arg(i + 1).arg(total); });
            if (m_stop)
                break;
        }
        batch.commit();
        ds->enableControls();
        SpeedButton1->hide();
        closeProgress(m_progress);
        wage::prompt().message(QStringLiteral("价格调整完毕！\r已调整为：") + valueText);
    } catch (const std::exception &e) {
        cancelPending(ds);
        if (started) {
            // Without the base data, what the database took stays (each record with its price
            // and amount together); with it, nothing does.
            if (sync) {
                batch.abandon();
            } else {
                try {
                    batch.commit();
                } catch (const std::exception &) {
                    batch.abandon();
                }
            }
        }
        if (ds && ds->controlsDisabled())
            ds->enableControls();
        SpeedButton1->hide();
        closeProgress(m_progress);
        if (started && ds) {
            try {
                SetDataSetRefresh(ds);
            } catch (const std::exception &refresh) {
                logFailure(windowTitle(), refresh);
            }
        }
        reportRunFailure(windowTitle(), runFailureText(e, started, sync, p, batch.committed()), e);
    }
}

// What the clerk reads when a single-process run fails: what failed, what changed and what did
// not, what to do.
QString TGxtzForm::runFailureText(const std::exception &e, bool started, bool sync, const QString &processNo,
                                        int changed) const
{
    const bool formula = dynamic_cast<const FormulaError *>(&e) != nullptr;
    QString text = (started ? QStringLiteral("价格调整没有完成：") : QStringLiteral("价格调整没有进行："))
                   + reasonText(e) + QLatin1Char('\r');
    if (changed > 0)
        text += QStringLiteral("已调整%1条记录（单价和金额一起保存），其余记录保持原价。").arg(changed);
    else
        text += QStringLiteral("没有调整任何记录。");
    if (sync)
        text += QStringLiteral("工序") + processNo + QStringLiteral("的基础资料单价也没有改变。");
    text += formula ? QStringLiteral("\r请系统管理员在字段设置中改正这个公式后再调价。")
                    : QStringLiteral("\r请稍后重新查询，再") + (changed > 0 ? QStringLiteral("调整其余记录。") : QStringLiteral("调整。"));
    return text;
}

void TGxtzForm::CheckBox1Click()
{
    if (!CheckBox1->isChecked() || userName == wage::administratorName())
        return;
    int count = 0;
    try {
        count = GetSqli(QStringLiteral("select count(*) from usermod where mod_table='f_jijm' and mod_func='修改' and "
                                       "mod_type='功能' and user_name='")
                            + wage::sqlQuote(userName) + QLatin1Char('\''),
                        connection);
    } catch (const std::exception &e) {
        // The right could not be read: the box is unticked after the one message of the failure.
        reportFailure(windowTitle(), e);
        CheckBox1->setChecked(false);
        return;
    }
    if (count < 1) {
        wage::prompt().warning(QStringLiteral("无修改基础资料-产品工序的权限！"), QStringLiteral("提示"));
        CheckBox1->setChecked(false);
    }
}
