// The two readers of .xls files on arbitrary bytes: binary workbooks (compound files read by
// FreeXL, which takes a file name: the input is handed over in a memory file) and, for input
// that starts with '<', the XML spreadsheets the grids export.
#include "kit/sheetreader.h"
#include "kit/xlsfile.h"
#include "sheetcheck.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QStringList> rows;
    QString reason;
    bool ok = false;
    if (size > 0 && data[0] == '<') {
        ok = wage::readSpreadsheetMl(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &rows, &reason);
    } else {
        static const int fd = memfd_create("fuzz_xls", 0);
        if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
            std::abort();
        ok = wage::readXls(QStringLiteral("/proc/self/fd/%1").arg(fd), &rows, &reason);
    }
    checkSheetResult(ok, rows, reason);
    return 0;
}
