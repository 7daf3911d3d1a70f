// The spreadsheet formats clerks bring: binary Excel (.xls), OpenDocument (.ods) and xlsx with
// date cells, each read from a file made by a real writer of the format (fixtures/make_sheets.py)
// and compared cell by cell; imports of them; and crafted files of each format that must be
// refused with a reason and import nothing.
#include "core/prompt.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbroutines.h"
#include "kit/odsfile.h"
#include "kit/sheetreader.h"
#include "kit/sheetvalue.h"
#include "kit/sheetxml.h"
#include "kit/tmyimport.h"
#include "kit/xlsxfile.h"
#include "kitdb.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

using namespace kittest;

namespace {

// WAGE_KIT_FIXTURES_DIR is a string literal from the build, joined with /sheets/ by literal
// concatenation.
QString fixture(const char *name) { return QStringLiteral(WAGE_KIT_FIXTURES_DIR "/sheets/") + QString::fromUtf8(name); }

using Rows = QList<QStringList>;

// Sizes are asserted before indexing, so a short row stops the check instead of reading out of
// range. Messages count rows and columns from 1.
void expectRows(const Rows &got, const Rows &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (int r = 0; r < want.size(); ++r) {
        ASSERT_EQ(got[r].size(), want[r].size()) << "row " << r + 1;
        for (int c = 0; c < want[r].size(); ++c)
            EXPECT_EQ(got[r][c], want[r][c]) << "row " << r + 1 << " column " << c + 1;
    }
}

// Builds a zip in a temporary directory and returns its bytes; the directory is removed only after
// the read, when the function returns. Each part is copied into a malloc block that libzip frees.
// The block has one spare byte, so an empty part still requests a nonzero size.
QByteArray zipBytes(const QList<QPair<QByteArray, QByteArray>> &parts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("z.zip");
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto &p : parts) {
        void *copy = malloc(size_t(p.second.size()) + 1);
        memcpy(copy, p.second.constData(), size_t(p.second.size()));
        zip_file_add(z, p.first.constData(), zip_source_buffer(z, copy, zip_uint64_t(p.second.size()), 1), ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// content.xml gets a caption row before tableXml, so only the crafted rows vary. The mimetype can
// be overridden to present a document of another kind.
QByteArray odsWithTable(const QByteArray &tableXml, const QByteArray &mimetype = "application/vnd.oasis.opendocument.spreadsheet")
{
    const QByteArray content =
        "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
        "<office:body><office:spreadsheet><table:table table:name=\"a\">"
        "<table:table-row><table:table-cell><text:p>工序编号</text:p></table:table-cell></table:table-row>"
        + tableXml + "</table:table></office:spreadsheet></office:body></office:document-content>";
    return zipBytes({{"mimetype", mimetype}, {"content.xml", content}});
}

QByteArray repeat(const QByteArray &piece, int n)
{
    // Concatenates n copies of piece; used to build deep nesting.
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(SheetFormats, EachWritersFileReadsCellByCell)
{
    // Expected rows include the title row. A blank row is an empty list, and trailing empty cells
    // are absent, as in the ods rows with four cells.
    struct Case { const char *file; Rows want; } cases[] = {
        {"prices.xls",
         {{"工序编号", "工序名称", "单价", "调价日期", "备注", "完成时间", "数量"},
          {"G01", "裁剪", "1.75", "2026-12-01", "", "2026-12-01 10:30:00", "12"},
          {"G02", "包装（大件）Ω", "0.1", "2027-01-31", "含税,\"特价\"", "08:05:00", "-3.5"},
          {},
          {"G04", "Café", "1234567.891", "", "", "2026-03-01", "46357"}}},
        // Excel 5.0/95: texts in the workbook's code page (GBK).
        {"gbk.xls", {{"工序编号", "工序名称", "单价"}, {"G01", "缝纫（锁边）", "2.5"}, {"G02", "", "0.75"}}},
        {"dates.xlsx",
         {{"工序编号", "调价日期", "中文日期", "时刻", "完成", "单价", "文本日期"},
          {"G01", "2026-12-01", "2026-12-01", "10:30:00", "2026-12-01 10:30:15", "1.75", "2026-12-01"},
          {"G02", "1900-03-01", "2024-02-29", "00:00:01", "2027-01-31", "46357", "备注"}}},
        // Repeated rows and columns expand; the repeated empty rest of the sheet does not.
        {"prices.ods",
         {{"工序编号", "工序名称", "单价", "调价日期", "时刻", "备注", "有效"},
          {"G01", "裁剪", "1.75", "2026-12-01", "10:30:00", "两段   空格\t制表\n第二段加粗", "TRUE"},
          {"G02", "0.125", "0.125", "2027-01-31 08:05:00"},
          {"G02", "0.125", "0.125", "2027-01-31 08:05:00"},
          {},
          {},
          {"G05", "", "", "", "-3.5"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Rows rows;
        QString reason;
        // On failure reason holds the reader's message, printed here.
        ASSERT_TRUE(wage::readSheetFile(fixture(c.file), &rows, &reason)) << reason.toStdString();
        expectRows(rows, c.want);
    }
}

TEST(SheetFormats, DateFormatsAndDayNumbers)
{
    using wage::DateKind;
    // The expectations show that letters inside quotes or square brackets do not make a date. So
    // "day" and [Red]/[Blue] leave number formats, while [h] still makes a time. E in the
    // scientific format is not a date letter either.
    struct Format { const char *code; DateKind kind; } formats[] = {
        {"yyyy-mm-dd", DateKind::Date},
        {"yyyy\"年\"m\"月\"d\"日\";@", DateKind::Date},
        {"[$-804]yyyy\"年\"m\"月\"", DateKind::Date},
        {"mmm-yy", DateKind::Date},
        {"h:mm AM/PM", DateKind::Time},
        {"[h]:mm:ss", DateKind::Time},
        {"yyyy/m/d h:mm", DateKind::DateTime},
        {"General", DateKind::None},
        {"0.00", DateKind::None},
        {"#,##0.00\"元\"", DateKind::None},
        {"\"day\"0", DateKind::None},
        {"[Red]0.00;[Blue]-0.00", DateKind::None},
        {"0.00E+00", DateKind::None},
        {"@", DateKind::None},
    };
    for (const Format &f : formats)
        EXPECT_EQ(wage::dateKindOfFormatCode(QString::fromUtf8(f.code)), f.kind) << f.code;
    // Built-in format ids map to date kinds without any format code; id 2 gives none.
    EXPECT_EQ(wage::dateKindOfBuiltinFormat(14), DateKind::Date);
    EXPECT_EQ(wage::dateKindOfBuiltinFormat(22), DateKind::DateTime);
    EXPECT_EQ(wage::dateKindOfBuiltinFormat(21), DateKind::Time);
    EXPECT_EQ(wage::dateKindOfBuiltinFormat(31), DateKind::Date);   // yyyy"年"m"月"d"日" of Chinese Excel
    EXPECT_EQ(wage::dateKindOfBuiltinFormat(2), DateKind::None);

    // 46357.4375 is 46357 days plus 0.4375 × 24 = 10.5 hours. Date drops that part, DateTime
    // prints it, and a whole serial printed as DateTime omits the midnight time. 46357.99999999 is
    // 0.99999999 × 86400 = 86399.999136 seconds, which rounds to a full day and gives the next
    // date. 0.75 × 24 = 18 hours.
    struct Serial { double serial; DateKind kind; bool date1904; const char *text; } serials[] = {
        {46357, DateKind::Date, false, "2026-12-01"},
        {46357.4375, DateKind::Date, false, "2026-12-01"},
        {46357.4375, DateKind::DateTime, false, "2026-12-01 10:30:00"},
        {46357, DateKind::DateTime, false, "2026-12-01"},
        {46357.99999999, DateKind::DateTime, false, "2026-12-02"},
        {0.75, DateKind::Time, false, "18:00:00"},
        {1, DateKind::Date, false, "1900-01-01"},
        {59, DateKind::Date, false, "1900-02-28"},
        {61, DateKind::Date, false, "1900-03-01"},
        {44895, DateKind::Date, true, "2026-12-01"},
        {-1, DateKind::Date, false, "-1"},
        {3e9, DateKind::Date, false, "3000000000"},
    };
    // Serials 59 and 61 give consecutive days, so 60 has no day of its own. The 1904 system starts
    // 1462 days later, so 44895 there equals 46357 here. Serials -1 and 3e9 lie outside the date
    // range and print as plain numbers.
    for (const Serial &s : serials)
        EXPECT_EQ(wage::serialDateText(s.serial, s.kind, s.date1904), QString::fromUtf8(s.text)) << s.serial;

    // A midnight time is dropped. A time whose date is the day before serial 1 prints as a time
    // only. An impossible day is returned unchanged.
    EXPECT_EQ(wage::isoDateText("2026-12-01T00:00:00.000"), "2026-12-01");
    EXPECT_EQ(wage::isoDateText("2026-12-01T10:30:00"), "2026-12-01 10:30:00");
    EXPECT_EQ(wage::isoDateText("1899-12-31T08:05:00.000"), "08:05:00");
    EXPECT_EQ(wage::isoDateText("2026-02-30"), "2026-02-30");
    // Durations keep hours past 24 instead of wrapping into days.
    EXPECT_EQ(wage::isoDurationText("PT10H30M00S"), "10:30:00");
    EXPECT_EQ(wage::isoDurationText("PT36H00M00S"), "36:00:00");
    // 0.1 + 0.2 is 0.30000000000000004 in double precision, yet the text is 0.3; a very small
    // value uses exponent form.
    EXPECT_EQ(wage::sheetNumberText(0.1 + 0.2), "0.3");
    EXPECT_EQ(wage::sheetNumberText(1e-7), "1e-07");
    EXPECT_EQ(wage::sheetNumberText(-3.5), "-3.5");
}

// Crafted files of the new formats: a Chinese reason, and no rows.
TEST(SheetFormats, CraftedFilesAreRefusedWithAReason)
{
    QTemporaryDir dir;
    QByteArray xls;
    {
        QFile f(fixture("prices.xls"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        xls = f.readAll();
    }
    QByteArray badSector = xls;
    // The four bytes form 0x7F7F7F7F, that is 2,139,062,143, in either byte order.
    for (int i = 0x30; i < 0x34; ++i)   // the directory's first sector, far past the end
        badSector[i] = char(0x7F);
    // Eighty spans nested inside the paragraph, cell, row and table elements go far past 64
    // levels.
    const QByteArray deepSpans = repeat("<text:span>", 80) + "x" + repeat("</text:span>", 80);
    const QByteArray deepCells = "<table:table-row><table:table-cell><text:p>" + deepSpans
        + "</text:p></table:table-cell></table:table-row>";
    // worksheet, sheetData, row and 80 x elements make 83 levels.
    const QByteArray deepXlsx = "<row r=\"2\">" + repeat("<x>", 80) + repeat("</x>", 80) + "</row>";
    // 400 rows × 16384 columns give 6,553,600 cells from a few hundred bytes. Neither count alone
    // is out of range (16384 columns reads below), so only the cell total refuses this file.
    const QByteArray manyCellRow = "<table:table-row table:number-rows-repeated=\"400\">"
                                   "<table:table-cell table:number-columns-repeated=\"16384\"><text:p>1</text:p>"
                                   "</table:table-cell></table:table-row>";
    // truncated keeps the first 1500 bytes of a valid file. wide repeats a cell 20000 times, long
    // a row 2,000,000 times. spaces asks for 2,000,000,000 spaces in one cell. broken leaves
    // elements unclosed, and letter's mimetype names a text document. locked's manifest declares
    // encryption. deep.xls is XML spreadsheet text under an .xls name.
    struct Case { const char *name; QByteArray bytes; const char *says; } cases[] = {
        {"truncated.xls", xls.left(1500), "不是有效的Excel 97-2003表格"},
        {"sector.xls", badSector, "不是有效的Excel 97-2003表格"},
        {"header.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'), "不是有效的Excel 97-2003表格"},
        {"wide.ods", odsWithTable("<table:table-row><table:table-cell table:number-columns-repeated=\"20000\">"
                                  "<text:p>1</text:p></table:table-cell></table:table-row>"),
         "列数超出了工作表的范围"},
        {"long.ods", odsWithTable("<table:table-row table:number-rows-repeated=\"2000000\"><table:table-cell>"
                                  "<text:p>1</text:p></table:table-cell></table:table-row>"),
         "行数超出了工作表的范围"},
        {"cells.ods", odsWithTable(manyCellRow), "单元格数超出了工作表的范围"},
        {"spaces.ods", odsWithTable("<table:table-row><table:table-cell><text:p><text:s text:c=\"2000000000\"/>"
                                    "</text:p></table:table-cell></table:table-row>"),
         "单元格的文字超过32767个字符"},
        {"negative.ods", odsWithTable("<table:table-row table:number-rows-repeated=\"-5\"/>"), "行的重复次数不是有效的数字"},
        {"deep.ods", odsWithTable(deepCells), "XML元素的嵌套超过64层"},
        {"broken.ods", odsWithTable("<table:table-row><table:table-cell>"), "XML内容已损坏"},
        {"letter.ods", odsWithTable("", "application/vnd.oasis.opendocument.text"), "不是表格"},
        {"locked.ods", zipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                 {"META-INF/manifest.xml", "<manifest><file-entry><encryption-data/></file-entry></manifest>"},
                                 {"content.xml", "\x01\x02garbage"}}),
         "设有密码"},
        {"deep.xlsx", zipBytes({{"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + deepXlsx + "</sheetData></worksheet>"}}),
         "XML元素的嵌套超过64层"},
        {"deep.xls", "<?xml version=\"1.0\"?><Workbook><Worksheet><Table>" + repeat("<Row>", 80) + "</Table></Worksheet></Workbook>",
         "XML元素的嵌套超过64层"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        // Closed before reading, so all bytes reach the file.
        f.close();
        Rows rows;
        QString reason;
        EXPECT_FALSE(wage::readSheetFile(path, &rows, &reason));
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.says))) << reason.toStdString();
        // A refusal also leaves rows empty: no partial sheet comes back.
        EXPECT_TRUE(rows.isEmpty());
    }
    // A password-protected binary workbook.
    Rows rows;
    QString reason;
    // locked.xls comes from the fixtures directory and is not built here.
    EXPECT_FALSE(wage::readSheetFile(fixture("locked.xls"), &rows, &reason));
    EXPECT_TRUE(reason.contains("设有密码")) << reason.toStdString();
    // Within the bounds the same shapes read: 64 levels of spans, a cell repeated up to the last column.
    const QByteArray spans63 = "<table:table-row><table:table-cell><text:p>" + repeat("<text:span>", 57) + "深" + repeat("</text:span>", 57)
        + "</text:p></table:table-cell><table:table-cell table:number-columns-repeated=\"16383\"><text:p>1</text:p>"
          "</table:table-cell></table:table-row>";
    // readOdsData takes archive bytes directly. Document-content, body, spreadsheet, table, row,
    // cell and paragraph make seven levels, so 57 spans put the innermost at 64. The second cell's
    // 16383 repeats plus the first cell make 16384 columns.
    ASSERT_TRUE(wage::readOdsData(odsWithTable(spans63), &rows, &reason)) << reason.toStdString();
    ASSERT_EQ(rows.size(), 2);
    // Row 2 is the crafted one, and its last index is 16383.
    EXPECT_EQ(rows[1].size(), 16384);
    EXPECT_EQ(rows[1][0], "深");
    EXPECT_EQ(rows[1][16383], "1");
}

namespace {

// The same setup as the import fixture, but on F_Dates, with no temporary directory because inputs
// come from fixture files. Its text columns note, shike and wancheng are registered under the
// captions that dates.xlsx uses for its date, time and date-time columns.
struct DateImport {
    KitDb db;
    wage::Dataset ds{db.conn(), "select * from F_Dates"};
    wage::DataSource source{&ds};
    TMyImport import;
    DateImport()
    {
        db.exec("create table F_Dates (id integer primary key, gsxu_no nvarchar(20), ip_gsxu nvarchar(40), price money,"
                " tj_riqi datetime, note nvarchar(40), shike nvarchar(20), wancheng nvarchar(30))");
        db.reg("F_Dates", 1, "gsxu_no", "工序编号", "字符型");
        db.reg("F_Dates", 2, "ip_gsxu", "工序名称", "字符型");
        db.reg("F_Dates", 3, "price", "单价", "货币型");
        db.reg("F_Dates", 4, "tj_riqi", "调价日期", "日期型");
        db.reg("F_Dates", 5, "note", "中文日期", "字符型");
        db.reg("F_Dates", 6, "shike", "时刻", "字符型");
        db.reg("F_Dates", 7, "wancheng", "完成", "字符型");
        ds.open();
        import.SetDataSource(&source);
    }
    // Selects the given columns ordered by id and turns each value into text, so a null becomes an
    // empty string.
    QList<QStringList> rows(const char *columns)
    {
        QList<QStringList> out;
        for (const QVariantList &r : db.conn()->query(QStringLiteral("select %1 from F_Dates order by id").arg(columns)).rows) {
            QStringList cells;
            for (const QVariant &v : r)
                cells << v.toString();
            out << cells;
        }
        return out;
    }
};

} // namespace

// Date cells arrive as dates also where the field is text, not as day numbers.
TEST(TMyImport, DateCellsOfEveryFormatArriveAsDates)
{
    {
        DateImport f;
        wage::ScopedScriptedPrompt prompt;
        // The sheet's text-date column matches no caption and is left out. The 46357 under the
        // price caption stays a number in the money column.
        EXPECT_EQ(f.import.ImportFile(fixture("dates.xlsx")), 2);
        expectRows(f.rows("gsxu_no, tj_riqi, note, shike, wancheng, price"),
                   {{"G01", "2026-12-01", "2026-12-01", "10:30:00", "2026-12-01 10:30:15", "1.75"},
                    {"G02", "1900-03-01", "2024-02-29", "00:00:01", "2027-01-31", "46357"}});
    }
    // Blank rows add nothing. prices.xls has a blank row between G02 and G04 and imports three
    // rows, while prices.ods imports its repeated G02 row twice and skips its empty rows.
    struct Case { const char *file; int count; Rows want; } cases[] = {
        {"prices.xls", 3,
         {{"G01", "裁剪", "1.75", "2026-12-01"}, {"G02", "包装（大件）Ω", "0.1", "2027-01-31"}, {"G04", "Café", "1234567.891", ""}}},
        {"gbk.xls", 2, {{"G01", "缝纫（锁边）", "2.5", ""}, {"G02", "", "0.75", ""}}},
        {"prices.ods", 4,
         {{"G01", "裁剪", "1.75", "2026-12-01"},
          {"G02", "0.125", "0.125", "2027-01-31 08:05:00"},
          {"G02", "0.125", "0.125", "2027-01-31 08:05:00"},
          {"G05", "", "", ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        DateImport f;
        wage::ScopedScriptedPrompt prompt;
        EXPECT_EQ(f.import.ImportFile(fixture(c.file)), c.count);
        expectRows(f.rows("gsxu_no, ip_gsxu, price, tj_riqi"), c.want);
    }
}

TEST(TMyImport, RefusedFilesOfTheNewFormatsImportNothing)
{
    DateImport f;
    // A one-entry list; the single message must end with the nothing-imported sentence.
    for (const char *file : {"locked.xls"}) {
        wage::ScopedScriptedPrompt prompt;
        EXPECT_EQ(f.import.ImportFile(fixture(file)), -1);
        ASSERT_EQ(prompt.shown.size(), 1);
        EXPECT_TRUE(prompt.shown[0].text.endsWith("未导入任何数据。")) << prompt.shown[0].text.toStdString();
    }
    QTemporaryDir dir;
    const QString ods = dir.filePath("调价.ods");
    QFile out(ods);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 2,000,000 repeated rows exceed the row range before any row reaches the table.
    out.write(odsWithTable("<table:table-row table:number-rows-repeated=\"2000000\"><table:table-cell><text:p>G1</text:p>"
                           "</table:table-cell></table:table-row>"));
    out.close();
    wage::ScopedScriptedPrompt prompt;
    EXPECT_EQ(f.import.ImportFile(ods), -1);
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_TRUE(prompt.shown[0].text.contains("行数超出了工作表的范围"));
    // Neither the table nor the dataset gained a row.
    EXPECT_EQ(GetSqli("select count(*) from F_Dates", f.db.conn()), 0);
    EXPECT_EQ(f.ds.recordCount(), 0);
}

// The file dialog offers every readable kind together and each kind on its own, in Chinese.
TEST(TMyImport, FileDialogListsEachKind)
{
    // Qt file-dialog filters are separated by ;;.
    const QStringList entries = TMyImport::importFileFilter().split(";;");
    ASSERT_GE(entries.size(), 6);
    // *.xls is followed by a space because *.xlsx also contains *.xls; without the space, xlsx
    // alone would satisfy this check.
    EXPECT_TRUE(entries[0].contains("*.xlsx") && entries[0].contains("*.xls ") && entries[0].contains("*.ods")
                && entries[0].contains("*.csv"));
    // Each single-kind pattern must end exactly one entry, so no kind is missing or listed twice.
    for (const char *pattern : {"(*.xlsx)", "(*.xls)", "(*.ods)", "(*.csv)", "(*.txt)"}) {
        int n = 0;
        for (const QString &e : entries)
            n += e.endsWith(QLatin1String(pattern)) ? 1 : 0;
        EXPECT_EQ(n, 1) << pattern;
    }
}

// Binary workbooks are read in a process of their own (FreeXL faults on crafted files): whatever
// that process does, the clerk's program gets a refusal with a reason, never its fault.
TEST(SheetFormats, BinaryReaderFaultsComeBackAsRefusals)
{
    QTemporaryDir dir;
    // The reader program's path comes from WAGE_XLSREAD. Its value is saved and restored at the
    // end. qgetenv gives a null array when the variable is unset, and that selects qunsetenv
    // below.
    const QByteArray saved = qgetenv("WAGE_XLSREAD");
    // Each case is a shell script run as the reader, paired with a fragment of the reason it must
    // produce.
    struct Case { const char *script; const char *says; } cases[] = {
        // ends by a fault part-way
        {"printf 'WXLS1D\\010\\000\\000\\000\\001\\000\\000\\000\\001\\000\\000\\000'; kill -SEGV $$", "读取时出错"},
        {"printf 'WXLS1'; exit 3", "读取时出错"},
        // a cell outside the sheet it announced
        {"printf 'WXLS1D\\010\\000\\000\\000\\001\\000\\000\\000\\001\\000\\000\\000C\\010\\000\\000\\000\\005\\000\\000\\000\\000\\000\\002x'",
         "文件已损坏"},
        // no end record
        {"printf 'WXLS1D\\010\\000\\000\\000\\001\\000\\000\\000\\001\\000\\000\\000'", "文件已损坏"},
        {"printf 'hello'", "文件已损坏"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // Every script gets its own name, reader1, reader2 and so on, so a case never reuses an
        // earlier file.
        const QString script = dir.filePath(QStringLiteral("reader%1").arg(++n));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
        f.close();
        // Owner execute permission lets the script be run; the first line selects /bin/sh.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("WAGE_XLSREAD", QFile::encodeName(script));
        Rows rows;
        QString reason;
        EXPECT_FALSE(wage::readSheetFile(fixture("gbk.xls"), &rows, &reason));
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.says))) << reason.toStdString();
        EXPECT_TRUE(rows.isEmpty());
    }
    // A path with no file behind it.
    qputenv("WAGE_XLSREAD", QFile::encodeName(dir.filePath("none")));
    Rows rows;
    QString reason;
    EXPECT_FALSE(wage::readSheetFile(fixture("gbk.xls"), &rows, &reason));
    // A missing program has its own message, distinct from the read errors above.
    EXPECT_TRUE(reason.startsWith("找不到读取Excel 97-2003表格的程序")) << reason.toStdString();
    if (saved.isNull())
        qunsetenv("WAGE_XLSREAD");
    else
        qputenv("WAGE_XLSREAD", saved);
    // The reader the build placed beside the shared library reads the file.
    EXPECT_TRUE(wage::readSheetFile(fixture("gbk.xls"), &rows, &reason)) << reason.toStdString();
}
