// The OpenDocument reader: input starting with "PK" is a whole archive; anything else is the
// content.xml of a spreadsheet, put into an archive uncompressed, so that changes reach the
// table reader (repeated rows and columns, typed cells, paragraphs).
#include "kit/odsfile.h"
#include "sheetcheck.h"
#include "storedzip.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!bytes.startsWith("PK"))
        bytes = storedZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", bytes}});
    QList<QStringList> rows;
    QString reason;
    const bool ok = wage::readOdsData(bytes, &rows, &reason);
    checkSheetResult(ok, rows, reason);
    return 0;
}
