#pragma once
// A program directory of its own with the built update.exe, a wage database, a host program
// and a vendor server on 127.0.0.1, and unattended runs of the real updater in it.
#include "httpserver.h"
#include "ziptools.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace autorun {

struct Run {
    int status = -1;       // exit status; -1 when the run did not end normally in time
    QString output;        // standard output
};

class Installation {
public:
    // `folder` names the program directory under a fresh temporary folder.
    explicit Installation(const QString &folder = QStringLiteral("程序"));

    QString dir;
    QString root() const { return m_root.path(); }
    QString file(const QString &name) const { return dir + QLatin1Char('/') + name; }
    wagetest::HttpServer server;

    // Usertem.ini (GBK) with the vendor's address; `extra` lines go to [main Position].
    void writeIni(const QString &extra = QString());
    void makeDatabase();
    void placeHost(const QString &version);
    // The manifest Access.xml (GB2312 declared) from `keys`.
    void serveManifest(const QMap<QString, QString> &keys);
    void servePackage(const QString &path, const QList<updatertest::ZipEntry> &entries);

    // update.exe with `arguments`, no display, until it ends (at most `timeoutMs`).
    Run run(const QStringList &arguments = {QStringLiteral("AUTO")}, int timeoutMs = 60000,
            const QProcessEnvironment &extra = {});
    // The same run on a small disk: inside a mount namespace of its own, the folder `mounted`
    // of the program directory (the whole directory when empty) becomes a file system with its
    // present contents and `freeKb` kilobytes to spare; afterwards the folder holds what the
    // run left there, as on the real disk. A full disk without privileges: a user namespace
    // mounts a size-limited tmpfs. `made` is false, with the reason in the output, when the
    // namespace could not be made.
    Run runOnSmallDisk(const QString &mounted, qint64 freeKb, bool *made);
    QString errorLog() const;
    // The names in the program directory, hidden ones included, without "." and "..".
    QStringList entries(const QString &relative = QString()) const;
    QByteArray read(const QString &name) const;
    // The temporary folder (TMPDIR) of the runs, and what the runs left in it.
    QString tempDir() const;
    QStringList tempEntries() const;
    void write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_root;
};

// A manifest that offers 4.40.2.11 in the named packages ("pkg1.zip" ...) under "files".
QMap<QString, QString> manifestOffering(const QStringList &packages, const QStringList &dataPackages = {});
// A copy of the host stand-in carrying `version`.
QByteArray hostWithVersion(const QString &version);

} // namespace autorun
