// The OpenDocument reader on arbitrary archives: content.xml with repeated rows and columns,
// typed cells and paragraphs, within the bounds of a worksheet.
#include "kit/odsfile.h"
#include "sheetcheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QStringList> rows;
    QString reason;
    const bool ok = wage::readOdsData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &rows, &reason);
    checkSheetResult(ok, rows, reason);
    return 0;
}
