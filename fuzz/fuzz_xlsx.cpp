// The xlsx reader: input starting with "PK" is a whole archive; anything else is split at NUL
// bytes into the first sheet, the shared strings, the styles and the workbook, which are put
// into an archive uncompressed, so that changes reach the XML readers.
#include "kit/xlsxfile.h"
#include "sheetcheck.h"
#include "storedzip.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!bytes.startsWith("PK")) {
        const QList<QByteArray> parts = bytes.split('\0');
        QList<QPair<QByteArray, QByteArray>> archive{
            {"xl/worksheets/sheet1.xml", parts.value(0)}, {"xl/sharedStrings.xml", parts.value(1)},
            {"xl/styles.xml", parts.value(2)}};
        if (parts.size() > 3)
            archive.append({"xl/workbook.xml", parts.value(3)});
        bytes = storedZip(archive);
    }
    QList<QStringList> rows;
    QString reason;
    const bool ok = wage::readXlsxData(bytes, &rows, &reason);
    checkSheetResult(ok, rows, reason);
    return 0;
}
