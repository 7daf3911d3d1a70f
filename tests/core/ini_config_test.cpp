/*
 * Tests the ini access routine inistring, detection of the database dialect, the vendor settings,
 * the error log, program-relative file lookup and the text codecs. Each test builds a fresh
 * program directory with ProgramDirFixture, writes file bytes into it, calls the routine under
 * test and then compares the file's exact bytes or the returned text. Most of the tests pin down
 * byte-level details: CRLF versus LF, GBK versus UTF-8, byte-order marks, and lines that must
 * survive a rewrite unchanged.
 */
#include "core/appdir.h"
#include "core/config.h"
#include "core/errlog.h"
#include "core/inifile.h"
#include "core/textcodec.h"

#include "testdir.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <gtest/gtest.h>

using wagetest::ProgramDirFixture;

TEST(Inistring, ReadWriteDeleteEraseAndUnknownMode)
{
    ProgramDirFixture dir;
    // The file has a comment line, spaces around "Version = 4.40 " and a blank line before
    // [public], so reading, trimming and untouched lines are all exercised.
    dir.write("Usertem.ini", "; keep me\r\n[main Position]\r\nconnectionstr=ACCESS\r\nVersion = 4.40 \r\n\r\n[public]\r\nr1=a\r\n[display]\r\nw=1\r\n");
    // The upper-case file name still finds "Usertem.ini", and the spaces around both the key and
    // the value are trimmed away.
    EXPECT_EQ(inistring("main Position", "Version", "", "USERTEM.INI", "read"), "4.40");
    // The mode is matched without regard to case, and the default itself is trimmed, so "  dflt  "
    // comes back as "dflt".
    EXPECT_EQ(inistring("main Position", "Missing", "  dflt  ", "Usertem.ini", "READ"), "dflt");
    // Section and key names both match without regard to case.
    EXPECT_EQ(inistring("MAIN POSITION", "CONNECTIONSTR", "", "usertem.ini", "Read"), "ACCESS");

    // These run in order: KeyIP is written into [main Position], then the whole [public] section
    // is erased, then Version is deleted. That sequence leaves connectionstr followed by KeyIP, as
    // checked at 459.
    inistring("main Position", "KeyIP", "10.0.0.5", "Usertem.ini", "write");
    // For "erase" the section name is passed in the key argument and the section argument is
    // empty.
    inistring("", "public", "", "Usertem.ini", "erase");
    inistring("main Position", "Version", "", "Usertem.ini", "delete");
    // An unknown mode returns empty text and writes nothing.
    EXPECT_EQ(inistring("main Position", "x", "y", "Usertem.ini", "bogus"), "");

    const QByteArray text = dir.read("Usertem.ini");
    EXPECT_TRUE(text.startsWith("; keep me\r\n[main Position]\r\nconnectionstr=ACCESS\r\nKeyIP=10.0.0.5\r\n"));
    EXPECT_FALSE(text.contains("[public]"));
    EXPECT_FALSE(text.contains("r1=a"));
    EXPECT_FALSE(text.contains("Version"));
    EXPECT_TRUE(text.contains("[display]\r\nw=1\r\n"));
    // Only one file exists: the case-insensitive resolver found the existing one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(Inistring, MissingFileReadsEmptyAndWriteCreatesIt)
{
    ProgramDirFixture dir;
    // A missing file reads as the default, here empty. The write then creates the file with a
    // section header and CRLF line ends.
    EXPECT_EQ(inistring("main Position", "AID", "", "Usertem.ini", "read"), "");
    inistring("main Position", "AID", "8001", "Usertem.ini", "write");
    EXPECT_EQ(dir.read("Usertem.ini"), "[main Position]\r\nAID=8001\r\n");
}

TEST(Inistring, GbkFileRoundTripsAndUtf8FileStaysUtf8)
{
    ProgramDirFixture dir;
    // A GBK-encoded file is read as Chinese text, and the added line is written back in GBK.
    dir.write("Usertem.ini", wage::toGbk(QStringLiteral("[报表]\r\n名称=工资汇总\r\n")));
    EXPECT_EQ(inistring("报表", "名称", "", "Usertem.ini", "read"), QStringLiteral("工资汇总"));
    inistring("报表", "说明", "计件", "Usertem.ini", "write");
    EXPECT_EQ(dir.read("Usertem.ini"), wage::toGbk(QStringLiteral("[报表]\r\n名称=工资汇总\r\n说明=计件\r\n")));

    // A UTF-8 file with LF line ends keeps both the encoding and LF for the new line.
    dir.write("Other.ini", QStringLiteral("[报表]\n名称=工资汇总\n").toUtf8());
    inistring("报表", "说明", "计件", "Other.ini", "write");
    EXPECT_EQ(dir.read("Other.ini"), QStringLiteral("[报表]\n名称=工资汇总\n说明=计件\n").toUtf8());
}

// A rewrite touches only its own line: bytes that are no valid text, line breaks of every kind
// and a last line without a break stay as they were.
TEST(Inistring, WritingOneKeyKeepsEveryOtherLineByteForByte)
{
    // The value contains bytes that do not decode as GBK, to check that a rewrite copies them
    // instead of re-encoding the line.
    const QByteArray notGbk = "CustomerName=\xb2\xe2\xca\xd4\x81\xff";   // "测试" and two stray bytes
    const QByteArray bom = "\xEF\xBB\xBF";
    // Each case gives the file bytes before the change, the inistring calls to make, and the exact
    // bytes expected afterwards.
    struct Case {
        const char *label;
        QByteArray before;
        std::function<void()> change;
        QByteArray after;
    } cases[] = {
        {"a key added beside a value that is no GBK",
         "[main Position]\r\nVersion=4.40\r\n[vendor]\r\n" + notGbk + "\r\n",
         [] { inistring("main Position", "KeyIP", "10.0.0.5", "Usertem.ini", "write"); },
         "[main Position]\r\nVersion=4.40\r\nKeyIP=10.0.0.5\r\n[vendor]\r\n" + notGbk + "\r\n"},
        {"a value changed, a new section appended",
         "[vendor]\r\n" + notGbk + "\r\n[update]\r\nUnfinished=4.40.2.10\r\n",
         [] {
             inistring("update", "Unfinished", "4.40.2.11", "Usertem.ini", "write");
             // A new section is appended after a blank line. Its Chinese text is written in GBK,
             // even though the file's only non-ASCII bytes are not valid GBK.
             inistring("标记", "说明", "计件", "Usertem.ini", "write");
         },
         "[vendor]\r\n" + notGbk + "\r\n[update]\r\nUnfinished=4.40.2.11\r\n\r\n"
             + wage::toGbk(QStringLiteral("[标记]\r\n说明=计件\r\n"))},
        {"a key deleted and a section erased",
         "; \x81 note\r\n[a]\r\nx=1\r\n" + notGbk + "\r\n[b]\r\ny=2\r\n[c]\r\nz=\xff\r\n",
         [] {
             inistring("a", "x", "", "Usertem.ini", "delete");
             // Erasing [b] removes its header and key; the stray-byte comment line and [c] are
             // kept byte for byte.
             inistring("", "b", "", "Usertem.ini", "erase");
         },
         "; \x81 note\r\n[a]\r\n" + notGbk + "\r\n[c]\r\nz=\xff\r\n"},
        {"mixed line breaks and a last line without one",
         "[a]\nx=\x81\r\n; note\r[b]\ny=2",
         [] { inistring("b", "z", "3", "Usertem.ini", "write"); },
         "[a]\nx=\x81\r\n; note\r[b]\ny=2\nz=3\n"},
        {"UTF-8 with a byte-order mark",
         bom + QStringLiteral("[报表]\r\n名称=旧\r\n其他=保留 \r\n").toUtf8(),
         [] { inistring("报表", "名称", "新", "Usertem.ini", "write"); },
         bom + QStringLiteral("[报表]\r\n名称=新\r\n其他=保留 \r\n").toUtf8()},
    };
    // Each case gets its own fixture directory; SCOPED_TRACE names the case in any failure.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ProgramDirFixture dir;
        dir.write("Usertem.ini", c.before);
        c.change();
        EXPECT_EQ(dir.read("Usertem.ini"), c.after);
    }
}

TEST(Inistring, WriteToUnwritableDirectoryFailsAndReadStaysEmpty)
{
    ProgramDirFixture dir;
    // The program directory points to a path that does not exist. A read still returns the
    // default, while a write throws.
    wage::setProgramDir(dir.file("no/such/dir"));
    EXPECT_EQ(inistring("a", "b", "", "Usertem.ini", "read"), "");
    EXPECT_THROW(inistring("a", "b", "c", "Usertem.ini", "write"), std::exception);
}

TEST(GetConType, DialectFromConnectionString)
{
    struct Case { QByteArray ini; const char *want; };
    const Case cases[] = {
        {"", "ACCESS"},
        {"[main Position]\r\nconnectionstr=\r\n", "ACCESS"},
        {"[main Position]\r\nconnectionstr=mssql#127.0.0.1,1433#wage\r\n", "MSSQL"},
        {"[main Position]\r\nconnectionstr=  Access  #x\r\n", "ACCESS"},
        {"[main Position]\r\nconnectionstr=#x\r\n", "ACCESS"},
        {"[main Position]\r\nconnectionstr=oracle#x\r\n", "ORACLE"},
    };
    // With no file at all the dialect is ACCESS. Otherwise the text before the first '#' is
    // trimmed and upper-cased: "  Access  " gives ACCESS, an empty part gives ACCESS, and "oracle"
    // stays as ORACLE.
    for (const auto &c : cases) {
        ProgramDirFixture dir;
        // The file is written with a lower-case name, so the lookup is also tested without regard
        // to case.
        if (!c.ini.isEmpty())
            dir.write("usertem.ini", c.ini);
        EXPECT_EQ(GetConType(), QString::fromLatin1(c.want)) << c.ini.constData();
    }
}

TEST(AccessConnectionString, NamesProviderPathAndPassword)
{
    // The connection string is compared as fixed text; no ini value feeds into it.
    EXPECT_EQ(wage::AccessConnectionString(),
              "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=f_data.mdb;"
              "Jet OLEDB:Database Password=\"PxLane!5@7#9qtr\"");
}

TEST(VendorConfig, DefaultsAndConfiguredValues)
{
    ProgramDirFixture dir;
    // The default base URL ends with '/'. A configured URL without one, as at 577, has the slash
    // appended.
    EXPECT_TRUE(wage::VendorConfig::baseUrl().endsWith('/'));
    dir.write("Usertem.ini", "[vendor]\r\nBaseURL=http://127.0.0.1:9/wage\r\nMailHost=mail.local\r\n");
    EXPECT_EQ(wage::VendorConfig::baseUrl(), "http://127.0.0.1:9/wage/");
    EXPECT_EQ(wage::VendorConfig::mailHost(), "mail.local");
    // MailFrom is not set in the file, so its default is returned.
    EXPECT_EQ(wage::VendorConfig::mailFrom(), wage::VendorConfig::defaultValue("MailFrom"));
}

TEST(WriteErrLog, AppendsGbkLinesWithCrLf)
{
    ProgramDirFixture dir;
    WriteErrLog(QStringLiteral("第一行"));
    WriteErrLog(QStringLiteral("msg\r0\rselect 1"));
    // Each message is written in GBK with CRLF appended. The bare CRs inside the second message
    // are kept as they are.
    EXPECT_EQ(dir.read("Error.Log"), wage::toGbk(QStringLiteral("第一行\r\nmsg\r0\rselect 1\r\n")));
}

TEST(ProgramFile, ResolvesNamesWithoutRegardToCaseAndBackslashes)
{
    ProgramDirFixture dir;
    dir.write("Report/Report.ini", "x");
    // Backslashes become slashes, and each path part is matched without regard to case to the name
    // that exists on disk.
    EXPECT_EQ(wage::programFile("REPORT\\report.INI"), dir.file("Report/Report.ini"));
    // A file that does not exist keeps the given name, under the directory name that was found.
    EXPECT_EQ(wage::programFile("Report\\new.ini"), dir.file("Report/new.ini"));
    // A directory that does not exist keeps the given name, including non-ASCII characters.
    EXPECT_EQ(wage::programFile("升级备份/Usertem.ini"), dir.file("升级备份/Usertem.ini"));
}

TEST(TextCodec, DecodesUtf8OrGbk)
{
    const QString text = QStringLiteral("计件工资 ABC");
    // decodeLocalText accepts both UTF-8 and GBK bytes of the same text, and it drops a UTF-8
    // byte-order mark, as 605 shows.
    EXPECT_EQ(wage::decodeLocalText(text.toUtf8()), text);
    EXPECT_EQ(wage::decodeLocalText(wage::toGbk(text)), text);
    EXPECT_EQ(wage::fromGbk(wage::toGbk(text)), text);
    EXPECT_EQ(wage::decodeLocalText("\xEF\xBB\xBFok"), "ok");
    EXPECT_FALSE(wage::isValidUtf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(wage::isValidUtf8("\xE4\xB8"));      // cut short
    EXPECT_TRUE(wage::isValidUtf8("\xF0\x9F\x98\x80"));
}
