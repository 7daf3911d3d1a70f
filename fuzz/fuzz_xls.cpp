// The readers of .xls files on arbitrary bytes:
// - input starting with '<': the XML spreadsheets the grids export;
// - input starting with "WXLS": what the reader process xlsread writes, as the import decodes it
//   (that process reads untrusted files, so its output is untrusted too);
// - anything else: a binary workbook, read as the import does, through the reader process
//   (FreeXL takes a file name: the input is handed over in a memory file). The reader process
//   itself is not instrumented; its faults must come back as refusals.
#include "kit/sheetreader.h"
#include "kit/xlsfile.h"
#include "sheetcheck.h"

#include <QFileInfo>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    // fuzz-build/fuzz/fuzz_xls -> fuzz-build/app/xlsread
    if (!getenv("WAGE_XLSREAD")) {
        const QString reader = QFileInfo(QString::fromLocal8Bit((*argv)[0])).absolutePath() + QStringLiteral("/../app/xlsread");
        setenv("WAGE_XLSREAD", reader.toLocal8Bit().constData(), 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QStringList> rows;
    QString reason;
    bool ok = false;
    if (bytes.startsWith('<')) {
        ok = wage::readSpreadsheetMl(bytes, &rows, &reason);
    } else if (bytes.startsWith("WXLS")) {
        ok = wage::decodeXlsReaderOutput(bytes, &rows, &reason);
    } else {
        static const int fd = memfd_create("fuzz_xls", 0);
        if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
            std::abort();
        ok = wage::readXls(QStringLiteral("/proc/self/fd/%1").arg(fd), &rows, &reason);
    }
    checkSheetResult(ok, rows, reason);
    return 0;
}
