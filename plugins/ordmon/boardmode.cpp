// The button "自定义过程" (every "订单监控" script in order) and board mode "看板模式": the
// order grid pages on every 5 s and, at the end of the orders, the warehousing scripts run.
#include "ordmon/tordmon_form.h"

#include "core/errlog.h"
#include "core/handlerguard.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/tradiogroup.h"
#include "net/alert.h"
#include "progress/tprogress.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

// Runs each active script of the list in ADOQuery_SQL in list order, opening the list first when
// it is closed, then reapplies the order filter. Timer1 is stopped for the whole run so board mode
// cannot page the orders while scripts change them.
void TOrdmon_form::SpeedButton3Click()
{
    // Disabling the button keeps a second click from starting another pass while this one is
    // running.
    SpeedButton3->setEnabled(false);
    Timer1->stop();
    wage::guardHandler(QStringLiteral("自定义过程"), [this] {
        if (!ADOQuery_SQL->isActive())
            openScriptList();
        const int n = ADOQuery_SQL->recordCount();
        ADOQuery_SQL->first();
        for (int i = 0; i < n; ++i) {
            ADOQuery_SQL->moveTo(i);
            const QString name = ADOQuery_SQL->value(QStringLiteral("Script_name")).toString();
            // Position i of n-1, so three scripts show 0, 1 and 2 of 2.
            if (progress)
                progress->showpress(i, n - 1, QStringLiteral("正在") + name + QStringLiteral(" ...."));
            // An inactive script still moves the progress on but is not run.
            if (!ADOQuery_SQL->value(QStringLiteral("Script_active")).toBool())
                continue;
            const QString script = ADOQuery_SQL->value(QStringLiteral("Script")).toString();
            QString failure;
            // A failing script is reported and the loop goes on with the next one.
            if (!RunUserScript(name, script, connection, &failure))
                AlertMess(QStringLiteral("自定义过程"), failure);
        }
    });
    SpeedButton3->setEnabled(true);
    // Reapplying the filter reopens the orders, so the grid shows what the scripts changed.
    RadioGroup1Click();
    // The timer restarts only when board mode is still checked, whatever the scripts did
    // meanwhile.
    if (CheckBox1->isChecked())
        Timer1->start();
}

// Turns board mode on or off. The page counter's maximum is the number of orders, or 0 when no
// order set is open.
void TOrdmon_form::CheckBox1Click()
{
    if (CheckBox1->isChecked()) {
        wage::Dataset *ord = orders();
        ProgressBar2->setMaximum(ord && ord->isActive() ? ord->recordCount() : 0);
        Timer1->start();
    } else {
        Timer1->stop();
    }
}

void TOrdmon_form::Timer1Timer()
{
    Timer1->stop();
    wage::Dataset *ord = orders();
    wage::guardHandler(QStringLiteral("看板模式"), [this, ord] {
        if (!ord || !ord->isActive())
            return;
        QTableView *view = DBGridEh_Master->view();
        // Rows per page is the viewport height divided by the row height, and it is never below 1.
        // For example, a 600 px viewport with 30 px rows moves 20 orders per tick.
        const int page = qMax(1, view->viewport()->height() / qMax(1, view->verticalHeader()->defaultSectionSize()));
        const int before = ord->recNo();
        ord->moveBy(page);
        // Past the last order: the grid could not page on any further.
        const bool atEnd = ord->eof() || ord->recNo() == before || ord->recNo() == ord->recordCount();
        ProgressBar2->setValue(ord->recNo());
        Label2->setText(QStringLiteral("数据看板%1/%2").arg(ProgressBar2->value()).arg(ProgressBar2->maximum()));
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        if (!atEnd)
            return;
        // Only order-monitoring scripts on f_pici whose names end in 入库数量 run, in Script_index
        // order.
        wage::Dataset scripts(connection,
                              QStringLiteral("select * from f_sqlcase where  script_type='订单监控' and script_table='f_pici' and  "
                                             "Script_name  like '%入库数量' order by Script_index"));
        scripts.setReadOnly(true);
        scripts.open();
        ProgressBar3->setMaximum(scripts.recordCount());
        for (scripts.first(); !scripts.eof(); scripts.next()) {
            ProgressBar3->setValue(scripts.recNo());
            const QString name = scripts.value(QStringLiteral("Script_name")).toString();
            Label2->setText(QStringLiteral("正在核算 ") + name);
            QString failure;
            if (!RunUserScript(name, scripts.value(QStringLiteral("Script")).toString(), connection, &failure))
                AlertMess(QStringLiteral("自定义过程"), failure);
        }
        // Refreshing and going back to the first order makes the next tick start a new round from
        // the top.
        SetDataSetRefresh(ord);
        ord->first();
        Label3->setText(QStringLiteral("入库刷新时间：") + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    });
    if (CheckBox1->isChecked())
        Timer1->start();
}
