// Reading a large sheet as an import does, beside the best direct means of the same work:
//   xls:  through the reader process xlsread (FreeXL isolated) | FreeXL in this process
//   xlsx: the reader (cells, shared strings, date styles)      | unzip the sheet and tokenise its XML
//   ods:  the reader (repeated rows and columns, typed cells)  | unzip content.xml and tokenise it
// Usage: sheetread_bench <folder with large.xls, large.xlsx, large.ods>
// (tests/kit/fixtures/make_sheets.py --large 50000 <folder> writes them).
#include "kit/sheetreader.h"
#include "kit/ziparchive.h"

#include <QElapsedTimer>
#include <QFile>
#include <QXmlStreamReader>

#include <freexl.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

double bestOf3(const std::function<qint64()> &work, qint64 *count)
{
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        *count = work();
        best = qMin(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

qint64 readerCells(const QString &path)
{
    QList<QStringList> rows;
    QString reason;
    if (!wage::readSheetFile(path, &rows, &reason)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(reason));
        return -1;
    }
    qint64 n = 0;
    for (const QStringList &r : rows)
        for (const QString &c : r)
            n += c.isEmpty() ? 0 : 1;
    return n;
}

qint64 freexlCells(const QString &path)
{
    const void *h = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &h) != FREEXL_OK)
        return -1;
    unsigned int rows = 0;
    unsigned short cols = 0;
    freexl_select_active_worksheet(h, 0);
    freexl_worksheet_dimensions(h, &rows, &cols);
    qint64 n = 0;
    std::string text;
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            freexl_get_cell_value(h, r, c, &v);
            if (v.type == FREEXL_CELL_NULL)
                continue;
            if (v.type == FREEXL_CELL_INT || v.type == FREEXL_CELL_DOUBLE)
                text = std::to_string(v.type == FREEXL_CELL_INT ? double(v.value.int_value) : v.value.double_value);
            else
                text = v.value.text_value;
            ++n;
        }
    freexl_close(h);
    return n;
}

// Cells of the XML part counted by a bare tokeniser: the least any reader of it must do.
qint64 tokenisedCells(const QString &path, const QString &part, const char *cellName)
{
    wage::ZipArchive zip(path);
    QByteArray xml;
    if (zip.read(part, &xml, qint64(1) << 30) != wage::ZipPart::Ok)
        return -1;
    QXmlStreamReader r(xml);
    qint64 n = 0;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String(cellName))
            ++n;
    return n;
}

void line(const char *what, const std::function<qint64()> &reader, const std::function<qint64()> &baseline,
          const char *baselineName)
{
    qint64 a = 0, b = 0;
    const double ms = bestOf3(reader, &a);
    const double base = bestOf3(baseline, &b);
    std::printf("%-5s reader %8.1f ms (%lld cells)   %s %8.1f ms (%lld cells)   ratio %.2f\n", what, ms,
                static_cast<long long>(a), baselineName, base, static_cast<long long>(b), ms / base);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sheetread_bench <folder with large.xls, large.xlsx, large.ods>\n");
        return 2;
    }
    const QString dir = QFile::decodeName(argv[1]);
    line("xls", [&] { return readerCells(dir + "/large.xls"); }, [&] { return freexlCells(dir + "/large.xls"); },
         "FreeXL in-process");
    line("xlsx", [&] { return readerCells(dir + "/large.xlsx"); },
         [&] { return tokenisedCells(dir + "/large.xlsx", "xl/worksheets/sheet1.xml", "c"); }, "unzip+tokenise");
    line("ods", [&] { return readerCells(dir + "/large.ods"); },
         [&] { return tokenisedCells(dir + "/large.ods", "content.xml", "table-cell"); }, "unzip+tokenise");
    return 0;
}
