// 调整工价 as the host opens it: the built plug-in in the host's piece-record module (its window
// at the host's size, no progress box left behind it), and the host program run unattended,
// whose exit status says whether the price run succeeded.
#include "pricefixture.h"
#include "pricehand.h"

#include "datamodule.h"
#include "mainform.h"
#include "moduleform.h"
#include "pluginhost.h"

#include "core/strutil.h"
#include "kit/sqlroutines.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <sqlite3.h>

using namespace pricetest;

namespace {

class HostedPrice : public PriceTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::link(wagetest::builtAppDir() + QStringLiteral("/Plugins"), db.dir.file(QStringLiteral("Plugins"))));
        db.dir.write(QStringLiteral("Usertem.ini"),
                     "[main Position]\r\nconnectionstr=MSSQL#file:" + db.dir.file(QStringLiteral("wage.db")).toUtf8() + "\r\n");
        // The sheet of a price run waiting in the database, as an import leaves it.
        db.exec("Create table F_PriceAdjust (im_no nvarchar(20), ip_no nvarchar(20),ip_name nvarchar(60),ip_gvge nvarchar(20),"
                "gsxu_no nvarchar(20),ip_gsxu nvarchar(40),ip_djjw money,Active_state nvarchar(10))");
        db.exec("insert into F_PriceAdjust (ip_no,gsxu_no,ip_gsxu,ip_djjw,Active_state) values ('P1','G01','裁剪',1.8,'有效')");
    }

    struct Run {
        int status = -1;
        QString output;
    };
    Run runHost(const QStringList &args)
    {
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        host.setProcessEnvironment(env);
        host.setWorkingDirectory(db.dir.path());
        host.start(wagetest::builtAppDir() + QStringLiteral("/wagemain.exe"),
                   QStringList{QStringLiteral("--program-dir"), db.dir.path()} + args);
        EXPECT_TRUE(host.waitForFinished(180000));
        return {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1, QString::fromUtf8(host.readAllStandardOutput())};
    }

    double amount(int djNo) { return GetSqlFloat(QStringLiteral("select jjje from f_jijm where dj_no=%1").arg(djNo), db.conn()); }

    PriceDb db;
};

QWidget *priceWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "TGxtzForm") == 0 && w->isVisible())
            return w;
    return nullptr;
}

bool progressOnScreen()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "Tprogress_form") == 0 && w->isVisible())
            return true;
    return false;
}

} // namespace

TEST_F(HostedPrice, OpensAtTheHostsSizeWithNothingLeftBehind)
{
    host::TDataModule1 dataModule;
    dataModule.openFromIni();
    host::PluginHost plugins;
    plugins.loadAll(db.dir.file(QStringLiteral("Plugins")));
    host::TMainForm main(&dataModule, plugins, QStringLiteral("系统管理员"));
    main.resize(1024, 700);
    main.show();
    host::TModuleForm *records = main.openModule(QStringLiteral("f_jijm"));
    ASSERT_NE(records, nullptr);
    QSize opened, afterSheet;
    bool progressAtOpening = true, progressAfterQuery = true;
    int looks = 0;
    QTimer look;
    look.setInterval(100);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget *w = priceWindow();
        if ((!w || QApplication::activeModalWidget() != w) && ++looks < 100)
            return;
        look.stop();
        if (!w)
            return;
        opened = w->size();
        progressAtOpening = progressOnScreen();
        click(w->findChild<QPushButton *>(QStringLiteral("BitBtn2")));
        progressAfterQuery = progressOnScreen();
        clickTab(w->findChild<QTabWidget *>(QStringLiteral("PageControl2")), QStringLiteral("导入调价表"));
        afterSheet = w->size();
        saveShot(w, QStringLiteral("priceadj_hosted.png"));
        click(w->findChild<QPushButton *>(QStringLiteral("BitBtn1")));   // 关闭
    });
    look.start();
    ASSERT_TRUE(records->openFunction(QStringLiteral("调整工价")));
    EXPECT_EQ(opened, main.size());
    EXPECT_EQ(afterSheet, main.size());
    EXPECT_FALSE(progressAtOpening);
    EXPECT_FALSE(progressAfterQuery);
    main.closeModules();
}

// The README's unattended sheet run ends with 0 when it worked and with 3 when the run failed
// (a formula that cannot be computed, a database another program holds locked); nothing is
// changed by a failed run and the clerk's words reach the output, the statement Error.Log.
TEST_F(HostedPrice, UnattendedRunEndsWithItsStatus)
{
    const QStringList sheetRun{QStringLiteral("系统管理员"), QStringLiteral("f_jijm"), QStringLiteral("调整工价"),
                               QStringLiteral("--do"), QStringLiteral("BitBtn2,BitBtn4,BitBtn1"), QStringLiteral("--answer"),
                               QStringLiteral("yes"), QStringLiteral("--quit")};
    // A formula the database cannot compute.
    db.exec("update f_system set Field_jsgs='数量**单价)' where table_name='f_jijm' and field_name='jjje'");
    Run run = runHost(sheetRun);
    EXPECT_EQ(run.status, 3) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("“金额”的计算公式无法计算")) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("update", Qt::CaseInsensitive)) << run.output.toStdString();
    EXPECT_DOUBLE_EQ(db.price(1), 1.0);
    EXPECT_DOUBLE_EQ(amount(1), 10.0);
    EXPECT_TRUE(errorLog().contains("ip_uuld**ip_djjw)")) << errorLog().toStdString();

    // Another program holds the database: the query cannot make its work table.
    {
        sqlite3 *other = nullptr;
        ASSERT_EQ(sqlite3_open(db.dir.file("wage.db").toUtf8().constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
        run = runHost(sheetRun);
        sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    EXPECT_EQ(run.status, 3) << run.output.toStdString();
    EXPECT_EQ(run.output.count("数据库正被其他程序或其他工作站使用"), 1) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("no such table")) << run.output.toStdString();
    EXPECT_TRUE(errorLog().contains("database is locked")) << errorLog().toStdString();

    // Mended, the same run works: prices and amounts together, the count of this run. Before
    // it, a picture of the window after the query: the host's size, no progress box.
    db.exec("update f_system set Field_jsgs='数量*单价' where table_name='f_jijm' and field_name='jjje'");
    run = runHost(sheetRun.mid(0, 3) + QStringList{QStringLiteral("--do"), QStringLiteral("BitBtn2"), QStringLiteral("--quit"),
                                                   QStringLiteral("--grab"), db.dir.file(QStringLiteral("host.png"))});
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    const QImage hostWindow(db.dir.file(QStringLiteral("host.png")));
    const QImage window(db.dir.file(QStringLiteral("host-TGxtzForm.png")));
    EXPECT_FALSE(window.isNull());
    EXPECT_EQ(window.size(), hostWindow.size());
    EXPECT_FALSE(QFile::exists(db.dir.file(QStringLiteral("host-Tprogress_form.png"))));
    const QString shots = qEnvironmentVariable("WAGE_SHOTS_DIR");
    if (!shots.isEmpty())
        QFile::copy(db.dir.file(QStringLiteral("host-TGxtzForm.png")), shots + QStringLiteral("/priceadj_unattended.png"));
    run = runHost(sheetRun);
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("调价完成，更新记录：3 条")) << run.output.toStdString();
    EXPECT_DOUBLE_EQ(db.price(1), 1.8);
    EXPECT_DOUBLE_EQ(amount(1), 18.0);
    EXPECT_DOUBLE_EQ(amount(3), 54.0);
}
