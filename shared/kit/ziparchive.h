#pragma once
// Reading the parts of a ZIP container (workbooks, OpenDocument files) through libzip, each part
// bounded in its unpacked size: a small archive may claim, or unpack to, gigabytes.
#include <QByteArray>
#include <QString>

struct zip;

namespace wage {

enum class ZipPart { Ok, Missing, TooLarge, Damaged };

class ZipArchive {
public:
    explicit ZipArchive(const QString &path);
    // An archive in memory (the bytes are kept for the archive's life).
    explicit ZipArchive(const QByteArray &bytes);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    bool contains(const QString &name) const;
    // A part's bytes (name compared without regard to case); at most `limit` bytes unpacked.
    ZipPart read(const QString &name, QByteArray *out, qint64 limit) const;

private:
    zip *m_zip = nullptr;
    QByteArray m_bytes;
};

} // namespace wage
