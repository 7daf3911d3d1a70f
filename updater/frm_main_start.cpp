// Start-up of the main window and the two ways of connecting to the wage database.
#include "frm_main.h"

#include "dbstructure.h"
#include "linkcfg_api.h"
#include "processes.h"
#include "textroutines.h"
#include "updaterfiles.h"
#include "zipextract.h"

#include "core/appdir.h"
#include "core/config.h"
#include "core/errlog.h"
#include "core/inifile.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "core/textcodec.h"
#include "core/wageerror.h"
#include "db/connection.h"
#include "db/dbroutines.h"
#include "net/alert.h"
#include "net/fileversion.h"
#include "net/netinfo.h"
#include "progress/tprogress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QPushButton>
#include <QTimer>

#include <sys/vfs.h>

namespace {

// The settings file and section that readMain and the connection code read from and write to.
const QString kIni = QStringLiteral("USERTEM.INI");
const QString kMain = QStringLiteral("main Position");

QString readMain(const QString &key, const QString &fallback = QString())
{
    return inistring(kMain, key, fallback, kIni, QStringLiteral("read"));
}

// A program directory on another machine: a share path, or a network file system.
bool runsFromNetworkShare()
{
    // A doubled backslash marks a UNC path, and a leading "//" marks a network path.
    const QString dir = wage::programDir();
    if (dir.contains(QLatin1String("\\\\")) || dir.startsWith(QLatin1String("//")))
        return true;
    struct statfs fs;
    // When statfs fails, the directory is treated as local.
    if (::statfs(QFile::encodeName(dir).constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:       // NFS
    case 0x517BUL:       // SMB
    case 0xFF534D42UL:   // CIFS
    case 0xFE534D42UL:   // SMB2
        return true;
    default:
        return false;
    }
}

// Bounds-checked access: an index outside the list throws WageError naming that index instead of
// reading out of range.
QString itemAt(const QStringList &list, int index)
{
    if (index < 0 || index >= list.size())
        throw WageError(QStringLiteral("列表索引越界 (%1)").arg(index));
    return list.at(index);
}

} // namespace

using updater::programFileExists;

void TFrm_Main::FormShow()
{
    // Unattended, the run ends here only if the start sequence did not arm Timer1; otherwise
    // Timer1Timer ends it.
    guarded([this] { runStartSequence(); });
    // Unattended, a start that does not go on to the update lists has nothing left to do.
    if (m_unattended && !Timer1->isActive())
        endUnattendedRun();
}

void TFrm_Main::runStartSequence()
{
    // What an updater of this installation left when it was ended before its closing steps.
    if (killTask(QStringLiteral("update.exe"), false) == 0)
        updater::RemoveLeftovers(wage::programDir());

    // 1. A running tool would hold files open.
    killTask(QStringLiteral("tools.exe"), true);
    // The tool is killed first so its file is not held open while it is deleted.
    if (programFileExists(QStringLiteral("tools.exe")))
        QFile::remove(wage::programFile(QStringLiteral("tools.exe")));

    // 2.
    SelfUpdate();

    // 3.
    m_dialect = GetConType();
    // The radio group is usable only on SQL Server; every other dialect is pinned to item 1.
    const bool mssql = m_dialect == QLatin1String("MSSQL");
    RadioGroup1->setEnabled(mssql);
    if (!mssql)
        RadioGroup1->setItemIndex(1);

    if (!m_parameters.isEmpty()) {
        // 5. Unattended update on an Access database.
        if (parameter(0).toUpper() == QLatin1String("AUTO") && m_dialect == QLatin1String("ACCESS")) {
            Timer1->stop();
            progress1->showpress(1, 3, QStringLiteral("正在读取资料，稍后...."));
            try {
                FillUpdateLists();
            } catch (const std::exception &e) {
                reportRunFailure(QStringLiteral("获取升级配置文件失败，错误信息如下:") + wage::userTextOf(e));
                return;
            }
            // Without its database nothing is backed up or installed.
            QString missing;
            try {
                // A false result means no database file was found, which is reported differently
                // from a failure to open one.
                if (!ConnectLocalAccess())
                    missing = QStringLiteral("找不到数据库文件 %1").arg(QString::fromLatin1(wage::kDefaultAccessFile));
            } catch (const std::exception &e) {
                missing = QStringLiteral("无法打开数据库：") + wage::userTextOf(e);
            }
            if (!missing.isEmpty()) {
                reportRunFailure(missing + QStringLiteral("，升级未进行"));
                return;
            }
            // Only reached with both the manifest lists loaded and the local database open.
            guarded([this] { runUpdateAction(); });
            btn_Update->setEnabled(false);
            return;
        }
        // 6. Started by the host on SQL Server.
        if (ConnectDatabase() && m_dialect == QLatin1String("MSSQL")) {
            Timer1->stop();
            VisitNoticePage(QStringLiteral("Ver") + readMain(QStringLiteral("Version"), QStringLiteral("4.40")));
            ClientSync();
            // An offline package found here is installed in three steps, and the run ends inside
            // installOfflinePackage.
            if (programFileExists(QStringLiteral("APack.zip")))
                installOfflinePackage(3, QStringLiteral("正在更新离线升级包，稍后...."));
        }
    }

    // 7.
    setStatusText(3, QStringLiteral("升级程序：") + GetBuildVersion(QStringLiteral("Update.exe")));
    setStatusText(0, QStringLiteral("本地版本：") + GetBuildVersion(QStringLiteral("wagemain.exe")));

    // 8.
    if (!ConnectDatabase()) {
        wage::prompt().message(QStringLiteral("手动运行update.exe，完成升级。\n普通操作员可自动同步更新。"));
        m_failure = QStringLiteral("无法连接数据库");
        endRun();
    }

    // 9.
    if (!programFileExists(QStringLiteral("Linkcfg.dll"))) {
        wage::prompt().message(QStringLiteral("无法获取更新权限，无法获取数据库版本。\n请将此更新程序放到软件目录下。"));
        setBanner(QStringLiteral("无法获取数据库版本信息，请将此更新程序放到软件目录下。"));
        m_failure = QStringLiteral("程序目录中没有 Linkcfg.dll");
        return;
    }

    // 10. The user, confirmed by the connection component.
    QLibrary linkcfg(wage::programFile(QStringLiteral("Linkcfg.dll")));
    // If the library does not load, user confirmation and the automatic update script are skipped
    // without a message.
    if (linkcfg.load()) {
        // This guard unloads the library on every way out of the block, including the throw when
        // the entry point is missing.
        struct Unload {
            QLibrary &lib;
            ~Unload() { lib.unload(); }
        } unload{linkcfg};
        const QString name = parameter(0);
        m_userName.clear();
        // The name is kept, trimmed, only when userinfo has a matching row. The window title shows
        // it before the 系统管理员 fallback is applied, so the title can be empty.
        if (GetSqli(QStringLiteral("select * from userinfo where user_name='") + wage::sqlQuote(name)
                        + QLatin1Char('\''),
                    ADOConnection1)
            > 0)
            m_userName = TrimText(name);
        setWindowTitle(m_userName);
        if (m_userName.isEmpty())
            m_userName = QStringLiteral("系统管理员");
        auto passForm = reinterpret_cast<LinkcfgGetPassForm>(linkcfg.resolve(LINKCFG_GET_PASS_FORM));
        if (!passForm)
            throw WageError(linkcfg.errorString());
        progress1->showpress(2, 2, QStringLiteral("正在读取数据……"));
        // The component takes GBK-encoded C strings, so the description and user name are
        // converted first.
        const QByteArray description = wage::toGbk(readMain(QStringLiteral("connectionstr"), QStringLiteral("ACCESS")));
        const QByteArray user = wage::toGbk(m_userName);
        // Confirmation runs the automatic update script; refusal records the failure and closes
        // the window.
        if (passForm(description.constData(), ADOConnection1, 1, user.constData(), "USERTEM.INI")) {
            updater::RunAutoUpdateScript(ADOConnection1, progress1);
        } else {
            m_failure = QStringLiteral("连接组件没有确认用户");
            close();
        }
    }

    // 11.
    Timer1->start();

    // 12.
    if (!programFileExists(QStringLiteral("wagemain.exe"))) {
        // The updater works only from the installation directory, so it stops with support
        // instructions and closes.
        wage::prompt().message(
            QStringLiteral("请将此更新程序拷贝到Quorvin软件程序目录下执行，\n非Quorvin软件程序目录升级程序不能正常运行\n"
                           "Quorvin软件一般安装在D：盘下。 如不能解决可联系我们或代理商。\n技术支持微信：")
            + wage::VendorConfig::supportContact() + QStringLiteral("。\n加好友备注公司名称。"));
        m_failure = QStringLiteral("程序目录中没有 wagemain.exe");
        close();
        return;
    }

    // 13.
    updater::CheckDatabaseStructure(ADOConnection1, m_dialect, progress1);
    if (programFileExists(QStringLiteral("APack.zip")))
        installOfflinePackage(2, QStringLiteral("正在更新，稍后...."));
}

// total is the step count shown, 2 or 3; the middle step is displayed only for 3. After installing
// and running the script, the run ends as Updated with Wagemain.exe started.
void TFrm_Main::installOfflinePackage(int total, const QString &message)
{
    progress1->showpress(1, total, message);
    installPackage(wage::programFile(QStringLiteral("APack.zip")));
    runAutoUpdateScript();
    if (total == 3)
        progress1->showpress(2, 3, message);
    m_outcome = Outcome::Updated;
    startProgram(QStringLiteral("Wagemain.exe"));
    endRun();
}

// Refuses an Access database reached from a network share. With an AID set, element 1 of the
// '#'-separated description is replaced by host,port. The host comes from WebIP. The port is
// NetPort, else DataPort, else element 1 of WebPara. Example: parts ["A","old","C"], host "h", no
// ini port, WebPara elements ["x","5000"] give "A#h,5000#C", and "h" is written to KeyIP. The
// result comes only from the Linkcfg test.
bool TFrm_Main::ConnectDatabase()
{
    QString description = readMain(QStringLiteral("connectionstr"), QStringLiteral("ACCESS"));
    if (runsFromNetworkShare() && GetConType() == QLatin1String("ACCESS"))
        return false;
    QStringList parts = updater::SplitText(QLatin1Char('#'), description, 0);
    const QString aid = readMain(QStringLiteral("AID"));
    if (aid.isEmpty()) {
        progress1->showpress(0, 5, QStringLiteral("程序启动，正在连接数据……"));
    } else {
        progress1->showpress(0, 5, QStringLiteral("正在读取(远程)数据……\n获取资源数据"));
        const QString document = QStringLiteral("custip\\") + aid + QStringLiteral(".xml");
        const QStringList params = updater::SplitText(
            QLatin1Char(','), updater::HexToText(GetXmlvalue(QStringLiteral("WebPara"), document)), 0);
        QString port = readMain(QStringLiteral("NetPort"));
        if (port.isEmpty())
            port = readMain(QStringLiteral("DataPort"));
        const QString host = updater::HostOfUrl(GetXmlvalue(QStringLiteral("WebIP"), document));
        // Checks that element 1 exists, so a description without a '#' throws instead of writing
        // past the list.
        itemAt(parts, 1);
        parts[1] = host + QLatin1Char(',') + (port.isEmpty() ? itemAt(params, 1) : port);
        const QString keyHost = getsub(parts.at(1), QStringLiteral(","), QStringLiteral("left"));
        inistring(kMain, QStringLiteral("KeyIP"), keyHost, kIni, QStringLiteral("write"));
        progress1->showpress(2, 5, QStringLiteral("程序启动，连接(远程)数据……\n") + keyHost);
        description = parts.join(QLatin1Char('#'));
    }
    bool result = false;
    if (programFileExists(QStringLiteral("Linkcfg.dll"))) {
        // An exception from the component counts as a failed connection.
        try {
            result = linkcfgConnectTest(description);
        } catch (...) {
            result = false;
        }
    } else {
        AlertMess(wage::systemCaption(), QStringLiteral("没发现配置程序"));
    }
    // Errors from AlertConn are ignored and do not change the test result.
    try {
        AlertConn(ADOConnection1);
    } catch (...) {
    }
    return result;
}

// Returns false when the library does not load or lacks the test entry point, and unloads the
// library afterwards.
bool TFrm_Main::linkcfgConnectTest(const QString &description)
{
    QLibrary linkcfg(wage::programFile(QStringLiteral("Linkcfg.dll")));
    if (!linkcfg.load())
        return false;
    bool result = false;
    if (auto connectTest = reinterpret_cast<LinkcfgConnectTest>(linkcfg.resolve(LINKCFG_CONNECT_TEST))) {
        const QByteArray text = wage::toGbk(description);
        result = connectTest(text.constData(), ADOConnection1);
    }
    linkcfg.unload();
    return result;
}

// Opens, in order, the datapath from USERTEM.INI if that file exists, or otherwise the default
// Access file in the program directory. It returns false when no file is found. Open errors
// propagate to the caller.
bool TFrm_Main::ConnectLocalAccess()
{
    const QString dataPath = TrimText(readMain(QStringLiteral("datapath")));
    QString path;
    if (!dataPath.isEmpty() && QFileInfo::exists(dataPath)) {
        path = dataPath;
    } else if (!dataPath.isEmpty()) {
        wage::prompt().message(QStringLiteral("提示,在指定路径没有找到数据文件,只能启用本地数据。"));
        path = wage::programFile(QString::fromLatin1(wage::kDefaultAccessFile));
        // A datapath that does not exist is deleted, so later starts go straight to the local
        // file.
        inistring(kMain, QStringLiteral("datapath"), QString(), kIni, QStringLiteral("delete"));
        // Opening never creates a database: an empty new file would pass for the installation's.
        if (!QFileInfo::exists(path))
            return false;
    } else if (programFileExists(QString::fromLatin1(wage::kDefaultAccessFile))) {
        path = wage::programFile(QString::fromLatin1(wage::kDefaultAccessFile));
    } else {
        return false;
    }
    ADOConnection1->openFile(path, wage::Dialect::Access);
    try {
        AlertConn(ADOConnection1);
    } catch (...) {
    }
    return true;
}
