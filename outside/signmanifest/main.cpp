// signmanifest: the vendor's side of signed updates.
//
//   signmanifest keygen <private key file>      new Ed25519 key (PEM); prints the public key
//   signmanifest pubkey <private key file>      prints the public key (the UpdateKey value)
//   signmanifest sign <manifest> --key <private key file> [--files <folder>]
//       writes the packages' SHA-256 into the manifest and its signature to <manifest>.sig;
//       the packages are looked up under <folder> (default: the manifest's folder) and UpPath.
#include "signmanifest.h"

#include "net/manifest.h"

#include "net/signature.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

int usage()
{
    // A malformed command line exits with 2. A failed operation exits with 1 (see fail), so
    // scripts can tell the two apart.
    std::fprintf(stderr,
                 "usage: signmanifest keygen <private key file>\n"
                 "       signmanifest pubkey <private key file>\n"
                 "       signmanifest sign <manifest> --key <private key file> [--files <folder>]\n");
    return 2;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "signmanifest: %s\n", text.toUtf8().constData());
    return 1;
}

bool readFile(const QString &path, QByteArray *bytes)
{
    QFile f(path);
    // On failure the output buffer is left as it was.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.readAll();
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, after every
    // byte has been written, so a failed write leaves any earlier file whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return false;
    // An empty permission set means the file keeps the permissions it was created with.
    if (permissions != QFile::Permissions())
        QFile::setPermissions(path, permissions);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Every command needs at least one argument after its name, so fewer than two arguments can
    // only be a usage error.
    if (args.size() < 2)
        return usage();
    const QString command = args.at(0);
    if (command == QLatin1String("keygen")) {
        // A private key is never overwritten. The new key is made readable and writable by its
        // owner only, and only the public half goes to stdout.
        if (QFileInfo::exists(args.at(1)))
            return fail(QStringLiteral("%1 已存在，不会覆盖").arg(args.at(1)));
        const wage::Ed25519KeyPair pair = wage::generateEd25519KeyPair();
        if (pair.privatePem.isEmpty() || !writeFile(args.at(1), pair.privatePem, QFile::ReadOwner | QFile::WriteOwner))
            return fail(QStringLiteral("无法写入私钥 %1").arg(args.at(1)));
        std::printf("%s\n", pair.publicKeyBase64.toLatin1().constData());
        return 0;
    }
    if (command == QLatin1String("pubkey")) {
        QByteArray key;
        if (!readFile(args.at(1), &key))
            return fail(QStringLiteral("无法读取 %1").arg(args.at(1)));
        const QString pub = wage::publicKeyOf(key);
        // An empty result means the file holds no Ed25519 private key.
        if (pub.isEmpty())
            return fail(QStringLiteral("%1 不是Ed25519私钥").arg(args.at(1)));
        std::printf("%s\n", pub.toLatin1().constData());
        return 0;
    }
    if (command != QLatin1String("sign"))
        return usage();
    const QString manifestPath = args.at(1);
    QString keyPath;
    QString filesDir = QFileInfo(manifestPath).absolutePath();
    // Options are read in pairs after the manifest. A trailing option without a value is dropped
    // by the loop condition, so "sign m --key" leaves keyPath empty and ends in usage. Any other
    // option also ends in usage.
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--key"))
            keyPath = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--files"))
            filesDir = args.at(i + 1);
        else
            return usage();
    }
    if (keyPath.isEmpty())
        return usage();
    QByteArray manifest, key;
    if (!readFile(manifestPath, &manifest))
        return fail(QStringLiteral("无法读取 %1").arg(manifestPath));
    if (!readFile(keyPath, &key))
        return fail(QStringLiteral("无法读取 %1").arg(keyPath));
    QStringList missing;
    QByteArray signedManifest;
    try {
        // WithPackageHashes collects the names of packages it cannot find in `missing` and does
        // not throw for them. WageError covers its other failures.
        signedManifest = vendor::WithPackageHashes(manifest, filesDir, &missing);
    } catch (const WageError &e) {
        return fail(e.message());
    }
    // A single missing package stops the command before signing, so the command never signs a
    // manifest without that package's hash.
    if (!missing.isEmpty())
        return fail(QStringLiteral("找不到升级包：%1").arg(missing.join(QStringLiteral(", "))));
    QString error;
    // The signature covers exactly the bytes written back below, hash elements included, so a
    // verifier reading the manifest file checks what was signed.
    const QByteArray signature = wage::signEd25519(key, signedManifest, &error);
    if (signature.isEmpty())
        return fail(error);
    // The manifest is replaced first and then its .sig file, whose text ends with a newline.
    if (!writeFile(manifestPath, signedManifest) || !writeFile(wage::SignatureName(manifestPath), signature + "\n"))
        return fail(QStringLiteral("无法写入 %1").arg(manifestPath));
    std::printf("%s: %s\n", manifestPath.toUtf8().constData(), "签名完成");
    return 0;
}
