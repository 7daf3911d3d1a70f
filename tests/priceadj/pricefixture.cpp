#include "pricefixture.h"

#include "db/dbroutines.h"
#include "db/wageschema.h"
#include "kit/datagrid.h"
#include "kit/rights.h"
#include "kit/sqlroutines.h"
#include "kit/tchoice.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

namespace pricetest {

PriceDb::PriceDb(wage::Dialect dialect) : m_conn(std::make_unique<wage::Connection>())
{
    // dir is declared before m_conn in the class, so the program directory already exists when the
    // body opens the database file inside it.
    m_conn->openFile(dir.file(QStringLiteral("wage.db")), dialect);
    wage::createWageSchema(m_conn.get());
    // P2 carries the lock mark and P1 a null, so only P2 counts as an audited product.
    exec("insert into f_ijpn (ip_no,ip_name,ip_gvge,locked) values ('P1','衬衫','M',null)");
    exec("insert into f_ijpn (ip_no,ip_name,ip_gvge,locked) values ('P2','外套','L','审')");
    exec("insert into f_ipgx (ip_id,gsxu_no,ip_gsxu,ip_djjw,Locked) values (1,'G01','裁剪',1,null)");
    exec("insert into f_ipgx (ip_id,gsxu_no,ip_gsxu,ip_djjw,Locked) values (1,'G02','缝制',2,'审')");
    exec("insert into f_ipgx (ip_id,gsxu_no,ip_gsxu,ip_djjw,Locked) values (2,'G03','熨烫',3,null)");
    // G04 has price 0 and an empty-string lock, which the tests treat as not locked, unlike the
    // '审' on G02.
    exec("insert into f_ipgx (ip_id,gsxu_no,ip_gsxu,ip_djjw,Locked) values (1,'G04','包装',0,'')");
    // The doubled quote stores the process number G'9, so every statement that names this process
    // must quote it.
    exec("insert into f_ipgx (ip_id,gsxu_no,ip_gsxu,ip_djjw,Locked) values (1,'G''9','检验',1,null)");
    // Each entry is the tail of one f_jijm value list (ip_no, ip_name, gsxu_no, ip_gsxu, ip_djjw,
    // ip_uuld, locked); inserted in this order they become dj_no 1 to 7. Entry 6 has a null price
    // and the product name 'somewhere'.
    const char *rows[] = {
        "'P1','衬衫','G01','裁剪',1,10,null", "'P1','衬衫','G01','裁剪',1,20,'审'", "'P1','衬衫','G01','裁剪',1,30,''",
        "'P1','衬衫','G02','缝制',2,10,null", "'P2','外套','G03','熨烫',3,10,null", "'P1','somewhere','G04','包装',null,10,null",
        "'P1','衬衫','G''9','检验',1,10,null",
    };
    // Every record shares the date and worker; only the spliced tail varies.
    for (const char *r : rows)
        exec(QStringLiteral("insert into f_jijm (riqi,ry_no,ry_name,ip_no,ip_name,gsxu_no,ip_gsxu,ip_djjw,ip_uuld,locked) "
                            "values ('2026-12-01','A01','张三',%1)").arg(QString::fromUtf8(r)));
    // Amounts follow price times quantity, e.g. record 2 gives 1 × 20 = 20, and record 6 with its
    // null price gets a null amount.
    exec("update f_jijm set jjje=ip_djjw*ip_uuld");
    exec("insert into tempconfig (key_name,gridwidth) values ('F_jijm_TZGJ','单价,')");
}

void PriceDb::exec(const QString &sql)
{
    m_conn->execute(sql);
}

// The tests expect 0 from this for record 6, whose price is null.
double PriceDb::price(int djNo)
{
    return GetSqlFloat(QStringLiteral("select ip_djjw from f_jijm where dj_no=%1").arg(djNo), conn());
}

QString PriceDb::text(const QString &sql)
{
    return GetSqlStr(sql, conn());
}

int PriceDb::count(const QString &sql)
{
    return GetSqli(sql, conn());
}

PriceWindow::PriceWindow(PriceDb &database, const QString &user, QSize size) : db(database)
{
    // The form reaches the connection by this object name under the data module, as the host's own
    // module provides it.
    db.conn()->setObjectName(QStringLiteral("adoconnection1"));
    db.conn()->setParent(&dataModule);
    // The dataset and data source are parented to hostWindow, so they are freed with that member.
    hostDataset = new wage::Dataset(db.conn(), GetDataSQLStr(user, QStringLiteral("f_jijm"), db.conn()), &hostWindow);
    hostDataset->open();
    datasource1 = new wage::DataSource(hostDataset, &hostWindow);
    datasource1->setObjectName(QStringLiteral("datasource1"));
    form = std::make_unique<TGxtzForm>(QStringLiteral("插件版本：4.40.2.10"), &progress);
    form->setWindowTitle(QStringLiteral("调整工价"));
    form->userName = user;
    form->hostWindow = &hostWindow;
    form->hostDataModule = &dataModule;
    form->connection = db.conn();
    form->resize(size);
    // setUpWindow comes after every host pointer is set, because the form reads them while setting
    // itself up.
    form->setUpWindow();
    form->show();
    // Lets the show and first layout finish before a test touches the form.
    QCoreApplication::processEvents();
}

// Releasing the form first drops its use of the host objects while they still exist.
PriceWindow::~PriceWindow()
{
    form.reset();
    // PriceDb's unique_ptr owns the connection and outlives this window, so the connection is
    // taken out of dataModule's children before dataModule deletes them.
    db.conn()->setParent(nullptr);
}

// Calls the form's handlers directly instead of clicking; with an empty caption the query runs
// with no condition at all.
void PriceWindow::query(const QString &caption, const QString &op, const QString &value)
{
    form->choice1->clearConditions();
    if (!caption.isEmpty())
        form->choice1->addCondition(caption, op, value);
    form->BitBtn2Click();
}

void PriceWindow::selectProcess(const QString &processNo)
{
    // A failed locate ends this helper at once, so ShowProcessRecords runs only when the process
    // row became current.
    ASSERT_TRUE(form->ADOQuery1->locate(QStringLiteral("工序编号"), processNo));
    form->ShowProcessRecords(processNo);
}

void PriceWindow::chooseItem(const QString &caption)
{
    // findText gives -1 for a missing caption, which leaves the box with no item chosen.
    form->ComboBox2->setCurrentIndex(form->ComboBox2->findText(caption));
}

void PriceWindow::tick(const QList<int> &djNos)
{
    // Rows not in djNos are unticked, so each call replaces the previous ticks.
    for (int row = 0; row < hostDataset->recordCount(); ++row)
        hostDataset->setTicked(row, djNos.contains(hostDataset->value(row, hostDataset->fieldIndex("dj_no")).toInt()));
}

void saveShot(QWidget *widget, const QString &name)
{
    // Pending paints are processed first so the grab shows the widget as drawn.
    QCoreApplication::processEvents();
    const QPixmap picture = widget->grab();
    EXPECT_FALSE(picture.isNull());
    const QString dir = qEnvironmentVariable("WAGE_SHOTS_DIR");
    // Without WAGE_SHOTS_DIR the picture is only checked to be non-null, never written.
    if (!dir.isEmpty())
        picture.save(QDir(dir).filePath(name));
}

void saveBoxShot(const wage::PromptRecord &box, const QString &name)
{
    // Any kind not listed, including Information itself, falls back to the information icon.
    const QMessageBox::Icon icon = box.kind == wage::PromptKind::Error     ? QMessageBox::Critical
                                   : box.kind == wage::PromptKind::Warning ? QMessageBox::Warning
                                   : box.kind == wage::PromptKind::Question ? QMessageBox::Question
                                   : box.kind == wage::PromptKind::Message  ? QMessageBox::NoIcon
                                                                            : QMessageBox::Information;
    QString text = box.text;
    // The prompts break lines with '\r' (as in "完毕！\r已调整为"), so they are turned into '\n' for the
    // box.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox shown(icon, box.caption, text, QMessageBox::Ok);
    // The box is shown without exec so that saveShot can grab it and return.
    shown.show();
    saveShot(&shown, name);
}

} // namespace pricetest
