/*
 * Prepares a program directory for the order-monitoring benches and hosts the program in it. build
 * writes Usertem.ini, which names f_data.mdb, links Plugins to the application's plug-in folder,
 * and makes the demonstration database only when the file is absent. It then loads the plug-ins,
 * shows the main form and opens the monitoring window once through the f_pici module. openMonitor
 * needs the mainForm that build creates. The windows are found by class name among the top-level
 * widgets. keepBenchRunning stores the address of an empty function under the application property
 * wage.restartHost.
 */
#include "benchhost.h"

#include "demodata.h"

#include "core/appdir.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QVariant>
#include <QWidget>

namespace {
// Does nothing; keepBenchRunning publishes its address.
void noRestart() {}
} // namespace

void keepBenchRunning()
{
    qApp->setProperty("wage.restartHost", QVariant::fromValue(quintptr(&noRestart)));
}

QWidget *monitorWindow()
{
    // A monitoring window that exists but is hidden is not returned, so a window closed by
    // closeModules does not count.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "TOrdmon_form") == 0 && w->isVisible())
            return w;
    return nullptr;
}

bool BenchHost::build(int records, const QString &folder)
{
    // A kept folder holds one program directory per size; its database is made once.
    QString path = dir.path();
    // Without a folder the temporary directory is used, and it is deleted with the BenchHost.
    if (!folder.isEmpty()) {
        path = QDir(folder).absoluteFilePath(QStringLiteral("ordmon_%1").arg(records));
        if (!QDir().mkpath(path))
            return false;
    }
    programDir = path;
    // QFile::link returns false when the name already exists, so a link left by an earlier run in
    // a kept folder is removed first.
    QFile::remove(QDir(path).filePath(QStringLiteral("Plugins")));
    QFile::link(QStringLiteral(WAGE_APP_DIR "/Plugins"), QDir(path).filePath(QStringLiteral("Plugins")));
    QFile ini(QDir(path).filePath(QStringLiteral("Usertem.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[main Position]\r\nconnectionstr=MSSQL#file:f_data.mdb\r\n");
    ini.close();
    wage::setProgramDir(path);

    dataModule = std::make_unique<host::TDataModule1>();
    const QString file = QDir(path).filePath(QStringLiteral("f_data.mdb"));
    // True when the file already exists, and then no database is made and databaseMs stays -1.
    const bool made = QFileInfo::exists(file);
    connection()->openFile(file, wage::Dialect::MsSql);
    if (!made) {
        wage::DemoSize size;
        size.products = 20;
        size.workers = 80;
        size.orders = 200;
        size.linesPerOrder = 5;
        size.processesPerProduct = 8;
        size.pieceRecords = records;
        QElapsedTimer t;
        t.start();
        wage::createWageDatabase(connection(), wage::Dialect::MsSql, size);
        databaseMs = t.elapsed();
    }

    plugins = std::make_unique<host::PluginHost>();
    plugins->loadAll(QDir(path).filePath(QStringLiteral("Plugins")));
    mainForm = std::make_unique<host::TMainForm>(dataModule.get(), *plugins, QStringLiteral("系统管理员"));
    mainForm->resize(1200, 800);
    mainForm->show();
    host::TModuleForm *orders = mainForm->openModule(QStringLiteral("f_pici"));
    orders->openFunction(QStringLiteral("订单监控"));   // makes F_PCJK (the host would restart)
    // Closes the orders module so each openMonitor call starts from a freshly opened module.
    mainForm->closeModules();
    QApplication::processEvents();
    return true;
}

QWidget *BenchHost::openMonitor(host::TModuleForm **orders)
{
    *orders = mainForm->openModule(QStringLiteral("f_pici"));
    (*orders)->openFunction(QStringLiteral("订单监控"));
    return monitorWindow();
}
