/*
 * Copies a file with POSIX calls, forces the copy to disk, and then checks it against the source
 * by size and by reading both files back block by block. A copy of an SQLite database must also
 * open as a database. BackupFile drives these steps in order and removes the target after any
 * failure. When the source is the database file that the given connection has open, a ReadSnapshot
 * holds a read transaction for the whole copy and comparison. Each helper reports failure through
 * fail(), so a failure returns false with an optional reason text, and Fd closes descriptors on
 * every early return.
 */
#include "backup.h"

#include "core/appdir.h"
#include "core/config.h"
#include "core/syserror.h"
#include "db/connection.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {
namespace {

// Both copying and comparing use this block size of 1 MiB (1 << 20 = 1048576 bytes); a 2.5 MiB
// file takes three full reads plus one that returns 0.
constexpr size_t kBlock = 1 << 20;

// Owns one descriptor, where -1 means none, so that each early return in copyFile and sameBytes
// closes whatever was opened.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads up to `size` bytes, fewer only at the end of the file; -1 with errno on failure.
ssize_t readFull(int fd, char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        // An interrupted read is retried, so a signal arriving during the copy does not turn into
        // a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // A read of 0 means end of file, so the count is short only on the last block, and a
        // return of 0 means nothing was left.
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Loops because write may take fewer bytes than asked; EINTR is retried and any other error
// returns false with errno still set for the caller's message.
bool writeFull(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Stores the text only when the caller passed somewhere to put it, and returns false so that
// `return fail(...)` ends a helper in one step.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The target is created or truncated with mode 0666 (narrowed by the umask) and filled block by
// block until readFull returns 0; every failure returns the system text for errno.
bool copyFile(const QByteArray &from, const QByteArray &to, QString *error)
{
    Fd in, out;
    in.fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0)
        return fail(error, wage::systemErrorText(errno));
    out.fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out.fd < 0)
        return fail(error, wage::systemErrorText(errno));
    std::vector<char> buffer(kBlock);
    for (;;) {
        const ssize_t n = readFull(in.fd, buffer.data(), buffer.size());
        if (n < 0)
            return fail(error, wage::systemErrorText(errno));
        if (n == 0)
            break;
        if (!writeFull(out.fd, buffer.data(), size_t(n)))
            return fail(error, wage::systemErrorText(errno));
    }
    // A full disk or a failing one may only tell when the data goes to it.
    if (::fsync(out.fd) != 0)
        return fail(error, wage::systemErrorText(errno));
    // The descriptor is detached before closing so that Fd does not close it a second time, and so
    // that close's own result can be checked, since close can still report a write error.
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        return fail(error, wage::systemErrorText(errno));
    return true;
}

// Sizes are compared first, so a short copy fails with both byte counts without reading any data.
bool sameBytes(const QByteArray &a, const QByteArray &b, QString *error)
{
    struct stat sa, sb;
    if (::stat(a.constData(), &sa) != 0 || ::stat(b.constData(), &sb) != 0)
        return fail(error, wage::systemErrorText(errno));
    if (sa.st_size != sb.st_size)
        return fail(error, QStringLiteral("备份文件大小不符（%1 字节，原文件 %2 字节）").arg(sb.st_size).arg(sa.st_size));
    Fd fa, fb;
    fa.fd = ::open(a.constData(), O_RDONLY | O_CLOEXEC);
    fb.fd = ::open(b.constData(), O_RDONLY | O_CLOEXEC);
    if (fa.fd < 0 || fb.fd < 0)
        return fail(error, wage::systemErrorText(errno));
    std::vector<char> ba(kBlock), bb(kBlock);
    for (;;) {
        const ssize_t na = readFull(fa.fd, ba.data(), ba.size());
        const ssize_t nb = readFull(fb.fd, bb.data(), bb.size());
        if (na < 0 || nb < 0)
            return fail(error, QStringLiteral("备份文件无法读回：") + wage::systemErrorText(errno));
        // readFull fills each block except at end of file, so equal files give equal counts in
        // every round (a 3 MiB pair gives 1 MiB three times, then 0 and 0); unequal counts mean
        // one file ended early.
        if (na != nb || std::memcmp(ba.data(), bb.data(), size_t(na)) != 0)
            return fail(error, QStringLiteral("备份文件与原文件内容不符"));
        // Both files reached their end together after every block matched.
        if (na == 0)
            return true;
    }
}

// Compares the first 16 bytes with the SQLite file header, so a file that is shorter or unreadable
// counts as not a database whatever its name.
bool isSqliteFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Opens the copy read-only and reads its schema table, which fails if the header or schema pages
// cannot be read. The reason comes from the handle when one was created, else from the result
// code, and it is taken before the handle is closed.
bool opensAsDatabase(const QByteArray &path, QString *error)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        return fail(error, QStringLiteral("备份的数据库无法打开：") + reason);
    return true;
}

// Keeps other connections from committing while it lives; a hot journal of an ended writer is
// rolled back first.
class ReadSnapshot {
public:
    // Any failed condition leaves m_handle null and makes the destructor do nothing. An open
    // transaction is excluded because BEGIN would fail inside it and the later COMMIT would end
    // the caller's own transaction.
    ReadSnapshot(wage::Connection *connection, const QString &file)
    {
        if (!connection || !connection->isOpen() || !connection->isEmbedded() || connection->inTransaction())
            return;
        if (QFileInfo(connection->databasePath()).canonicalFilePath() != QFileInfo(file).canonicalFilePath())
            return;
        m_handle = connection->sqliteHandle();
        // BEGIN alone takes no lock; the select makes SQLite take the read lock now. If either
        // step fails, the transaction is rolled back and the backup goes ahead without a snapshot.
        if (m_handle && sqlite3_exec(m_handle, "BEGIN; select count(*) from sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
            m_handle = nullptr;
        }
    }
    // COMMIT ends the read-only transaction and releases the read lock.
    ~ReadSnapshot()
    {
        if (m_handle)
            sqlite3_exec(m_handle, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *m_handle = nullptr;
};

} // namespace

// Uses the absolute path of the connection's file when the connection is open, embedded and has a
// path; otherwise it uses the default file in the program directory.
QString DatabaseFileOf(const wage::Connection *connection)
{
    if (connection && connection->isOpen() && connection->isEmbedded() && !connection->databasePath().isEmpty())
        return QFileInfo(connection->databasePath()).absoluteFilePath();
    return wage::programFile(QString::fromLatin1(wage::kDefaultAccessFile));
}

bool BackupFile(const QString &source, const QString &target, wage::Connection *connection, QString *error)
{
    if (!QFileInfo::exists(source))
        return fail(error, QStringLiteral("文件不存在"));
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    // The choice between database and plain file follows the source's header bytes, not its name.
    const bool database = isSqliteFile(source);
    {
        // The inner scope ends the snapshot right after the copy and the comparison, before the
        // copy is opened with SQLite.
        ReadSnapshot snapshot(database ? connection : nullptr, source);
        if (!copyFile(from, to, error) || !sameBytes(from, to, error)) {
            ::unlink(to.constData());
            return false;
        }
    }
    // Runs after the snapshot has been released, on the target only.
    if (database && !opensAsDatabase(to, error)) {
        ::unlink(to.constData());
        return false;
    }
    return true;
}

} // namespace updater
