// Loading the window on every showing: payroll month, order filter, the grids laid out from
// the field registry, the process rows and the piece records behind them.
#include "ordmon/runfailure.h"
#include "ordmon/tordmon_form.h"

#include "core/config.h"
#include "core/handlerguard.h"
#include "core/inifile.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/datagrid.h"
#include "kit/datavertgrid.h"
#include "kit/disgrid.h"
#include "kit/tradiogroup.h"
#include "progress/tprogress.h"

#include <QSignalBlocker>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>

// Shows the window, then loads in a fixed order: payroll month, remembered filter, orders, detail
// lines, process rows, statistics mode and piece records, progress columns. Next it opens the
// scratch table in ADOQuery_Temp and lays out the realtime grids. The scratch-table step and the
// last block run outside the first guarded block.
void TOrdmon_form::OpenMonitor()
{
    // Steps are shown out of 5, the total shared with the plug-in's start-up steps.
    auto step = [this](int position, const QString &text) {
        if (progress)
            progress->showpress(position, 5, text);
    };
    show();
    raise();
    step(4, QStringLiteral("显示表格数据 ...."));
    const QString user = userName.trimmed();
    wage::guardHandler(windowTitle(), [&] {
        EditYM->setText(GetSqlStr(QStringLiteral("select gz_ym from gz_stat"), connection));
        // The remembered filter is applied just below, together with the grids' layout.
        const QSignalBlocker quiet(RadioGroup1);
        // The filter item is read from Usertem.ini with a default of "0"; a value that is not a
        // number also gives 0.
        RadioGroup1->setItemIndex(inistring(QStringLiteral("display"), QStringLiteral("f_pici.Pc_Progress"), QStringLiteral("0"),
                                            QStringLiteral("Usertem.ini"), QStringLiteral("Read"))
                                      .toInt());
        step(4, QStringLiteral("显示表格数据 ....\r      加载订单"));
        wage::Dataset *ord = orders();
        const QString filter = orderFilterSql(RadioGroup1->ItemIndex());
        // An empty filter, for an item outside 0..6, leaves the orders' current command as it is.
        if (ord && !filter.isEmpty()) {
            ord->close();
            ord->setCommandText(filter);
            ord->open();
        }
        ProgressBar1->setValue(1);
        Label1->setText(QStringLiteral("加载订单..."));
        DisGrid(QStringLiteral("f_pici"), user, DataSource_Master, connection, DBGridEh_Master);

        step(4, QStringLiteral("显示表格数据 ....\r      加载订单明细"));
        ProgressBar1->setValue(2);
        Label1->setText(QStringLiteral("加载订单明细..."));
        // The detail grid gets its data source before DisGrid lays it out from the registry.
        DBGridEh_Detail->setDataSource(DataSource_detail);
        DisGrid(QStringLiteral("f_pcmx"), user, DataSource_detail, connection, DBGridEh_Detail);

        ProgressBar1->setValue(3);
        Label1->setText(QStringLiteral("加载工序进度..."));
        step(4, QStringLiteral("显示表格数据 ....\r      加载工序进度"));
        // The process queries open before the f_pcjk layout is applied to their grid.
        OpenProcessQueries();
        DisGrid(QStringLiteral("f_pcjk"), user, Omq_DataSource, connection, Ordmon_DBGridEh);
        // One footer row over the process rows: the quantities add up; days, averages and
        // unit counts do not.
        Ordmon_DBGridEh->setFooterSums(true, {QStringLiteral("pc_dhul"), QStringLiteral("pc_sjcl"), QStringLiteral("pc_wwsl"),
                                              QStringLiteral("CurMonSL"), QStringLiteral("CurSTSL")});

        // statisticsMode must be set before LoadPieceRecords, which chooses its query by it.
        statisticsMode = readStatisticsMode();
        step(4, QStringLiteral("显示表格数据 ....\r      加载产量明细"));
        ProgressBar1->setValue(4);
        Label1->setText(QStringLiteral("加载运行参数..."));
        // Tab 0 is used on opening.
        LoadPieceRecords(0);

        step(4, QStringLiteral("显示表格数据 ....\r      创建动态进度条"));
        ProgressBar1->setValue(6);
        Label1->setText(QStringLiteral("加载完成"));
        // The progress columns come last, after DisGrid has laid out the columns, so their
        // positions count the registry columns.
        AddProgressColumn(Ordmon_DBGridEh);
        AddProgressColumn(DBGridEh_Detail);
        AddProgressColumn(DBGridEh_Master);
    });
    step(5, QStringLiteral("正在初始化数据环境 ...."));
    const QString tempSql = QStringLiteral("select * from ") + scratchTable;
    try {
        ADOQuery_Temp->close();
        ADOQuery_Temp->setCommandText(tempSql);
        ADOQuery_Temp->open();
    } catch (const std::exception &e) {
        // Only the realtime page needs this table; the monitor opens without it.
        // A busy database is said as such; any other failure as the missing table it amounts to.
        const ordmon::RunStop told(QStringLiteral("实时产能所需的临时表不能读取。"), e, ordmon::waitingHelps(e));
        ordmon::reportRunStop(QStringLiteral("准备实时产能数据"), told,
                              QStringLiteral("订单监控照常可用，只是“实时产能”页不能显示最新计件记录。"),
                              QStringLiteral("关闭订单监控再重新打开"));
    }
    wage::guardHandler(windowTitle(), [&] {
        DisGrid(QStringLiteral("f_jijm"), user, DataSource_Temp, connection, DBGridEh_Temp);
        DisVertGrid(QStringLiteral("f_jijm"), user, DataSource_Temp, connection, DBVertGridEh1);
    });
    // Tab 2 of PageControl2 is hidden on ACCESS connections.
    PageControl2->setTabVisible(2, GetConType() != QLatin1String("ACCESS"));
}

// Builds the order query for a filter item: 0 all orders, 1 closed orders, 2–5 orders with piece
// records in a date range, 6 a search. Any other item gives an empty string, which callers take as
// "leave the orders alone".
QString TOrdmon_form::orderFilterSql(int item) const
{
    const bool access = GetConType() == QLatin1String("ACCESS");
    // Both edit texts pass through sqlQuote before they are pasted into the SQL.
    const QString M = wage::sqlQuote(EditYM->text());
    const QString F = wage::sqlQuote(LabeledEdit1->text());
    switch (item) {
    case 0:
        return QStringLiteral("select * from f_pici ");
    case 1:
        return QStringLiteral("select * from f_pici where pc_state='结案'");
    case 2:
    case 3:
    case 4:
    case 5: {
        // Orders with piece records in a date range, read through the date index: the day, or
        // the month of EditYM; a month that is no yyyyMM is compared as written (no order).
        const bool packing = item == 3 || item == 5;
        const QString head = QStringLiteral("select * from f_pici where pc_no in (select pc_no from f_jijm where ")
                             + (packing ? QStringLiteral("ip_gsxu like '%包装%' and  ") : QString());
        // Today runs from today up to, but not including, tomorrow.
        QDate from = QDate::currentDate(), to = from.addDays(1);
        if (item >= 4) {
            // The month text gets "01" appended and is read as a first day, and the range ends one
            // month later. Leading and trailing spaces in EditYM are dropped first.
            from = QDate::fromString(EditYM->text().trimmed() + QStringLiteral("01"), QStringLiteral("yyyyMMdd"));
            to = from.addMonths(1);
            // Text that is not yyyyMM, such as "abc", is compared as written with the riqi
            // formatted as yyyyMM, so such a filter matches no orders.
            if (!from.isValid())
                return head + (access ? QStringLiteral("Format(riqi, \"YYYYMM\")='") : QStringLiteral("CONVERT(varchar(6), riqi, 112)='")) + M
                       + QStringLiteral("')");
        }
        const QString f = from.toString(Qt::ISODate), t = to.toString(Qt::ISODate);
        // ISO dates go inside #…# for ACCESS and inside CAST AS DATE otherwise. The upper bound is
        // exclusive.
        return head + (access ? QStringLiteral("riqi >= #%1# and riqi < #%2#)") : QStringLiteral("riqi >= CAST('%1' AS DATE) and riqi < CAST('%2' AS DATE))")).arg(f, t);
    }
    case 6:
        // Search item 1 of RadioGroup3 matches order names; any other item matches order numbers,
        // in both cases as a substring.
        return RadioGroup3->ItemIndex() == 1 ? QStringLiteral("select * from f_pici where pc_name like '%") + F + QStringLiteral("%'")
                                             : QStringLiteral("select * from f_pici where pc_no like '%") + F + QStringLiteral("%'");
    default:
        return QString();
    }
}

// Applies the chosen filter and reopens the orders. Only items 0–5 are remembered in Usertem.ini;
// a search (item 6) is not written, so the next opening does not repeat it.
void TOrdmon_form::RadioGroup1Click()
{
    wage::guardHandler(QStringLiteral("订单过滤"), [this] {
        const int item = RadioGroup1->ItemIndex();
        const QString sql = orderFilterSql(item);
        wage::Dataset *ord = orders();
        if (sql.isEmpty() || !ord)
            return;
        ord->close();
        ord->setCommandText(sql);
        if (item >= 0 && item <= 5)
            inistring(QStringLiteral("display"), QStringLiteral("f_pici.Pc_Progress"), QString::number(item),
                      QStringLiteral("Usertem.ini"), QStringLiteral("write"));
        ord->open();
    });
}

void TOrdmon_form::RadioGroup3Click()
{
    // The search field's label follows the item chosen in RadioGroup3.
    LabeledEdit1Label->setText(RadioGroup3->itemText(RadioGroup3->ItemIndex()));
}

// Forces the search item and applies it through RadioGroup1Click once.
void TOrdmon_form::SpeedButton1Click()
{
    {
        // Applied once, even when the search item was chosen already.
        const QSignalBlocker quiet(RadioGroup1);
        RadioGroup1->setItemIndex(6);
    }
    RadioGroup1Click();
}

// Reopens f_jijm for the current process row. Mode 0 filters by order, product and process, mode 1
// adds the specification, and mode 2 picks a parameterised query by tab. Any other mode leaves
// f_jijm as it is.
void TOrdmon_form::LoadPieceRecords(int tab)
{
    const int mode = statisticsMode;
    const QString pcNo = wage::sqlQuote(orderText(QStringLiteral("pc_no")));
    const QString ipNo = wage::sqlQuote(lineText(QStringLiteral("ip_no")));
    // Without a process row there are no piece records to show.
    if (!Omq_ADOQuery1->isActive() || Omq_ADOQuery1->isEmpty()) {
        f_jijm->close();
        return;
    }
    const QString process = wage::sqlQuote(Omq_ADOQuery1->value(QStringLiteral("gsxu_no")).toString());
    QString sql;
    if (mode == 0)
        sql = QStringLiteral("select * from f_jijm where pc_no='") + pcNo + QStringLiteral("' and ip_no='") + ipNo
              + QStringLiteral("' and gsxu_no='") + process + QLatin1Char('\'');
    else if (mode == 1)
        sql = QStringLiteral("select * from f_jijm where pc_no='") + pcNo + QStringLiteral("' and ip_no='") + ipNo
              + QStringLiteral("' and ip_gvge='") + wage::sqlQuote(lineText(QStringLiteral("ip_gvge")))
              + QStringLiteral("' and gsxu_no='") + process + QLatin1Char('\'');
    else if (mode == 2) {
        static const char *const byTab[] = {
            "select * from f_jijm where G_PH=:G_PH and gsxu_no=:gsxu_no",
            "select * from f_jijm where G_PH=:G_PH",
            "select * from f_jijm where pc_no=:pc_no and gsxu_no=:gsxu_no",
            "select * from f_jijm where pc_no=:pc_no ",
            "select * from f_jijm where pc_no=:pc_no and CONVERT(varchar(6), riqi, 112) = (SELECT gz_ym FROM gz_stat)",
        };
        // The tab is clamped to 0..4, so tab 7 uses the tab-4 query (the current payroll month).
        sql = QString::fromUtf8(byTab[qBound(0, tab, 4)]);
    }
    if (sql.isEmpty())
        return;
    f_jijm->close();
    f_jijm->setConnection(connection);
    f_jijm->clearParams();
    f_jijm->setCommandText(sql);
    // Each named parameter takes the value of the process row's field with the same name, or a
    // null value when that field is missing. Modes 0 and 1 have no parameters.
    for (const QString &name : f_jijm->paramNames()) {
        QVariant v;
        if (Omq_ADOQuery1->isActive() && !Omq_ADOQuery1->isEmpty()) {
            const wage::Field f = Omq_ADOQuery1->findField(name);
            if (f.isValid())
                v = f.value();
        }
        f_jijm->setParam(name, v);
    }
    f_jijm->open();
    // The layout is applied again after every reopen, followed by the footer sums.
    DisGrid(QStringLiteral("f_jijm"), userName.trimmed(), DataSource1, connection, DBGridEh1);
    DBGridEh1->setFooterSums(true);
    DBGridEh1->refreshFooter();
}

void TOrdmon_form::Omq_ADOQuery1AfterScroll()
{
    // Scrolls are ignored until ready is set, and while there is no current process row.
    if (!ready || !Omq_ADOQuery1->isActive() || Omq_ADOQuery1->isEmpty())
        return;
    // The current tab decides which query mode 2 uses.
    wage::guardHandler(QStringLiteral("产量明细"), [this] { LoadPieceRecords(PageControl1->currentIndex()); });
}

void TOrdmon_form::PageControl1Change(int index)
{
    if (!connection)
        return;
    // The piece-record grid moves onto the active tab.
    if (QWidget *page = PageControl1->widget(index)) {
        // The grid is moved only when it is not already on the page. The page must have a layout
        // to take it.
        if (DBGridEh1->parentWidget() != page) {
            DBGridEh1->setParent(page);
            page->layout()->addWidget(DBGridEh1);
            DBGridEh1->show();
        }
    }
    wage::guardHandler(QStringLiteral("产量明细"), [this, index] { LoadPieceRecords(index); });
}

void TOrdmon_form::AddProgressColumn(wage::DataGrid *grid)
{
    if (!grid)
        return;
    const bool processRows = grid == Ordmon_DBGridEh;
    // The progress column goes at position 7 on the process grid, 3 on the order grid and 6 on the
    // detail grid, clamped to the column count; a grid with 5 columns gets it at the end.
    int at = processRows ? 7 : grid == DBGridEh_Master ? 3 : 6;
    at = qBound(0, at, grid->columnCount());
    wage::GridColumn column;
    column.caption = QStringLiteral("进度");
    column.width = 90;
    column.readOnly = true;
    grid->insertColumn(at, column);
    // Each row's fraction is computed on demand. Process rows use actual over planned output, for
    // example 30 / 120 = 0.25, or 0 when the plan is 0. Other grids read pc_wcl as stored. A
    // missing field reads as 0.
    grid->setProgressHook(at, [grid, processRows](int row) {
        wage::Dataset *d = grid->dataset();
        double f = 0;
        if (d && d->isActive() && row >= 0 && row < d->recordCount()) {
            auto number = [d, row](const char *field) {
                const int c = d->fieldIndex(QString::fromLatin1(field));
                return c < 0 ? QVariant() : d->value(row, c);
            };
            if (processRows) {
                const double planned = number("pc_dhul").toDouble();
                f = planned != 0 ? number("pc_sjcl").toDouble() / planned : 0;
            } else {
                f = number("pc_wcl").toDouble();
            }
        }
        return wage::progressCellFor(f);
    });
}
