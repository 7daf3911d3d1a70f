// The built update.exe run unattended ("AUTO", no display) against a vendor server on
// 127.0.0.1: every ending tells the truth (status, standard output, Error.Log), nothing changes
// before the backup is checked, and nothing of a run is left behind.
#include "autorun.h"
#include "updaterfixture.h"

#include "core/textcodec.h"
#include "db/connection.h"
#include "net/fileversion.h"
#include "testdir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/types.h>

#include <gtest/gtest.h>

namespace {

using autorun::Installation;

bool waitFor(const std::function<bool()> &condition, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Processes whose executable lies in `dir`.
QList<qint64> processesIn(const QString &dir)
{
    QList<qint64> pids;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QString exe = QFile::symLinkTarget("/proc/" + entry + "/exe");
        exe.remove(" (deleted)");
        if (!exe.isEmpty() && QFileInfo(exe).absolutePath() == dir)
            pids << pid;
    }
    return pids;
}

struct EndProcessesIn {
    QString dir;
    ~EndProcessesIn()
    {
        for (qint64 pid : processesIn(dir))
            ::kill(pid_t(pid), SIGKILL);
    }
};

QByteArray sha1Of(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) : QByteArray();
}

// Bytes that do not compress, so that a package is as large on the disk as in the archive.
QByteArray noise(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

// Names in the program directory that a run must not leave.
QStringList leftovers(const Installation &install)
{
    QStringList found;
    for (const QString &name : install.entries())
        if (name.startsWith(".wage-") || name.startsWith(".dbupdate-") || name.endsWith(".zip"))
            found << name;
    return found;
}

int tempconfigRows(const QString &db)
{
    wage::Connection c;
    c.openFile(db, wage::Dialect::Access);
    return c.query("select count(*) as n from tempconfig").value(0, "n").toInt();
}

class UnattendedEnding : public ::testing::Test {
protected:
    void SetUp() override
    {
        install.makeDatabase();
        install.placeHost("4.40.2.10");
    }
    Installation install;
};

} // namespace

TEST_F(UnattendedEnding, AMissingDatabaseStopsTheUpdateBeforeAnythingIsTouched)
{
    QFile::remove(install.file("f_data.mdb"));
    install.serveManifest(autorun::manifestOffering({"pkg1.zip"}));
    install.servePackage("/files/pkg1.zip", {{"wagemain.exe", autorun::hostWithVersion("4.40.2.11")}});
    const QByteArray host = install.read("wagemain.exe");

    const autorun::Run run = install.run();
    EXPECT_EQ(run.status, 1) << run.output.toStdString();
    const QString reason = QStringLiteral("找不到数据库文件 f_data.mdb，升级未进行");
    EXPECT_TRUE(run.output.contains(reason)) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("备份文件"))) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("升级完成！")));
    EXPECT_TRUE(install.errorLog().contains(reason)) << install.errorLog().toStdString();
    EXPECT_FALSE(install.server.requestedPaths().contains("/files/pkg1.zip"));
    EXPECT_FALSE(QFileInfo::exists(install.file("升级备份")));
    EXPECT_FALSE(QFileInfo::exists(install.file("f_data.mdb")));
    EXPECT_EQ(install.read("wagemain.exe"), host);
}

// A manifest that cannot be read ends the run with status 1 and its reason in Error.Log.
TEST_F(UnattendedEnding, AnUnreadableManifestIsLoggedWithItsReason)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    struct Case {
        const char *label;
        std::function<void()> arrange;
        QString reason;
    } cases[] = {
        {"a manifest that is not XML",
         [&] { install.server.add("/Access.xml", "<html><body>维护中</body>", "text/html"); },
         QStringLiteral("不是有效的XML文档")},
        {"a vendor server that cannot be reached",
         [&] { install.writeIni(); install.write("Usertem.ini", install.read("Usertem.ini").replace(
                   install.server.url().toUtf8(), QStringLiteral("http://127.0.0.1:%1/").arg(closedPort).toUtf8())); },
         QStringLiteral("无法连接服务器")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(install.file("Error.Log"));
        c.arrange();
        const autorun::Run run = install.run();
        EXPECT_EQ(run.status, 1) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(c.reason)) << run.output.toStdString();
        const QString log = install.errorLog();
        EXPECT_TRUE(log.contains(QStringLiteral(": 获取升级配置文件失败，错误信息如下:"))) << log.toStdString();
        EXPECT_TRUE(log.contains(c.reason)) << log.toStdString();
        EXPECT_TRUE(log.trimmed().section('\n', -1).contains(QStringLiteral("升级未完成：")))
            << "the last line says that the run failed: " << log.toStdString();
        EXPECT_FALSE(QFileInfo::exists(install.file("升级备份")));
    }
}

// The vendor offers a newer updater; the replaced updater goes on unattended and installs a
// package that brings yet another updater as "update.exe.zip": its ending puts that in place.
TEST_F(UnattendedEnding, ASelfUpdatedRunPutsThePackagedUpdaterInPlaceWhenItEnds)
{
    EndProcessesIn cleanup{install.dir};
    const QString own = wage::readFileVersion(install.file("update.exe"));
    ASSERT_FALSE(own.isEmpty());
    auto updaterWithVersion = [&](const QString &version) {
        const QString path = install.root() + "/staged-" + version;
        QFile::copy(install.file("update.exe"), path);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
        setFileVersion(path, version);
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    auto manifest = autorun::manifestOffering({"pkg1.zip"});
    manifest["UpdateVer"] = "9.9.9.9";
    manifest["UpPath"] = "";
    install.serveManifest(manifest);
    install.servePackage("/Update.zip", {{"NewUpdate.exe", updaterWithVersion("9.9.9.9")}});
    install.servePackage("/pkg1.zip", {{"wagemain.exe", autorun::hostWithVersion("4.40.2.11")},
                                       {"update.exe.zip", updaterWithVersion("9.9.9.10")}});
    install.write("netupdate.ini", "[commlist]\r\nwagemain.exe=1\r\n");

    const autorun::Run first = install.run();
    EXPECT_EQ(first.status, 2) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains(QStringLiteral("升级程序已更新，新的升级程序继续升级"))) << first.output.toStdString();

    // The new updater runs unattended, installs the package and, ending, starts the script that
    // renames update.exe.zip once it has gone.
    ASSERT_TRUE(waitFor([&] {
        return wage::readFileVersion(install.file("update.exe")) == "9.9.9.10"
            && !QFileInfo::exists(install.file("$$a$$.sh")) && processesIn(install.dir).isEmpty();
    }, 60000)) << install.errorLog().toStdString() << " entries: " << install.entries().join(',').toStdString();
    EXPECT_EQ(wage::readFileVersion(install.file("wagemain.exe")), "4.40.2.11");
    EXPECT_FALSE(QFileInfo::exists(install.file("update.exe.zip")));
    EXPECT_FALSE(QFileInfo::exists(install.file("NewUpdate.exe")));
    EXPECT_FALSE(QFileInfo::exists(install.file("netupdate.ini")));
    EXPECT_FALSE(install.errorLog().contains(QStringLiteral("升级未完成"))) << install.errorLog().toStdString();
    EXPECT_TRUE(install.tempEntries().isEmpty()) << install.tempEntries().join(',').toStdString();
}

// A run leaves nothing behind; neither do a run killed during its download and one killed
// during its extraction, once the next run has started. The configuration keeps every line
// the update did not write byte for byte.
TEST_F(UnattendedEnding, NothingOfARunIsLeftBehindNotEvenAfterAKill)
{
    EndProcessesIn cleanup{install.dir};
    const QByteArray ini = install.read("Usertem.ini") + "[display]\r\nCustomerNote=\xb2\xe2\xca\xd4\x81\xff\r\n";
    install.write("Usertem.ini", ini);
    install.serveManifest(autorun::manifestOffering({"pkg1.zip"}));
    QList<updatertest::ZipEntry> files{{"wagemain.exe", autorun::hostWithVersion("4.40.2.11")}};
    for (int i = 0; i < 24; ++i)
        files.append({QByteArray("Data/f") + QByteArray::number(i) + ".bin", noise(2 << 20, i)});
    install.servePackage("/files/pkg1.zip", files);

    auto start = [&](QProcess &p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", install.tempDir());
        env.insert("WAGE_HOST_EXIT_AFTER_MS", "500");
        QDir().mkpath(install.tempDir());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(install.dir);
        p.start(install.file("update.exe"), {"AUTO"});
        return p.waitForStarted();
    };

    // Killed while the package arrives: its download folder stays.
    install.server.setRule("/files/pkg1.zip", {wagetest::HttpServer::Trickle, 200, 65536});
    {
        QProcess p;
        ASSERT_TRUE(start(p));
        ASSERT_TRUE(waitFor([&] { return !install.tempEntries().isEmpty() && !QDir(install.tempDir() + "/" + install.tempEntries().first()).isEmpty(); }));
        p.kill();
        p.waitForFinished();
    }
    EXPECT_FALSE(install.tempEntries().isEmpty());

    // Killed while the package is unpacked: its staging folder stays in the program directory.
    install.server.setRule("/files/pkg1.zip", {});
    {
        QProcess p;
        ASSERT_TRUE(start(p));
        ASSERT_TRUE(waitFor([&] { return !leftovers(install).filter(".wage-").isEmpty(); }, 60000));
        p.kill();
        p.waitForFinished();
    }
    EXPECT_FALSE(leftovers(install).filter(".wage-").isEmpty());

    // The next run clears both and completes the update.
    const autorun::Run run = install.run();
    EXPECT_EQ(run.status, 0) << run.output.toStdString() << install.errorLog().toStdString();
    EXPECT_EQ(wage::readFileVersion(install.file("wagemain.exe")), "4.40.2.11");
    EXPECT_EQ(install.read("Data/f23.bin"), noise(2 << 20, 23));
    EXPECT_TRUE(leftovers(install).isEmpty()) << leftovers(install).join(',').toStdString();
    EXPECT_TRUE(install.tempEntries().isEmpty()) << install.tempEntries().join(',').toStdString();
    // Usertem.ini: every line of before is there as it was (the update only adds its section).
    const QByteArray after = install.read("Usertem.ini");
    EXPECT_TRUE(after.startsWith(ini)) << after.toStdString();
    EXPECT_TRUE(after.mid(ini.size()).trimmed() == "[update]" || after.size() == ini.size()) << after.toStdString();

    // A plain run that finds the installation up to date leaves nothing either.
    const autorun::Run current = install.run();
    EXPECT_EQ(current.status, 0) << current.output.toStdString();
    EXPECT_TRUE(current.output.contains(QStringLiteral("( 4.40.2.11 )已是最新版本")));
    EXPECT_TRUE(leftovers(install).isEmpty());
    EXPECT_TRUE(install.tempEntries().isEmpty());
}

// A backup that does not fit on the disk stops the update before anything changes: the data
// package's script never runs and no package is fetched.
TEST_F(UnattendedEnding, ABackupThatDoesNotFitStopsTheUpdateWithTheDatabaseUnchanged)
{
    {
        wage::Connection c;
        c.openFile(install.file("f_data.mdb"), wage::Dialect::Access);
        c.execute("create table f_archive (id int, payload image)");
        c.execute("insert into f_archive (id, payload) values (1, :p)", {{QStringLiteral("p"), QVariant(noise(2 << 20, 7))}});
    }
    QDir().mkpath(install.file("升级备份"));
    install.serveManifest(autorun::manifestOffering({"pkg1.zip"}, {"data1.zip"}));
    install.servePackage("/files/data1.zip",
                         {{"Autoupdate.ini", "insert into tempconfig (key_name,key_index) values ('changed',1)\r\n"}});
    install.servePackage("/files/pkg1.zip", {{"wagemain.exe", autorun::hostWithVersion("4.40.2.11")}});
    const QByteArray database = sha1Of(install.file("f_data.mdb"));
    const QByteArray host = install.read("wagemain.exe");

    bool made = false;
    const autorun::Run run = install.runOnSmallDisk("升级备份", 300, &made);
    ASSERT_TRUE(made) << "a size-limited file system could not be mounted: " << run.output.toStdString();
    EXPECT_EQ(run.status, 1) << run.output.toStdString();
    const QString log = install.errorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("无法备份 f_data.mdb：磁盘空间已满"))) << log.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("磁盘空间已满"))) << run.output.toStdString();
    EXPECT_EQ(sha1Of(install.file("f_data.mdb")), database);
    EXPECT_EQ(tempconfigRows(install.file("f_data.mdb")), 0);
    EXPECT_EQ(install.read("wagemain.exe"), host);
    EXPECT_FALSE(install.server.requestedPaths().contains("/files/data1.zip"));
    EXPECT_FALSE(install.server.requestedPaths().contains("/files/pkg1.zip"));
    // The incomplete backup is gone; no update is marked as begun.
    EXPECT_TRUE(install.entries("升级备份").isEmpty()) << install.entries("升级备份").join(',').toStdString();
    EXPECT_FALSE(install.read("Usertem.ini").contains("Unfinished"));
}

// A disk that fills up while a package is unpacked: the clerk reads that the disk is full, and
// nothing of the package is installed.
TEST_F(UnattendedEnding, AFullDiskDuringExtractionIsReportedAsAFullDisk)
{
    install.serveManifest(autorun::manifestOffering({"pkg1.zip"}));
    install.servePackage("/files/pkg1.zip", {{"Data/f43.bin", noise(2 << 20, 43)},
                                             {"wagemain.exe", autorun::hostWithVersion("4.40.2.11")}});
    const QByteArray host = install.read("wagemain.exe");

    bool made = false;
    const autorun::Run run = install.runOnSmallDisk(QString(), 600, &made);
    ASSERT_TRUE(made) << "a size-limited file system could not be mounted: " << run.output.toStdString();
    EXPECT_EQ(run.status, 1) << run.output.toStdString();
    const QString log = install.errorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("f43.bin：磁盘空间已满"))) << log.toStdString();
    EXPECT_FALSE(log.contains("Unknown error")) << log.toStdString();
    EXPECT_EQ(install.read("wagemain.exe"), host);
    EXPECT_FALSE(QFileInfo::exists(install.file("Data/f43.bin")));
    EXPECT_TRUE(leftovers(install).isEmpty()) << leftovers(install).join(',').toStdString();
}
