// An archive of uncompressed parts, so that a fuzzer's changes reach the XML of a part instead
// of breaking its compression or checksum.
#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>

#include <zlib.h>

inline QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>> &parts)
{
    // Little-endian writers, as ZIP stores every number: u16 appends the low byte first, u32 the
    // low half first.
    auto u16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](QByteArray &b, quint32 v) { u16(b, quint16(v & 0xFFFF)); u16(b, quint16(v >> 16)); };
    QByteArray out, central;
    for (const auto &p : parts) {
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(p.second.constData()), uInt(p.second.size())));
        // Offset of this local header, recorded for the central directory entry.
        const quint32 offset = quint32(out.size());
        QByteArray header;
        // Local file header: version 20, no flags, method 0 (stored), zero time and date;
        // compressed and plain sizes are equal as nothing is compressed.
        u32(header, 0x04034b50); u16(header, 20); u16(header, 0); u16(header, 0); u16(header, 0); u16(header, 0);
        u32(header, crc); u32(header, quint32(p.second.size())); u32(header, quint32(p.second.size()));
        u16(header, quint16(p.first.size())); u16(header, 0);
        out += header + p.first + p.second;
        // The central entry repeats the header's fields, adds zero comment length, disk and
        // attributes, and ends with the local header's offset.
        u32(central, 0x02014b50); u16(central, 20); u16(central, 20); u16(central, 0); u16(central, 0); u16(central, 0);
        u16(central, 0); u32(central, crc); u32(central, quint32(p.second.size())); u32(central, quint32(p.second.size()));
        u16(central, quint16(p.first.size())); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
        u32(central, 0); u32(central, offset);
        central += p.first;
    }
    const quint32 start = quint32(out.size());
    out += central;
    // End record: both entry counts, the central directory's size and its start offset, no
    // comment.
    u32(out, 0x06054b50); u16(out, 0); u16(out, 0); u16(out, quint16(parts.size())); u16(out, quint16(parts.size()));
    u32(out, quint32(central.size())); u32(out, start); u16(out, 0);
    return out;
}
