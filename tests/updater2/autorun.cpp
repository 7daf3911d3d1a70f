#include "autorun.h"

#include "lanfixture.h"

#include "core/textcodec.h"
#include "db/connection.h"
#include "testdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace autorun {

Installation::Installation(const QString &folder)
{
    dir = m_root.path() + QLatin1Char('/') + folder;
    QDir().mkpath(dir);
    QFile::copy(wagetest::builtAppDir() + QStringLiteral("/update.exe"), file(QStringLiteral("update.exe")));
    writeIni();
}

void Installation::writeIni(const QString &extra)
{
    QString text = QStringLiteral("[main Position]\r\nconnectionstr=ACCESS\r\nVersion=4.40\r\n") + extra;
    if (!text.endsWith(QLatin1String("\r\n")))
        text += QLatin1String("\r\n");
    text += QStringLiteral("[vendor]\r\nBaseURL=") + server.url() + QStringLiteral("\r\nCustomerName=测试工厂\r\n");
    write(QStringLiteral("Usertem.ini"), wage::toGbk(text));
}

void Installation::makeDatabase()
{
    wage::Connection c;
    c.openFile(file(QStringLiteral("f_data.mdb")), wage::Dialect::Access);
    c.execute(QStringLiteral("create table tempconfig (key_name nvarchar(50), key_index int, gridwidth nvarchar(255))"));
    c.execute(QStringLiteral("create table f_sqlcase (script_name nvarchar(50), script_type nvarchar(50))"));
    c.execute(QStringLiteral("create table userinfo (user_id int, user_name nvarchar(50))"));
    c.close();
}

void Installation::placeHost(const QString &version)
{
    write(QStringLiteral("wagemain.exe"), hostWithVersion(version));
    QFile::setPermissions(file(QStringLiteral("wagemain.exe")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void Installation::serveManifest(const QMap<QString, QString> &keys)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<update>\r\n");
    for (auto it = keys.begin(); it != keys.end(); ++it)
        xml += QStringLiteral("  <") + it.key() + QLatin1Char('>') + it.value() + QStringLiteral("</") + it.key()
            + QStringLiteral(">\r\n");
    xml += QStringLiteral("</update>\r\n");
    server.add(QStringLiteral("/Access.xml"), wage::toGbk(xml), "text/xml");
}

void Installation::servePackage(const QString &path, const QList<updatertest::ZipEntry> &entries)
{
    QTemporaryDir tmp;
    const QString zip = tmp.filePath(QStringLiteral("p.zip"));
    updatertest::makeZip(zip, entries);
    QFile f(zip);
    if (f.open(QIODevice::ReadOnly))
        server.add(path, f.readAll());
}

Run Installation::run(const QStringList &arguments, int timeoutMs, const QProcessEnvironment &extra)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    // A temporary folder of this installation's own: what a run leaves there is its own.
    QDir().mkpath(tempDir());
    env.insert(QStringLiteral("TMPDIR"), tempDir());
    // The host program started after an update ends by itself.
    env.insert(QStringLiteral("WAGE_HOST_EXIT_AFTER_MS"), QStringLiteral("500"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.start(file(QStringLiteral("update.exe")), arguments);
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.output = QString::fromUtf8(process.readAllStandardOutput());
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

Run Installation::runOnSmallDisk(const QString &mounted, qint64 freeKb, bool *made)
{
    static const char *script = R"(set -e
prog=$1; target=$1${2:+/$2}; free_kb=$3; work=$4; shift 4
seed=$(mktemp -d "$work/seed.XXXXXX"); out=$(mktemp -d "$work/out.XXXXXX")
cp -a "$target/." "$seed/"
mount -t tmpfs -o size=256m tmpfs "$target"
cp -a "$seed/." "$target/"
used=$(df -k --output=used "$target" | tail -n 1)
mount -o remount,size=$((used + free_kb))k "$target"
echo mounted > "$work/made"
status=0
(cd "$prog" && exec "$prog/update.exe" "$@") > "$work/stdout" 2>/dev/null || status=$?
echo "$status" > "$work/status"
cp -a "$target/." "$out/"
umount -l "$target"
find "$target" -mindepth 1 -delete
cp -a "$out/." "$target/"
rm -rf "$seed" "$out"
)";
    QDir().mkpath(tempDir());
    QTemporaryDir work(m_root.path() + QStringLiteral("/disk-XXXXXX"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("TMPDIR"), tempDir());
    env.insert(QStringLiteral("WAGE_HOST_EXIT_AFTER_MS"), QStringLiteral("500"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("--"), QStringLiteral("bash"),
                                              QStringLiteral("-c"), QString::fromLatin1(script), QStringLiteral("bash"), dir,
                                              mounted, QString::number(freeKb), work.path(), QStringLiteral("AUTO")});
    Run run;
    const bool finished = process.waitForFinished(90000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    auto text = [&](const QString &name) {
        QFile f(work.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    *made = text(QStringLiteral("made")).startsWith(QLatin1String("mounted"));
    run.output = text(QStringLiteral("stdout")) + QString::fromUtf8(process.readAllStandardError());
    bool ok = false;
    const int status = text(QStringLiteral("status")).trimmed().toInt(&ok);
    run.status = finished && ok ? status : -1;
    return run;
}

QString Installation::errorLog() const
{
    return wage::decodeLocalText(read(QStringLiteral("Error.Log")));
}

QStringList Installation::entries(const QString &relative) const
{
    return QDir(relative.isEmpty() ? dir : file(relative))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray Installation::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Installation::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = file(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QMap<QString, QString> manifestOffering(const QStringList &packages, const QStringList &dataPackages)
{
    QMap<QString, QString> m{{QStringLiteral("MessStr"), QStringLiteral("更新说明;修正")},
                             {QStringLiteral("Ver"), QStringLiteral("4.40.2.11")},
                             {QStringLiteral("UpdateVer"), QStringLiteral("0.0.0.1")},
                             {QStringLiteral("UpPath"), QStringLiteral("files")},
                             {QStringLiteral("Upcount"), QString::number(packages.size())},
                             {QStringLiteral("UpDataCount"), QString::number(dataPackages.size())},
                             {QStringLiteral("ExpCount"), QStringLiteral("0")}};
    for (int i = 0; i < packages.size(); ++i) {
        const QString n = QString::number(i + 1);
        m[QStringLiteral("UpType") + n] = QStringLiteral("基础");
        m[QStringLiteral("UpName") + n] = QStringLiteral("模块") + n;
        m[QStringLiteral("UpFile") + n] = packages.at(i);
    }
    for (int i = 0; i < dataPackages.size(); ++i)
        m[QStringLiteral("UpDataFile") + QString::number(i + 1)] = dataPackages.at(i);
    return m;
}

QByteArray hostWithVersion(const QString &version)
{
    return lantest::hostProgramWithVersion(version);
}

QString Installation::tempDir() const
{
    return m_root.path() + QStringLiteral("/tmp");
}

QStringList Installation::tempEntries() const
{
    // Qt keeps its runtime folder there when XDG_RUNTIME_DIR is not set: not the updater's.
    QStringList entries = QDir(tempDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.removeIf([](const QString &name) { return name.startsWith(QLatin1String("runtime-")); });
    return entries;
}

} // namespace autorun
