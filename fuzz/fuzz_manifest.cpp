// The vendor's update manifest: any bytes are decoded by their declared encoding and read for
// a key, or refused with WageError; nothing else.
#include "net/manifest.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)wage::DecodeXmlDocument(document);
    for (const char *key : {"Version", "UpFile1", "UpFile1SHA256", "UpdateFileNum"}) {
        try {
            (void)wage::ManifestValueOf(document, QString::fromLatin1(key));
        } catch (const WageError &) {
            return 0;
        }
    }
    return 0;
}
