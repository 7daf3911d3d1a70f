#include "processes.h"

#include "core/appdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {
namespace {

// The executable of a process, as the kernel resolved it; empty when it cannot be read (a
// process of another user, a zombie).
QString executableOf(const QString &pidDir)
{
    QString path = QFile::symLinkTarget(pidDir + QStringLiteral("/exe"));
    // A program whose file was replaced by an update still runs from the old one.
    if (path.endsWith(QLatin1String(" (deleted)")))
        path.chop(10);
    return path;
}

// Only the programs of this installation: several installations may run on one machine, and
// ending another one's host would lose what its user has not saved.
bool matches(const QString &exe, const QString &wanted, const QString &installDir)
{
    if (exe.isEmpty() || QFileInfo(exe).absolutePath() != installDir)
        return false;
    return exe.compare(wanted, Qt::CaseInsensitive) == 0
        || QFileInfo(exe).fileName().compare(wanted, Qt::CaseInsensitive) == 0;
}

bool terminate(pid_t pid)
{
    if (::kill(pid, SIGTERM) != 0)
        return false;
    // A program that ignores the request is ended for good after a short grace.
    for (int i = 0; i < 40; ++i) {
        if (::kill(pid, 0) != 0)
            return true;
        QThread::msleep(25);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray s = stat.readAll();
            const int close = s.lastIndexOf(')');
            if (close > 0 && s.size() > close + 2 && s.at(close + 2) == 'Z')
                return true;
        }
    }
    return ::kill(pid, SIGKILL) == 0;
}

} // namespace

int KillTask(const QString &programName, bool kill)
{
    int result = 0;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    // The kernel names executables by their resolved path.
    QString installDir = QFileInfo(wage::programDir()).canonicalFilePath();
    if (installDir.isEmpty())
        installDir = QDir::cleanPath(wage::programDir());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool ok = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&ok));
        if (!ok || pid == self)
            continue;
        const QString dir = QStringLiteral("/proc/") + entry;
        struct stat st;
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != me)
            continue;
        if (!matches(executableOf(dir), programName, installDir))
            continue;
        if (!kill)
            return 1;
        result = terminate(pid) ? 1 : 0;
    }
    return result;
}

bool StartProgram(const QString &fileName, const QStringList &arguments)
{
    const QString path = wage::programFile(fileName);
    return QProcess::startDetached(path, arguments, wage::programDir());
}

namespace {

int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(terminationPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void OnTerminationRequest(QObject *context, const std::function<void()> &handler)
{
    if (terminationPipe[0] < 0 && ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler] {
        char byte;
        while (::read(terminationPipe[0], &byte, 1) > 0) {
        }
        handler();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void EndProcessNow(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(exitCode);
}

} // namespace updater
