// The host program run unattended: clicks by name, boxes answered and printed, the restart
// after the monitoring table was made, exit statuses; no display needed.
#include "ordmonfixture.h"

#include "core/textcodec.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <sys/resource.h>

namespace wagetest {
namespace {

struct HostRun {
    int exitCode = -1;
    QString output;
};

class Unattended : public OrdmonFixture {
protected:
    // `fileSizeLimit` > 0: no file of the host may grow beyond it, as on a full disk.
    HostRun runHost(const QStringList &args, qint64 fileSizeLimit = 0)
    {
        QProcess host;
        if (fileSizeLimit > 0) {
            host.setChildProcessModifier([fileSizeLimit] {
                const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
                // A write past the limit then fails as on a full disk instead of ending the process.
                std::signal(SIGXFSZ, SIG_IGN);
            });
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::SeparateChannels);
        host.setWorkingDirectory(dir.path());
        host.start(builtAppDir() + QStringLiteral("/wagemain.exe"), QStringList{QStringLiteral("--program-dir"), dir.path()} + args);
        EXPECT_TRUE(host.waitForFinished(120000));
        return {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1, QString::fromUtf8(host.readAllStandardOutput())};
    }
};

TEST_F(Unattended, FirstOpeningRestartsAndTheClicksGoOn)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    db->close();
    const HostRun run = runHost({QStringLiteral("系统管理员"), QStringLiteral("f_pici"), QStringLiteral("订单监控"),
                                 QStringLiteral("--do"), QStringLiteral("RadioButton1,ToolButton1"), QStringLiteral("--answer"),
                                 QStringLiteral("yes"), QStringLiteral("--quit")});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("系统检测到您当前环境不具备运行条件")));
    EXPECT_TRUE(run.output.contains(QStringLiteral("数据结构已更新，监控增加耗用工时！")));
    EXPECT_TRUE(run.output.contains(QStringLiteral("单击 ToolButton1 (刷新)")));
    db->openFile(dir.file(QStringLiteral("f_data.mdb")), wage::Dialect::MsSql);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select pc_sjcl from f_pcjk where gsxu_no='02'")), 50);
    EXPECT_NEAR(number(QStringLiteral("select shengchanYK from f_pici")), 80, 1e-9);
}

TEST_F(Unattended, ExitStatusNamesWhatWentWrong)
{
    makeDatabase(wage::Dialect::Access, 0);
    seedWorkedExample();
    db->close();
    const QStringList open{QStringLiteral("系统管理员"), QStringLiteral("f_pici"), QStringLiteral("订单监控")};
    HostRun run = runHost(open + QStringList{QStringLiteral("--do"), QStringLiteral("NoSuchButton"), QStringLiteral("--quit")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.output.contains(QStringLiteral("没有找到“NoSuchButton”")));
    // The pause button is disabled while no run is going.
    run = runHost(open + QStringList{QStringLiteral("--do"), QStringLiteral("ToolButton5"), QStringLiteral("--quit")});
    EXPECT_EQ(run.exitCode, 2);
    run = runHost({QStringLiteral("--list-plugins")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains(QStringLiteral("订单监控,f_pici")));
}

// A disk too full for F_PCJK: one message, the reason in Error.Log, no restart (each restart
// would start the host again and show the first message again), a failure status.
TEST_F(Unattended, MonitorTableOnAFullDiskEndsWithAFailure)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    db->close();
    const qint64 full = QFileInfo(dir.file(QStringLiteral("f_data.mdb"))).size();
    const HostRun run = runHost({QStringLiteral("系统管理员"), QStringLiteral("f_pici"), QStringLiteral("订单监控"), QStringLiteral("--answer"),
                                 QStringLiteral("yes"), QStringLiteral("--quit")},
                                full);
    EXPECT_EQ(run.exitCode, 3) << run.output.toStdString();
    EXPECT_EQ(run.output.count(QStringLiteral("系统检测到您当前环境不具备运行条件")), 1) << run.output.toStdString();
    EXPECT_EQ(run.output.count(QStringLiteral("无法建立订单监控数据表 F_PCJK")), 1) << run.output.toStdString();
    // The pages of the new table are written at the commit: that is what the disk refuses.
    const QByteArray log = dir.read(QStringLiteral("Error.Log"));
    EXPECT_TRUE(log.contains("F_PCJK") && log.contains("disk I/O error")) << log.toStdString();
    db->openFile(dir.file(QStringLiteral("f_data.mdb")), wage::Dialect::MsSql);
    EXPECT_FALSE(db->tableNames().contains(QStringLiteral("F_PCJK"), Qt::CaseInsensitive));
}


// Another program holds the database while an unattended run starts: one message, one entry in
// Error.Log, a failure status, nothing changed.
TEST_F(Unattended, LockedDatabaseEndsWithAFailure)
{
    makeDatabase(wage::Dialect::MsSql, 0);
    seedWorkedExample();
    db->close();
    const QStringList open{QStringLiteral("系统管理员"), QStringLiteral("f_pici"), QStringLiteral("订单监控")};
    // the monitoring table made, while the file was free
    HostRun run = runHost(open + QStringList{QStringLiteral("--answer"), QStringLiteral("yes"), QStringLiteral("--quit")});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    QFile::remove(dir.file(QStringLiteral("Error.Log")));

    wage::Connection other;
    other.openFile(dir.file(QStringLiteral("f_data.mdb")), wage::Dialect::MsSql);
    other.beginTransaction();
    other.execute(QStringLiteral("update f_pici set pc_name=pc_name"));
    run = runHost(open + QStringList{QStringLiteral("--do"), QStringLiteral("RadioButton2,ToolButton1,ToolButton2"), QStringLiteral("--answer"),
                                     QStringLiteral("yes"), QStringLiteral("--quit")});
    other.rollback();
    EXPECT_NE(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 3) << run.output.toStdString();
    EXPECT_EQ(run.output.count(QStringLiteral("错误[")), 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("其他程序或其他工作站使用"))) << run.output.toStdString();
    const QStringList entries = wage::fromGbk(dir.read(QStringLiteral("Error.Log"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 1) << entries.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(entries.first().contains(QStringLiteral("database is locked"))) << entries.first().toStdString();
    other.openFile(dir.file(QStringLiteral("f_data.mdb")), wage::Dialect::MsSql);
    EXPECT_EQ(other.query(QStringLiteral("select count(pc_total) from f_pici")).rows.value(0).value(0).toInt(), 0);
}

} // namespace
} // namespace wagetest
