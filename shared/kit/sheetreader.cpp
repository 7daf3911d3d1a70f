/*
 * Reads a spreadsheet file into rows of text, choosing the reader by the file's content. Zip
 * archives go to the ODS or XLSX reader and the other binary signature goes to readXls. Text
 * starting as XML goes to readSpreadsheetMl here, and csv or txt files go to parseSeparatedText
 * with a delimiter guessed from the first line. Every failure sets a reason.
 */
#include "kit/sheetreader.h"

#include "core/textcodec.h"
#include "kit/odsfile.h"
#include "kit/sheetgrid.h"
#include "kit/sheetvalue.h"
#include "kit/sheetxml.h"
#include "kit/xlsfile.h"
#include "kit/xlsxfile.h"
#include "kit/ziparchive.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace wage {

// A quote opens quoting only at the start of a field, and inside quotes "" is one quote:
// a,"b,""c""" gives a and b,"c. Later quotes are kept as text.
QList<QStringList> parseSeparatedText(const QString &text, QChar delimiter, bool *withinLimits)
{
    QList<QStringList> rows;
    qint64 cells = 0;
    if (withinLimits)
        *withinLimits = true;
    // Past the bounds of a worksheet the rows are dropped and the text is reported as too large.
    auto tooLarge = [&] {
        if (withinLimits)
            *withinLimits = false;
        rows.clear();
        return rows;
    };
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == delimiter) {
            row << field;
            field.clear();
            fieldStarted = false;
            // Each field ended by a delimiter or a line break counts as one cell toward the total
            // limit.
            if (row.size() > SheetLimits::maxColumns || ++cells > SheetLimits::maxCells)
                return tooLarge();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CRLF counts as one break; a lone CR or LF also ends the row.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            row << field;
            rows << row;
            row.clear();
            field.clear();
            fieldStarted = false;
            if (rows.size() > SheetLimits::maxRows || ++cells > SheetLimits::maxCells)
                return tooLarge();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // A last line without a line break is kept; text that ends in a line break adds no empty row.
    if (fieldStarted || !field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

// Reads only the first Worksheet. A Row advances the row number or jumps to its ss:Index, a Cell
// sets the column from its ss:Index, a Data writes its text at that row and column, and the end of
// a Cell moves to the next column.
bool readSpreadsheetMl(const QByteArray &xml, QList<QStringList> *rows, QString *reason)
{
    SheetGrid grid(rows);
    SheetXml x(xml);
    QXmlStreamReader &r = x.reader();
    bool inFirstSheet = false;
    bool sheetDone = false;
    bool sawWorkbook = false;
    bool inRange = true;
    int rowNo = 0;   // counted from 1, like ss:Index
    int col = 0;     // the next cell's column, counted from 1
    // Indexes are read as numbers; one that is missing, not a number or out of range fails.
    auto index = [&](int *target) {
        // Looked up by the qualified name, so only the "ss" prefix is recognised.
        const QString idx = r.attributes().value(QLatin1String("ss:Index")).toString();
        if (idx.isEmpty())
            return true;
        bool ok = false;
        const int n = idx.toInt(&ok);
        if (!ok || n < 1)
            return false;
        *target = n;
        return true;
    };
    while (inRange && !sheetDone && x.next()) {
        if (r.isStartElement()) {
            const auto name = r.name();
            if (name == QLatin1String("Workbook")) {
                sawWorkbook = true;
            } else if (name == QLatin1String("Worksheet")) {
                inFirstSheet = true;
            } else if (inFirstSheet && name == QLatin1String("Row")) {
                ++rowNo;
                // Rows 1 and 2 and then Row ss:Index="10" give 10; the next Row without an index
                // is 11.
                inRange = index(&rowNo) && grid.ensureRows(rowNo);
                col = 1;
            } else if (inFirstSheet && name == QLatin1String("Cell") && rowNo > 0) {
                inRange = index(&col) && col <= SheetLimits::maxColumns;
            } else if (inFirstSheet && name == QLatin1String("Data") && rowNo > 0) {
                const bool dateTime = r.attributes().value(QLatin1String("ss:Type")) == QLatin1String("DateTime");
                QString v = x.elementText();
                if (dateTime)
                    v = isoDateText(v);
                // qMax keeps the column at least 1 even if a Data appears before any Cell.
                inRange = grid.setCell(rowNo, qMax(col, 1), v);
            }
        } else if (r.isEndElement()) {
            const auto name = r.name();
            if (inFirstSheet && name == QLatin1String("Cell")) {
                ++col;
            } else if (name == QLatin1String("Worksheet")) {
                sheetDone = true;
            }
        }
    }
    // Every failure clears the rows, so a caller never gets a partial sheet.
    if (!inRange) {
        rows->clear();
        *reason = QStringLiteral("文件不是有效的Excel表格：行号、列号或单元格数超出了工作表的范围。");
        return false;
    }
    if (x.tooDeep()) {
        rows->clear();
        *reason = QStringLiteral("文件不是有效的Excel表格：") + x.reason() + QStringLiteral("。");
        return false;
    }
    if (!sawWorkbook || (r.hasError() && !sheetDone)) {
        rows->clear();
        *reason = QStringLiteral("文件不是有效的Excel表格。");
        return false;
    }
    return true;
}

bool readSheetFile(const QString &path, QList<QStringList> *rows, QString *reason)
{
    rows->clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("无法打开文件：") + path;
        return false;
    }
    // The size is checked before anything is read into memory.
    if (f.size() > SheetLimits::maxBytes) {
        *reason = QStringLiteral("文件不是有效的表格文件：文件超过%1MB。").arg(SheetLimits::maxBytes / (1024 * 1024));
        return false;
    }
    // peek leaves the file position alone, so readAll below still reads from the start.
    const QByteArray head = f.peek(512);
    if (head.startsWith("PK\x03\x04")) {
        f.close();
        const ZipArchive zip(path);
        // OpenDocument files name their kind in a first part "mimetype"; workbooks have none.
        if (zip.contains(QStringLiteral("mimetype"))
            || (zip.contains(QStringLiteral("content.xml")) && !zip.contains(QStringLiteral("xl/workbook.xml"))))
            return readOds(path, rows, reason);
        return readXlsx(path, rows, reason);
    }
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        f.close();
        return readXls(path, rows, reason);
    }
    const QByteArray bytes = f.readAll();
    // Only the first 512 bytes are decoded to test for XML.
    const QString start = decodeLocalText(bytes.left(512)).trimmed();
    if (start.startsWith(QLatin1String("<?xml")) || start.startsWith(QLatin1String("<Workbook")))
        return readSpreadsheetMl(bytes, rows, reason);

    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("csv") && suffix != QLatin1String("txt")) {
        *reason = QStringLiteral("文件不是有效的表格文件，请选择xlsx、xls、ods或csv文件。");
        return false;
    }
    // NUL bytes mean binary data, which is refused rather than read as text.
    if (bytes.contains('\0')) {
        *reason = QStringLiteral("文件不是有效的文本表格(csv)。");
        return false;
    }
    const QString text = decodeLocalText(bytes);
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    // More tabs than commas in the first line chooses tab: "a\tb\tc,d" has two tabs and one comma;
    // a tie chooses comma.
    const QChar delimiter = firstLine.count(QLatin1Char('\t')) > firstLine.count(QLatin1Char(','))
        ? QLatin1Char('\t') : QLatin1Char(',');
    bool withinLimits = true;
    *rows = parseSeparatedText(text, delimiter, &withinLimits);
    if (!withinLimits) {
        *reason = QStringLiteral("文件不是有效的文本表格(csv)：行数、列数或单元格数超出了工作表的范围。");
        return false;
    }
    return true;
}

} // namespace wage
