/*
 * Wraps a libzip archive opened read-only from a file or from bytes in memory, and reads single
 * parts by name into a QByteArray under a size cap. A failed open leaves m_zip null, which isOpen
 * reports, contains answers false to and read answers with Missing.
 */
#include "kit/ziparchive.h"

#include <QFile>

#include <zip.h>

namespace wage {

ZipArchive::ZipArchive(const QString &path)
{
    int err = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
}

ZipArchive::ZipArchive(const QByteArray &bytes) : m_bytes(bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The last flag 0 means libzip does not free the data; m_bytes holds it for the archive's
    // life.
    zip_source_t *src = zip_source_buffer_create(m_bytes.constData(), static_cast<zip_uint64_t>(m_bytes.size()), 0, &error);
    if (src) {
        m_zip = zip_open_from_source(src, ZIP_RDONLY, &error);
        // On failure the source is still ours to free; on success the archive owns it.
        if (!m_zip)
            zip_source_free(src);
    }
    zip_error_fini(&error);
}

ZipArchive::~ZipArchive()
{
    // Opened read-only, so discarding writes nothing.
    if (m_zip)
        zip_discard(m_zip);
}

bool ZipArchive::contains(const QString &name) const
{
    return m_zip && zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
}

ZipPart ZipArchive::read(const QString &name, QByteArray *out, qint64 limit) const
{
    out->clear();
    if (!m_zip)
        return ZipPart::Missing;
    const zip_int64_t index = zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_NOCASE);
    if (index < 0)
        return ZipPart::Missing;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        return ZipPart::Damaged;
    // The recorded size is checked when present, but the loop below also counts what actually
    // unpacks.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(limit))
        return ZipPart::TooLarge;
    zip_file_t *f = zip_fopen_index(m_zip, static_cast<zip_uint64_t>(index), 0);
    if (!f)
        return ZipPart::Damaged;
    // Read in steps rather than trusting the recorded size for one allocation.
    char buffer[64 * 1024];
    ZipPart result = ZipPart::Ok;
    for (;;) {
        const zip_int64_t got = zip_fread(f, buffer, sizeof buffer);
        if (got < 0) {
            result = ZipPart::Damaged;
            break;
        }
        if (got == 0)
            break;
        // A part is TooLarge once its unpacked bytes would pass limit, whatever its recorded size
        // claimed.
        if (out->size() + got > limit) {
            result = ZipPart::TooLarge;
            break;
        }
        out->append(buffer, static_cast<qsizetype>(got));
    }
    zip_fclose(f);
    // Only a complete part is ever returned.
    if (result != ZipPart::Ok)
        out->clear();
    return result;
}

} // namespace wage
