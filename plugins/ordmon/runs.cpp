// The refresh run "刷新", the summary run "汇总统计" and the pause "暂停". The runs move the
// host's current order and line, so that the host's own windows follow them.
#include "core/handlerguard.h"
#include "ordmon/pendingmessages.h"
#include "ordmon/progressshow.h"
#include "ordmon/runfailure.h"
#include "ordmon/runtransaction.h"
#include "ordmon/tordmon_form.h"

#include "contract/hostobjects.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "net/alert.h"
#include "progress/tprogress.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

void TOrdmon_form::setRunning(bool running)
{
    ToolButton5->setEnabled(running);
}

void TOrdmon_form::ToolButton5Click()
{
    wage::guardHandler(QStringLiteral("暂停"), [this] {
        ToolButton5->setEnabled(false);
        stopped = true;
        AlertMess(QStringLiteral("提示"), QStringLiteral("汇总已暂停"));
    });
}

void TOrdmon_form::stopRun(const QString &run, const std::exception &e, const QString &unit, const QString &rest)
{
    stopped = true;
    ordmon::reportRunStop(run, e, ordmon::keptText(runSaved, unit, rest));
    // What was rolled back must not stay on screen; a database still locked leaves the grids
    // as they are rather than a second message, after a second's wait rather than another full
    // lock wait.
    const int timeout = connection ? connection->commandTimeout() : 0;
    try {
        if (connection)
            connection->setCommandTimeout(1);
        if (Omq_ADOQuery1->isActive())
            SetDataSetRefresh(Omq_ADOQuery1);
    } catch (...) {
    }
    if (connection)
        connection->setCommandTimeout(timeout);
    ready = true;
}

// Orders or lines that an earlier failure left closed (a reopen refused by a locked database)
// are read again: a run must not take them for "no orders" or "no lines". A failure here stops
// the run with its one message.
void TOrdmon_form::reopenClosed(wage::Dataset *ord, wage::Dataset *ln)
{
    if (ord && !ord->isActive() && !ord->commandText().isEmpty())
        ord->open();
    if (ln && !ln->isActive() && !ln->commandText().isEmpty())
        ln->open();
}

void TOrdmon_form::ToolButton2Click()
{
    const QString run = QStringLiteral("汇总统计");
    runSaved = 0;
    try {
        summaryRun(false);
    } catch (const std::exception &e) {
        stopRun(run, e, QStringLiteral("个订单的汇总"), QStringLiteral("出错的订单及其后的订单"));
    } catch (...) {
        stopRun(run, WageError(QStringLiteral("发生未知错误。")), QStringLiteral("个订单的汇总"), QStringLiteral("出错的订单及其后的订单"));
    }
    setRunning(false);
}

// Returns false when an order without lines ended the run.
bool TOrdmon_form::summaryRun(bool)
{
    ordmon::letMessagesRun(true);
    setRunning(true);
    stopped = false;
    ready = false;
    runFacts.clear();
    wage::Dataset *ord = orders();
    wage::Dataset *ln = lines();
    reopenClosed(ord, ln);
    if (!ord || !ln || !ord->isActive())
        return false;
    {
        ordmon::RunTransaction run(connection, &runSaved);
        // The orders are quiet too: their grids follow once at the end, and the lines are read
        // for each order here (they would follow a quiet order by themselves no more).
        ordmon::QuietDatasets quiet{ord, ln, Omq_ADOQuery1};
        while (!ord->eof()) {
            ordmon::letMessagesRun();
            if (!ln->isActive() || ln->isEmpty()) {
                const QString pcNo = orderText(QStringLiteral("pc_no"));
                run.commit();
                AlertMess(QStringLiteral("提示"), QStringLiteral("订单：") + pcNo + QStringLiteral(", 订单明细为空！"));
                RunSqlCommand(QStringLiteral("update f_pici set state_id=1  where pc_no='") + wage::sqlQuote(pcNo) + QLatin1Char('\''),
                              connection);
                stopped = true;
                return false;
            }
            ProgressBar1->setMaximum(ln->recordCount());
            while (!ln->eof()) {
                ordmon::showProgress(ProgressBar1, ln->recNo() + 1);
                ComputeLineProgress();
                ln->next();
                ordmon::showLabel(Label1, [this] {
                    return QStringLiteral("数据汇总中....%1/%2").arg(ProgressBar1->value()).arg(ProgressBar1->maximum());
                }, ln->eof());
                ordmon::letMessagesRun();
            }
            SummarizeOrder();
            run.unitDone();
            run.commitWhenDue();
            if (RadioButton1->isChecked())
                break;
            ord->next();
            if (stopped)
                break;
            if (!ord->eof())
                ln->requery();
        }
        run.commit();
    }
    if (auto *refresh = wage::findHostObjectAs<QToolButton>(hostWindow, QStringLiteral("ToolButton13")))
        refresh->click();
    ready = true;
    setRunning(false);
    return true;
}

void TOrdmon_form::ToolButton1Click()
{
    const QString runName = QStringLiteral("刷新");
    runSaved = 0;
    try {
        stopped = false;
        ready = false;
        runFacts.clear();
        ToolButton1->setEnabled(false);
        setRunning(true);
        ordmon::letMessagesRun(true);
        wage::Dataset *ord = orders();
        wage::Dataset *ln = lines();
        reopenClosed(ord, ln);
        if (!ord || !ln || !ord->isActive()) {
            ToolButton1->setEnabled(true);
            setRunning(false);
            return;
        }
        ProgressBar3->setMaximum(qMax(0, ord->recordCount() - ord->recNo()));
        ProgressBar1->setMaximum(ln->recordCount());
        int k = 0;
        ordmon::RunTransaction run(connection, &runSaved);
        while (!ord->eof()) {
            if (RadioButton3->isChecked()) {
                // each selected line is a unit of its own
                run.commit();
                auto *grid = wage::findHostObjectAs<wage::DataGrid>(hostWindow, QStringLiteral("DBGridEhD"));
                QList<int> selected;
                if (grid && grid->view()->selectionModel()) {
                    for (const QModelIndex &index : grid->view()->selectionModel()->selectedRows())
                        selected.append(index.row());
                }
                std::sort(selected.begin(), selected.end());
                const int n = selected.size();
                if (n <= 0) {
                    wage::prompt().message(QStringLiteral("请选中订单明细中的内容再操作！"));
                    ToolButton1->setEnabled(true);
                    setRunning(false);
                    return;
                }
                wage::Dataset *gridLines = grid->dataset() ? grid->dataset() : ln;
                ProgressBar1->setMaximum(n - 1);
                for (int i = 0; i < n; ++i) {
                    ProgressBar1->setValue(i);
                    if (progress)
                        progress->showpress(i, n - 1, QStringLiteral("正在同步选中的记录,稍候……"));
                    Label1->setText(QStringLiteral("数据汇总中....%1/%2").arg(i + 1).arg(n));
                    gridLines->moveTo(selected.at(i));
                    ordmon::RunTransaction line(connection, &runSaved);
                    RebuildLineProcesses();
                    ComputeLineProgress();
                    line.unitDone();
                    line.commit();
                }
                Omq_ADOQuery1->checkBrowseMode();
                SummarizeOrder();
                if (Omq_ADOQuery1->isActive())
                    SetDataSetRefresh(Omq_ADOQuery1);
                ready = true;
                ToolButton1->setEnabled(true);
                setRunning(false);
                return;
            }
            ordmon::QuietDatasets quiet{ln, Omq_ADOQuery1};
            while (!ln->eof()) {
                RebuildLineProcesses();
                ln->next();
                if (stopped) {
                    run.commit();
                    ToolButton1->setEnabled(true);
                    setRunning(false);
                    return;
                }
                ordmon::showProgress(ProgressBar1, ln->recNo());
                ordmon::showLabel(Label1, [ln] {
                    return QStringLiteral("正在同步工序....%1/%2").arg(ln->recNo()).arg(ln->recordCount());
                }, ln->eof());
                ordmon::letMessagesRun();
            }
            Omq_ADOQuery1->checkBrowseMode();
            if (RadioButton1->isChecked()) {
                // The current order's rebuilt rows and its figures are one unit: a summary that
                // fails leaves the order as it was.
                if (Omq_ADOQuery1->isActive())
                    SetDataSetRefresh(Omq_ADOQuery1);
                ln->first();
                summaryRun(true);
                run.unitDone();
                break;
            }
            run.unitDone();
            run.commitWhenDue();
            ord->next();
            ln->first();
            ++k;
            ordmon::showProgress(ProgressBar3, k);
            Label3->setText(QStringLiteral("数据汇总中....%1/%2").arg(k).arg(ProgressBar3->maximum()));
            ordmon::letMessagesRun();
        }
        run.commit();
        ready = true;
        ToolButton1->setEnabled(true);
        setRunning(false);
        Panel1->repaint();
        if (Omq_ADOQuery1->isActive())
            SetDataSetRefresh(Omq_ADOQuery1);
    } catch (const std::exception &e) {
        const bool lines = RadioButton3->isChecked();
        stopRun(runName, e, lines ? QStringLiteral("条选中的明细") : QStringLiteral("个订单"),
                lines ? QStringLiteral("其余选中的明细") : QStringLiteral("出错的订单及其后的订单"));
    } catch (...) {
        stopRun(runName, WageError(QStringLiteral("发生未知错误。")), QStringLiteral("个订单"), QStringLiteral("出错的订单及其后的订单"));
    }
    ToolButton1->setEnabled(true);
    setRunning(false);
}
