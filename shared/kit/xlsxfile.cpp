/*
 * Writes a TextTable as a minimal one-sheet xlsx and reads the first worksheet of an xlsx back
 * into rows of text. Writing builds the sheet XML and a deduplicated shared-string table in
 * memory, then packs six parts into a new archive through libzip. Reading goes through ZipArchive:
 * workbookParts finds the first sheet's path and the 1904 date flag, sharedStrings and
 * cellDateKinds parse the optional string and style parts, and readXlsxArchive streams the sheet
 * through SheetXml into a SheetGrid. Along the way it turns shared-string indexes, booleans and
 * date-formatted numbers into text. Every part is read under the SheetLimits::maxBytes cap, and
 * every failed read leaves rows empty with a Chinese reason.
 */
#include "kit/xlsxfile.h"

#include "kit/sheetgrid.h"
#include "kit/sheetvalue.h"
#include "kit/sheetxml.h"
#include "kit/ziparchive.h"

#include <QFile>
#include <QHash>
#include <QVector>
#include <QXmlStreamReader>

#include <zip.h>

namespace wage {
namespace {

// Escapes &, <, > and the double quote for text inside a t element, and drops every other
// character below 0x20 except tab and newline, carriage return included, since XML 1.0 forbids
// most of them; "a<b" followed by a 0x01 byte becomes "a&lt;b".
QString xmlText(const QString &text)
{
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default:
            if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n'))
                out += c;
        }
    }
    return out;
}

// Turns a 0-based column into letters in bijective base 26: each step takes (n-1)%26 as the next
// letter from the right and carries (n-1)/26. Column 0 gives "A", 25 gives "Z", and 27 gives n=28,
// rem 1 "B", then n=1, rem 0 "A", so "AB".
QString columnLetters(int column)
{
    QString s;
    int n = column + 1;
    while (n > 0) {
        const int rem = (n - 1) % 26;
        s.prepend(QChar('A' + rem));
        n = (n - 1) / 26;
    }
    return s;
}

// "BC12" -> column 55 (counted from 1); 0 when the reference carries no letters, -1 when its
// letters lie beyond the last column.
int columnOfRef(const QString &ref)
{
    int col = 0;
    // Reading stops at the first non-letter and lower case counts as upper, so "bc12" takes B (2),
    // then C: 2*26+3 = 55.
    for (QChar c : ref) {
        const ushort u = c.toUpper().unicode();
        if (u < 'A' || u > 'Z')
            break;
        col = col * 26 + (u - 'A' + 1);
        // Checked after each letter, so a long run of letters returns -1 before col can overflow.
        if (col > SheetLimits::maxColumns)
            return -1;
    }
    return col;
}

// Adds one part under name, replacing an entry of the same name. The extra byte keeps the
// allocation non-zero for an empty part, where malloc(0) may return null; the last argument of
// zip_source_buffer hands the copy to libzip to free.
bool addEntry(zip_t *z, const char *name, const QByteArray &bytes)
{
    // libzip reads the buffer when the archive is closed: give it a copy it owns.
    void *copy = malloc(static_cast<size_t>(bytes.size()) + 1);
    if (!copy)
        return false;
    memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
    zip_source_t *src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(bytes.size()), 1);
    if (!src) {
        // No source was made, so the copy is still ours to free.
        free(copy);
        return false;
    }
    if (zip_file_add(z, name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        // The archive did not take the source; freeing it also frees the copy it owns.
        zip_source_free(src);
        return false;
    }
    return true;
}

// Start of most failure reasons; callers append either a full stop or a colon with details.
const QString kNotWorkbook = QStringLiteral("文件不是有效的Excel表格(xlsx)");

QString attribute(QXmlStreamReader &r, const char *name)
{
    return r.attributes().value(QLatin1String(name)).toString();
}

// A relationship's attribute in any namespace prefix (r:id).
QString namespacedAttribute(QXmlStreamReader &r, const char *localName)
{
    // Matches on the local name alone, so r:id, any other prefix, or no prefix all match; the
    // first attribute with that name wins.
    for (const QXmlStreamAttribute &a : r.attributes())
        if (a.name() == QLatin1String(localName))
            return a.value().toString();
    return {};
}

// Result of workbookParts. An empty sheetPath sends the reader to the default sheet path; only a
// non-empty reason makes reading fail.
struct WorkbookParts {
    QString sheetPath;
    // Passed to serialDateText for every date-formatted number of the sheet.
    bool date1904 = false;
    QString reason;     // XML failure of the workbook's own parts
};

// The first sheet named in the workbook, through its relationships, and the date system.
WorkbookParts workbookParts(const ZipArchive &zip)
{
    WorkbookParts parts;
    QByteArray wb, rels;
    // A workbook lacking either part, or with one past the size cap, yields empty parts and no
    // reason, so the caller falls back to xl/worksheets/sheet1.xml.
    if (zip.read(QStringLiteral("xl/workbook.xml"), &wb, SheetLimits::maxBytes) != ZipPart::Ok
        || zip.read(QStringLiteral("xl/_rels/workbook.xml.rels"), &rels, SheetLimits::maxBytes) != ZipPart::Ok)
        return parts;
    QString rid;
    SheetXml x(wb);
    // The scan ends right after the first sheet element, so workbookPr is seen only when it comes
    // before the sheets.
    while (x.next() && rid.isEmpty()) {
        QXmlStreamReader &r = x.reader();
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("sheet")) {
            rid = namespacedAttribute(r, "id");
        } else if (r.name() == QLatin1String("workbookPr")) {
            const QString d = attribute(r, "date1904");
            parts.date1904 = d == QLatin1String("1") || d.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        }
    }
    // Only excessive nesting is reported; other XML errors in these parts leave sheetPath empty
    // and fall through to the default sheet path.
    if (x.tooDeep()) {
        parts.reason = x.reason();
        return parts;
    }
    if (rid.isEmpty())
        return parts;
    SheetXml rx(rels);
    while (rx.next()) {
        QXmlStreamReader &r = rx.reader();
        if (r.isStartElement() && r.name() == QLatin1String("Relationship") && attribute(r, "Id") == rid) {
            // Targets are relative to xl/ unless rooted: "worksheets/sheet1.xml" becomes
            // "xl/worksheets/sheet1.xml", "/xl/worksheets/sheet2.xml" becomes
            // "xl/worksheets/sheet2.xml".
            QString target = attribute(r, "Target");
            if (target.startsWith(QLatin1Char('/')))
                parts.sheetPath = target.mid(1);
            else
                parts.sheetPath = QStringLiteral("xl/") + target;
            break;
        }
    }
    if (rx.tooDeep())
        parts.reason = rx.reason();
    return parts;
}

// Shared strings in order; false (with the reason) past the depth or the count of cells.
bool sharedStrings(const QByteArray &xml, QStringList *list, QString *reason)
{
    SheetXml x(xml);
    QString current;
    bool inSi = false;
    while (x.next()) {
        QXmlStreamReader &r = x.reader();
        if (r.isStartElement()) {
            // Every t inside an si is appended, so rich-text runs (r elements, each with its own
            // t) join into one string; rPh is skipped whole, so its phonetic t never joins.
            if (r.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (r.name() == QLatin1String("rPh")) {
                x.skipElement();        // phonetic guide, not part of the text
            } else if (r.name() == QLatin1String("t") && inSi) {
                current += x.elementText();
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("si")) {
            // The position in list is the index that cells with t="s" refer to, so one entry is
            // appended per si, in document order, even when it is empty.
            if (list->size() >= SheetLimits::maxCells) {
                *reason = QStringLiteral("共享字符串超过%1个").arg(SheetLimits::maxCells);
                return false;
            }
            *list << current;
            inSi = false;
        }
    }
    if (x.failed()) {
        *reason = x.reason();
        return false;
    }
    return true;
}

// Per cell format (the s attribute of a cell): whether its number is a date or time.
bool cellDateKinds(const QByteArray &xml, QVector<DateKind> *kinds, QString *reason)
{
    SheetXml x(xml);
    // Custom formats by id, as met so far; each xf refers to one through numFmtId.
    QHash<int, DateKind> custom;
    // xf elements also appear outside cellXfs, in cellStyleXfs; only those inside cellXfs count,
    // since the cell's s attribute is an index into this list.
    bool inCellXfs = false;
    while (x.next()) {
        QXmlStreamReader &r = x.reader();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("numFmt")) {
                bool ok = false;
                const int id = attribute(r, "numFmtId").toInt(&ok);
                if (ok)
                    custom.insert(id, dateKindOfFormatCode(attribute(r, "formatCode")));
            } else if (r.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && r.name() == QLatin1String("xf")) {
                if (kinds->size() >= SheetLimits::maxCells) {
                    *reason = QStringLiteral("单元格格式超过%1个").arg(SheetLimits::maxCells);
                    return false;
                }
                // A missing or unparsable numFmtId reads as 0. A custom format with the same id
                // takes precedence over the built-in one.
                const int id = attribute(r, "numFmtId").toInt();
                *kinds << (custom.contains(id) ? custom.value(id) : dateKindOfBuiltinFormat(id));
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (x.failed()) {
        *reason = x.reason();
        return false;
    }
    return true;
}

} // namespace

// Writes the headers as row 1 and each table row beneath into a new one-sheet workbook at path,
// replacing any file there; false when the archive cannot be created or written.
bool writeXlsx(const TextTable &table, const QString &path)
{
    QStringList strings;
    QHash<QString, int> stringIndex;
    // Returns the shared-string index of s, adding it on first use, so each distinct text is
    // stored once: headers "a", "b" and then a cell "a" give indexes 0, 1, 0.
    auto sst = [&](const QString &s) {
        auto it = stringIndex.constFind(s);
        if (it != stringIndex.constEnd())
            return *it;
        const int i = strings.size();
        strings << s;
        stringIndex.insert(s, i);
        return i;
    };

    QString sheet;
    sheet += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
    auto writeRow = [&](int rowNo, const QStringList &cells, bool header) {
        sheet += QStringLiteral("<row r=\"%1\">").arg(rowNo);
        // The header count sets the width: cells beyond it are dropped, missing ones count as
        // empty.
        for (int c = 0; c < table.headers.size(); ++c) {
            const QString v = c < cells.size() ? cells.at(c) : QString();
            // Empty cells get no c element at all.
            if (v.isEmpty())
                continue;
            // Column 1 of sheet row 3 gives the reference "B3".
            const QString ref = columnLetters(c) + QString::number(rowNo);
            bool ok = false;
            v.trimmed().toDouble(&ok);
            // Only data cells of numeric columns that parse as numbers become number cells,
            // written trimmed; headers and any other text, such as "n/a" in a numeric column,
            // become shared strings kept untrimmed.
            if (!header && table.isNumeric(c) && ok)
                sheet += QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(ref, v.trimmed());
            else
                sheet += QStringLiteral("<c r=\"%1\" t=\"s\"><v>%2</v></c>").arg(ref).arg(sst(v));
        }
        sheet += QLatin1String("</row>");
    };
    writeRow(1, table.headers, true);
    for (int r = 0; r < table.rows.size(); ++r)
        writeRow(r + 2, table.rows.at(r), false);
    sheet += QLatin1String("</sheetData></worksheet>");

    QString sstXml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                    "count=\"%1\" uniqueCount=\"%1\">").arg(strings.size());
    for (const QString &s : strings)
        sstXml += QLatin1String("<si><t xml:space=\"preserve\">") + xmlText(s) + QLatin1String("</t></si>");
    sstXml += QLatin1String("</sst>");

    // The four fixed parts of a minimal package: content types, the root relationship to the
    // workbook, a workbook with the single sheet Sheet1, and its relationships to the sheet and
    // the shared strings.
    const QByteArray contentTypes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "</Types>";
    const QByteArray rootRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    const QByteArray workbook =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray workbookRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
        "</Relationships>";

    QFile::remove(path);
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    // The chain stops at the first part that cannot be added.
    const bool ok = addEntry(z, "[Content_Types].xml", contentTypes) && addEntry(z, "_rels/.rels", rootRels)
        && addEntry(z, "xl/workbook.xml", workbook) && addEntry(z, "xl/_rels/workbook.xml.rels", workbookRels)
        && addEntry(z, "xl/worksheets/sheet1.xml", sheet.toUtf8())
        && addEntry(z, "xl/sharedStrings.xml", sstXml.toUtf8());
    if (!ok) {
        // zip_discard closes without writing, so nothing of the half-built archive is written.
        zip_discard(z);
        return false;
    }
    // libzip writes the archive only at this point; a write failure shows up as a non-zero return.
    return zip_close(z) == 0;
}

namespace {

// Shared by readXlsx and readXlsxData. rows is cleared first, so every false return leaves it
// empty; reason is set only on failure.
bool readXlsxArchive(const ZipArchive &zip, QList<QStringList> *rows, QString *reason)
{
    rows->clear();
    if (!zip.isOpen()) {
        *reason = kNotWorkbook + QStringLiteral("。");
        return false;
    }
    const WorkbookParts parts = workbookParts(zip);
    if (!parts.reason.isEmpty()) {
        *reason = kNotWorkbook + QStringLiteral("：") + parts.reason + QStringLiteral("。");
        return false;
    }
    QByteArray sheetXml;
    // With no sheet path from the workbook, or a path naming no part, the reader tries
    // xl/worksheets/sheet1.xml; a named part that is too large or damaged is not retried.
    ZipPart sheet = parts.sheetPath.isEmpty() ? ZipPart::Missing
                                              : zip.read(parts.sheetPath, &sheetXml, SheetLimits::maxBytes);
    if (sheet == ZipPart::Missing)
        sheet = zip.read(QStringLiteral("xl/worksheets/sheet1.xml"), &sheetXml, SheetLimits::maxBytes);
    QByteArray sstXml, stylesXml;
    ZipPart sst = ZipPart::Missing, styles = ZipPart::Missing;
    // The string and style parts are optional and read only once the sheet was found; Missing for
    // either is accepted below.
    if (sheet == ZipPart::Ok) {
        sst = zip.read(QStringLiteral("xl/sharedStrings.xml"), &sstXml, SheetLimits::maxBytes);
        styles = zip.read(QStringLiteral("xl/styles.xml"), &stylesXml, SheetLimits::maxBytes);
    }
    if (sheet == ZipPart::Missing) {
        *reason = kNotWorkbook + QStringLiteral("，找不到工作表。");
        return false;
    }
    // A size failure of any of the three parts is reported before damage to another.
    if (sheet == ZipPart::TooLarge || sst == ZipPart::TooLarge || styles == ZipPart::TooLarge) {
        *reason = kNotWorkbook + QStringLiteral("：工作表解压后超过%1MB。").arg(SheetLimits::maxBytes / (1024 * 1024));
        return false;
    }
    if (sheet == ZipPart::Damaged || sst == ZipPart::Damaged || styles == ZipPart::Damaged) {
        *reason = QStringLiteral("Excel表格内容已损坏或设有密码，无法读取。");
        return false;
    }
    QStringList strings;
    QVector<DateKind> kinds;
    QString partReason;
    if ((sst == ZipPart::Ok && !sharedStrings(sstXml, &strings, &partReason))
        || (styles == ZipPart::Ok && !cellDateKinds(stylesXml, &kinds, &partReason))) {
        *reason = kNotWorkbook + QStringLiteral("：") + partReason + QStringLiteral("。");
        return false;
    }
    // The raw XML is released once strings and kinds hold the parsed form, before the sheet itself
    // is parsed.
    sstXml.clear();
    stylesXml.clear();

    // A false return from ensureRows or setCell ends the loop through inRange and is reported as
    // passing the worksheet's bounds.
    SheetGrid grid(rows);
    SheetXml x(sheetXml);
    QXmlStreamReader &r = x.reader();
    int rowNo = 0;
    bool inRange = true;
    while (inRange && x.next()) {
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("row")) {
            const QString rAttr = attribute(r, "r");
            bool ok = true;
            // A row without r takes the number after the previous row (1 for the first); an r that
            // is not a number ends reading as out of range.
            rowNo = rAttr.isEmpty() ? rowNo + 1 : rAttr.toInt(&ok);
            inRange = ok && grid.ensureRows(rowNo) && rowNo >= 1;
        } else if (r.name() == QLatin1String("c") && rowNo > 0) {
            const QString ref = attribute(r, "r");
            const QString type = attribute(r, "t");
            const QString style = attribute(r, "s");
            int col = columnOfRef(ref);
            // A cell whose reference has no letters goes right after the last cell of its row: a
            // row holding 3 cells so far puts it in column 4.
            if (col == 0)
                col = static_cast<int>(rows->at(rowNo - 1).size()) + 1;
            QString value;
            // The cell's children: <v>, or <is> with <t> runs; a formula's text is left aside.
            const int level = x.depth();
            while (x.next()) {
                if (r.isEndElement() && x.depth() < level)
                    break;
                if (!r.isStartElement())
                    continue;
                // v replaces the value; t runs append, so an inline string's runs join.
                if (r.name() == QLatin1String("v"))
                    value = x.elementText();
                else if (r.name() == QLatin1String("t"))
                    value += x.elementText();
                else if (r.name() == QLatin1String("f") || r.name() == QLatin1String("rPh"))
                    x.skipElement();
            }
            // For t="s" the value is an index into the shared strings; an unparsable or
            // out-of-range index gives an empty cell rather than a failure.
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int i = value.toInt(&ok);
                value = ok && i >= 0 && i < strings.size() ? strings.at(i) : QString();
            } else if (type == QLatin1String("b")) {
                // Only "1" is TRUE; anything else, an empty value included, is FALSE.
                value = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (type == QLatin1String("d")) {
                value = isoDateText(value);
            } else if ((type.isEmpty() || type == QLatin1String("n")) && !style.isEmpty()) {
                bool okStyle = false, okNumber = false;
                const int xf = style.toInt(&okStyle);
                const double serial = value.toDouble(&okNumber);
                if (okStyle && okNumber && xf >= 0 && xf < kinds.size() && kinds.at(xf) != DateKind::None)
                    value = serialDateText(serial, kinds.at(xf), parts.date1904);
            }
            inRange = grid.setCell(rowNo, col, value);
        }
    }
    // Each failure once the grid is filled clears rows, so a caller never keeps a partial sheet.
    if (!inRange) {
        rows->clear();
        *reason = kNotWorkbook + QStringLiteral("：行号、列号或单元格数超出了工作表的范围。");
        return false;
    }
    // Excess nesting is checked before other reader errors so it gets its own reason; any other
    // XML error counts as damage.
    if (x.tooDeep()) {
        rows->clear();
        *reason = kNotWorkbook + QStringLiteral("：") + x.reason() + QStringLiteral("。");
        return false;
    }
    if (r.hasError()) {
        rows->clear();
        *reason = QStringLiteral("Excel表格内容已损坏，无法读取。");
        return false;
    }
    return true;
}

} // namespace

// The archive lives only for this call.
bool readXlsx(const QString &path, QList<QStringList> *rows, QString *reason)
{
    return readXlsxArchive(ZipArchive(path), rows, reason);
}

bool readXlsxData(const QByteArray &bytes, QList<QStringList> *rows, QString *reason)
{
    // The archive keeps its own copy of bytes for as long as it reads from them.
    return readXlsxArchive(ZipArchive(bytes), rows, reason);
}

} // namespace wage
