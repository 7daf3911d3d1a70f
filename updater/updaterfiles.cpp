/*
 * Shared helpers of the updater: files of the program directory, a log line that never throws, the
 * Usertem.ini marker of an update not yet fully installed, and cleanup after an updater that ended
 * early. The marker holds the new version from before the packages are fetched until all are
 * stored. RemoveLeftovers first puts back files moved aside into .wage-replaced-* folders, then
 * deletes the staging folders and the download folders of updaters that no longer run, recognised
 * by the pid that DownloadFolderTemplate puts in their names.
 */
#include "updaterfiles.h"

#include "core/appdir.h"
#include "core/errlog.h"
#include "core/inifile.h"
#include "core/strutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/types.h>

namespace updater {
namespace {

const QString kIni = QStringLiteral("USERTEM.INI");
const QString kSection = QStringLiteral("update");
const QString kKey = QStringLiteral("Unfinished");

} // namespace

bool programFileExists(const QString &name)
{
    return QFileInfo::exists(wage::programFile(name));
}

void logLine(const QString &message)
{
    try {
        wage::WriteTimedLog(message);
    } catch (...) {
    }
}

QString unfinishedUpdate()
{
    return TrimText(inistring(kSection, kKey, QString(), kIni, QStringLiteral("read")));
}

void markUpdateUnfinished(const QString &version)
{
    // An empty version is written as "?", since an empty value reads back as no pending update.
    inistring(kSection, kKey, version.isEmpty() ? QStringLiteral("?") : version, kIni, QStringLiteral("write"));
}

void clearUnfinishedUpdate()
{
    // Without a marker the file is not written at all.
    if (unfinishedUpdate().isEmpty())
        return;
    try {
        inistring(kSection, kKey, QString(), kIni, QStringLiteral("delete"));
    } catch (const std::exception &) {
        // Left behind, the key only makes the next run check the update once more.
        logLine(QStringLiteral("无法从 Usertem.ini 删除未完成升级的标记"));
    }
}

QString DownloadFolderTemplate()
{
    // The pid in the name lets RemoveLeftovers tell a running updater's folder from an abandoned
    // one.
    return QDir::tempPath() + QStringLiteral("/wage-update-%1-XXXXXX").arg(QCoreApplication::applicationPid());
}

namespace {

bool processRuns(qint64 pid)
{
    // EPERM from signal 0 means the process exists but belongs to another user, so it still counts
    // as running.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Files kept aside under their relative paths: those whose place is empty go back.
void restoreMovedAside(const QString &keptDir, const QString &programDir)
{
    QDirIterator it(keptDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString kept = it.next();
        const QString target = programDir + QLatin1Char('/') + QDir(keptDir).relativeFilePath(kept);
        const QFileInfo place(target);
        // An occupied target (a file or even a dangling link) keeps the newer file; the kept copy
        // goes when its folder is removed below.
        if (place.exists() || place.isSymLink())
            continue;
        QDir().mkpath(place.path());
        if (std::rename(QFile::encodeName(kept).constData(), QFile::encodeName(target).constData()) == 0)
            logLine(QStringLiteral("上次中断的升级留下的文件已恢复：") + target);
    }
}

} // namespace

void RemoveLeftovers(const QString &programDir)
{
    const QDir dir(programDir);
    // Restoring must come first, because the loop below deletes these same .wage-replaced-*
    // folders.
    const QStringList kept = dir.entryList({QStringLiteral(".wage-replaced-*")}, QDir::Dirs | QDir::Hidden);
    for (const QString &name : kept)
        restoreMovedAside(dir.filePath(name), programDir);
    const QStringList staging = dir.entryList({QStringLiteral(".wage-replaced-*"), QStringLiteral(".wage-unpack-*"),
                                               QStringLiteral(".dbupdate-*")},
                                              QDir::Dirs | QDir::Hidden);
    for (const QString &name : staging)
        QDir(dir.filePath(name)).removeRecursively();

    const QDir temp(QDir::tempPath());
    for (const QString &name : temp.entryList({QStringLiteral("wage-update-*")}, QDir::Dirs | QDir::Hidden)) {
        // "wage-update-<pid>-XXXXXX": the folder of a process that has ended.
        const QStringList parts = name.split(QLatin1Char('-'));
        bool ok = false;
        // Example: "wage-update-4321-a1B2c3" splits into four parts giving pid 4321; any other
        // shape leaves ok false and the folder is kept.
        const qint64 pid = parts.size() == 4 ? parts.at(2).toLongLong(&ok) : 0;
        if (!ok || pid == QCoreApplication::applicationPid() || processRuns(pid))
            continue;
        QDir(temp.filePath(name)).removeRecursively();
    }
}

} // namespace updater
