// The xlsx reader on arbitrary archives: workbook, relationships, shared strings, styles and
// the first sheet, each part bounded.
#include "kit/xlsxfile.h"
#include "sheetcheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QStringList> rows;
    QString reason;
    const bool ok = wage::readXlsxData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &rows, &reason);
    checkSheetResult(ok, rows, reason);
    return 0;
}
