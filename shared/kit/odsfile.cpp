/*
 * Reads the first table of an OpenDocument spreadsheet as rows of text. readOdsArchive checks the
 * archive, its mimetype and manifest, unpacks content.xml within the size limit and passes it to
 * ContentReader. In ContentReader, read finds the first table:table and hands each row to readRow,
 * which hands each cell to readCell; readCell takes a typed value or gathers paragraph text
 * through paragraphText, and addText enforces the per-cell and total text limits. Empty cells and
 * rows are only counted as pending and are written before later content, so trailing repeats never
 * reach the grid. The first reason recorded by fail is the one reported.
 */
#include "kit/odsfile.h"

#include "kit/sheetgrid.h"
#include "kit/sheetvalue.h"
#include "kit/sheetxml.h"
#include "kit/ziparchive.h"

namespace wage {
namespace {

const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kNotSheet = QStringLiteral("文件不是有效的OpenDocument表格(ods)");
// A cell holds at most this many characters, as in the spreadsheet programs.
constexpr int kMaxCellText = 32767;

// Compares the local name and namespace URI, so whatever prefix the writer chose does not matter.
bool is(const QXmlStreamReader &r, const QString &ns, const char *name)
{
    return r.name() == QLatin1String(name) && r.namespaceUri() == ns;
}

QString attr(const QXmlStreamReader &r, const QString &ns, const char *name)
{
    return r.attributes().value(ns, QLatin1String(name)).toString();
}

// A repeat count: 1 when absent; -1 when it is no positive number.
qint64 repeatCount(const QXmlStreamReader &r, const char *name)
{
    const QString v = attr(r, kTable, name);
    if (v.isEmpty())
        return 1;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // "0", "-3" or "abc" give -1, which callers turn into a failure.
    return ok && n >= 1 ? n : -1;
}

// Holds the XML reader, the output grid and the counters for one parse of one content.xml.
class ContentReader {
public:
    ContentReader(const QByteArray &xml, QList<QStringList> *rows) : m_xml(xml), m_grid(rows) {}

    bool read(QString *why);

private:
    bool readRow(qint64 repeat);
    bool readCell(QStringList *cells, qint64 *pendingEmpty);
    // The text of a paragraph (text:p, text:h) or span, with spaces, tabs and line breaks.
    bool paragraphText(QString *out);
    bool addText(QString *out, const QString &text);
    // Keeps only the first reason, so an inner, precise message is not replaced by a later one; it
    // returns false so callers can return it directly.
    bool fail(const QString &why)
    {
        if (m_why.isEmpty())
            m_why = why;
        return false;
    }

    SheetXml m_xml;
    SheetGrid m_grid;
    int m_rowsWritten = 0;          // rows given to the grid
    qint64 m_pendingRows = 0;       // empty rows not yet given (only written when content follows)
    // Running count of characters over all cells, checked against SheetLimits::maxBytes.
    qint64 m_textTotal = 0;
    QString m_why;
};

bool ContentReader::addText(QString *out, const QString &text)
{
    // Checked before appending, so a cell of 32760 characters plus 10 more fails without growing.
    if (out->size() + text.size() > kMaxCellText)
        return fail(QStringLiteral("单元格的文字超过%1个字符").arg(kMaxCellText));
    m_textTotal += text.size();
    if (m_textTotal > SheetLimits::maxBytes)
        return fail(QStringLiteral("表格的文字超过%1MB").arg(SheetLimits::maxBytes / (1024 * 1024)));
    *out += text;
    return true;
}

// Reads until an end element takes the depth below the entry depth and returns true there; if the
// stream ends first, because of an error or truncation, it returns false.
bool ContentReader::paragraphText(QString *out)
{
    QXmlStreamReader &r = m_xml.reader();
    const int level = m_xml.depth();
    while (m_xml.next()) {
        if (r.isEndElement() && m_xml.depth() < level)
            return true;
        if (r.isCharacters()) {
            if (!addText(out, r.text().toString()))
                return false;
        } else if (r.isStartElement()) {
            if (is(r, kText, "s")) {
                const QString c = attr(r, kText, "c");
                bool ok = false;
                // A missing count means one space and "3" means three; text or a negative count
                // fails.
                const qint64 n = c.isEmpty() ? 1 : c.toLongLong(&ok);
                if (!c.isEmpty() && (!ok || n < 0))
                    return fail(QStringLiteral("空格数“%1”不是有效的数字").arg(c.left(20)));
                // Checked before the string is built, so a huge count never allocates and the int
                // cast cannot overflow.
                if (n > kMaxCellText)
                    return fail(QStringLiteral("单元格的文字超过%1个字符").arg(kMaxCellText));
                if (!addText(out, QString(static_cast<int>(n), QLatin1Char(' '))))
                    return false;
                m_xml.skipElement();
            } else if (is(r, kText, "tab")) {
                if (!addText(out, QStringLiteral("\t")))
                    return false;
                m_xml.skipElement();
            } else if (is(r, kText, "line-break")) {
                if (!addText(out, QStringLiteral("\n")))
                    return false;
                m_xml.skipElement();
            } else if (r.namespaceUri() == kText
                       && (r.name() == QLatin1String("span") || r.name() == QLatin1String("a")
                           || r.name() == QLatin1String("ruby-base") || r.name() == QLatin1String("ruby"))) {
                // Spans, links and ruby are read recursively into the same output, so their text
                // joins the paragraph's.
                if (!paragraphText(out))
                    return false;
            } else {
                m_xml.skipElement();    // notes, annotations, frames, fields' private parts
            }
        }
    }
    return false;
}

// The value type chooses the source. Numeric types use office:value through sheetNumberText,
// keeping the raw text if it does not parse. Dates and times are converted to ISO text. Booleans
// become TRUE or FALSE. Any other type, or none, uses the paragraph text.
bool ContentReader::readCell(QStringList *cells, qint64 *pendingEmpty)
{
    QXmlStreamReader &r = m_xml.reader();
    // The attributes are read while the reader still stands on the cell's start element, before
    // the loop below moves past it.
    const qint64 repeat = repeatCount(r, "number-columns-repeated");
    if (repeat < 0)
        return fail(QStringLiteral("列的重复次数不是有效的数字"));
    const QString type = attr(r, kOffice, "value-type");
    const QString stringValue = attr(r, kOffice, "string-value");
    QString value;
    bool typed = true;
    if (type == QLatin1String("float") || type == QLatin1String("percentage") || type == QLatin1String("currency")) {
        bool ok = false;
        const QString v = attr(r, kOffice, "value");
        const double d = v.toDouble(&ok);
        value = ok ? sheetNumberText(d) : v;
    } else if (type == QLatin1String("date")) {
        value = isoDateText(attr(r, kOffice, "date-value"));
    } else if (type == QLatin1String("time")) {
        value = isoDurationText(attr(r, kOffice, "time-value"));
    } else if (type == QLatin1String("boolean")) {
        value = attr(r, kOffice, "boolean-value") == QLatin1String("true") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    } else {
        typed = false;
    }
    if (value.size() > kMaxCellText)
        return fail(QStringLiteral("单元格的文字超过%1个字符").arg(kMaxCellText));
    // The shown text of paragraphs; for typed cells only the value counts.
    QString text;
    int paragraphs = 0;
    const int level = m_xml.depth();
    while (m_xml.next()) {
        if (r.isEndElement() && m_xml.depth() < level)
            break;
        if (!r.isStartElement())
            continue;
        // Paragraphs are joined by a newline, so p "a" and p "b" give "a\nb"; typed cells skip
        // their paragraphs.
        if (!typed && r.namespaceUri() == kText && (r.name() == QLatin1String("p") || r.name() == QLatin1String("h"))) {
            if (paragraphs++ > 0 && !addText(&text, QStringLiteral("\n")))
                return false;
            if (!paragraphText(&text))
                return false;
        } else {
            m_xml.skipElement();
        }
    }
    // Stops on an XML failure or on any reason already recorded while reading paragraphs.
    if (m_xml.failed() || !m_why.isEmpty())
        return false;
    if (!typed) {
        value = text;
        // string-value is used only when there are no paragraphs at all; an empty paragraph still
        // gives an empty cell.
        if (value.isEmpty() && paragraphs == 0)
            value = stringValue;
        if (value.size() > kMaxCellText)
            return fail(QStringLiteral("单元格的文字超过%1个字符").arg(kMaxCellText));
    }
    // Empty cells are only counted: "x" followed by 1000 repeated empty cells stores just "x".
    if (value.isEmpty()) {
        *pendingEmpty += repeat;
        return true;
    }
    // The limit counts pending blanks: with 3 cells, 2 pending and repeat 4, the row would reach 9
    // columns.
    const qint64 start = cells->size() + *pendingEmpty;
    if (start + repeat > SheetLimits::maxColumns)
        return fail(QStringLiteral("列数超出了工作表的范围"));
    for (qint64 i = 0; i < *pendingEmpty; ++i)
        cells->append(QString());
    *pendingEmpty = 0;
    for (qint64 i = 0; i < repeat; ++i)
        cells->append(value);
    return true;
}

bool ContentReader::readRow(qint64 repeat)
{
    QXmlStreamReader &r = m_xml.reader();
    QStringList cells;
    qint64 pendingEmpty = 0;
    const int level = m_xml.depth();
    while (m_xml.next()) {
        if (r.isEndElement() && m_xml.depth() < level)
            break;
        if (!r.isStartElement())
            continue;
        if (r.namespaceUri() == kTable
            && (r.name() == QLatin1String("table-cell") || r.name() == QLatin1String("covered-table-cell"))) {
            if (!readCell(&cells, &pendingEmpty))
                return false;
        } else {
            m_xml.skipElement();
        }
    }
    if (m_xml.failed())
        return false;
    // A row with no non-empty cell only adds its repeat count to the pending rows.
    if (cells.isEmpty()) {
        m_pendingRows += repeat;
        return true;
    }
    // Written, pending and repeated rows together must fit; otherwise a large repeat count could
    // pass the sheet's bounds.
    if (m_rowsWritten + m_pendingRows + repeat > SheetLimits::maxRows)
        return fail(QStringLiteral("行数超出了工作表的范围"));
    // Brings the grid to written plus pending rows before appending, so the pending empty rows are
    // placed ahead of this content.
    if (!m_grid.ensureRows(static_cast<int>(m_rowsWritten + m_pendingRows)))
        return fail(QStringLiteral("行数超出了工作表的范围"));
    m_rowsWritten += static_cast<int>(m_pendingRows);
    m_pendingRows = 0;
    // A repeated non-empty row is appended once per repeat, each time checked by the grid.
    for (qint64 i = 0; i < repeat; ++i) {
        if (!m_grid.appendRow(cells))
            return fail(QStringLiteral("单元格数超出了工作表的范围"));
        ++m_rowsWritten;
    }
    return true;
}

bool ContentReader::read(QString *why)
{
    QXmlStreamReader &r = m_xml.reader();
    bool sawDocument = false;
    bool tableDone = false;
    int tableLevel = -1;
    // Before the first table only the document element is noted; the table's depth then marks its
    // end, so later tables are never read.
    while (!tableDone && m_xml.next()) {
        if (r.isStartElement()) {
            if (is(r, kOffice, "document-content") || is(r, kOffice, "document"))
                sawDocument = true;
            if (tableLevel < 0) {
                if (is(r, kTable, "table"))
                    tableLevel = m_xml.depth();
                continue;
            }
            if (is(r, kTable, "table-row")) {
                const qint64 repeat = repeatCount(r, "number-rows-repeated");
                if (repeat < 0) {
                    fail(QStringLiteral("行的重复次数不是有效的数字"));
                    break;
                }
                if (!readRow(repeat))
                    break;
            } else if (is(r, kTable, "table") || is(r, kTable, "table-cell") || is(r, kOffice, "annotation")
                       || is(r, kTable, "shapes")) {
                m_xml.skipElement();    // a table inside the table, or cells outside rows
            }
        } else if (r.isEndElement() && tableLevel >= 0 && m_xml.depth() < tableLevel) {
            tableDone = true;
        }
    }
    // The reader's own reasons come first, then XML depth or parse errors, then a missing document
    // element.
    if (!m_why.isEmpty()) {
        *why = m_why;
        return false;
    }
    // A parse error counts only if the table was not finished.
    if (m_xml.tooDeep() || (r.hasError() && !tableDone)) {
        *why = m_xml.reason();
        return false;
    }
    if (!sawDocument) {
        *why = QStringLiteral("找不到表格内容");
        return false;
    }
    return true;
}

bool readOdsArchive(const ZipArchive &zip, QList<QStringList> *rows, QString *reason)
{
    rows->clear();
    if (!zip.isOpen()) {
        *reason = kNotSheet + QStringLiteral("。");
        return false;
    }
    QByteArray mimetype;
    // The mimetype is checked only when it reads successfully; a missing one falls through to
    // content.xml.
    if (zip.read(QStringLiteral("mimetype"), &mimetype, 1024) == ZipPart::Ok
        && !mimetype.trimmed().startsWith("application/vnd.oasis.opendocument.spreadsheet")) {
        *reason = QStringLiteral("文件是OpenDocument文档，但不是表格(ods)。");
        return false;
    }
    QByteArray manifest;
    // A manifest that mentions encryption-data is refused as password-protected.
    if (zip.read(QStringLiteral("META-INF/manifest.xml"), &manifest, SheetLimits::maxBytes) == ZipPart::Ok
        && manifest.contains("encryption-data")) {
        *reason = QStringLiteral("表格文件设有密码，请在表格程序中取消密码另存后再导入。");
        return false;
    }
    // The manifest's bytes are released before content.xml is unpacked.
    manifest.clear();
    QByteArray content;
    switch (zip.read(QStringLiteral("content.xml"), &content, SheetLimits::maxBytes)) {
    case ZipPart::Ok:
        break;
    case ZipPart::Missing:
        *reason = kNotSheet + QStringLiteral("，找不到表格内容。");
        return false;
    case ZipPart::TooLarge:
        *reason = kNotSheet + QStringLiteral("：表格内容解压后超过%1MB。").arg(SheetLimits::maxBytes / (1024 * 1024));
        return false;
    case ZipPart::Damaged:
        *reason = QStringLiteral("OpenDocument表格内容已损坏，无法读取。");
        return false;
    }
    QString why;
    if (!ContentReader(content, rows).read(&why)) {
        // Partial rows are cleared so a failed read never returns some of the rows.
        rows->clear();
        *reason = kNotSheet + QStringLiteral("：") + why + QStringLiteral("。");
        return false;
    }
    return true;
}

} // namespace

bool readOds(const QString &path, QList<QStringList> *rows, QString *reason)
{
    // Both entry points share readOdsArchive and differ only in how the archive is opened.
    return readOdsArchive(ZipArchive(path), rows, reason);
}

bool readOdsData(const QByteArray &bytes, QList<QStringList> *rows, QString *reason)
{
    return readOdsArchive(ZipArchive(bytes), rows, reason);
}

} // namespace wage
