/*
 * Reads an INI-style text file into a list of lines, finds sections and keys by scanning those
 * lines without regard to case, edits the lines in place, and writes them back through a save
 * file. Each line keeps in m_origin the index of the source line it came from, or -1 once added or
 * rewritten. Serialization uses this to copy untouched lines byte for byte with their own line
 * breaks and to encode only the edited ones. inistring wraps the class for one program file with
 * READ, WRITE, DELETE and ERASE modes.
 */
#include "core/inifile.h"

#include "core/appdir.h"
#include "core/strutil.h"
#include "core/syserror.h"
#include "core/wageerror.h"

#include <QFile>
#include <QSaveFile>

namespace wage {
namespace {

// A header is a trimmed line that starts with '[' and holds a ']'. Text after the first ']' is
// ignored, so "[ Main ] ;x" gives the name "Main".
bool isHeader(const QString &line, QString *name = nullptr)
{
    const QString t = TrimText(line);
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')))
        return false;
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    if (name)
        *name = TrimText(t.mid(1, close - 1));
    return true;
}

// Blank lines and lines that start with ';' or '#' after trimming are never taken as keys.
bool isComment(const QString &line)
{
    const QString t = TrimText(line);
    return t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

} // namespace

// A file that cannot be opened leaves an empty object that still holds the path, so a later save
// creates the file.
IniFile::IniFile(const QString &path) : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    parse(file.readAll());
}

IniFile IniFile::fromBytes(const QByteArray &bytes)
{
    IniFile ini;
    ini.parse(bytes);
    return ini;
}

void IniFile::parse(const QByteArray &bytes)
{
    m_encoding = detectEncoding(bytes);
    QString text = decodeLocalText(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_lines = text.split(QLatin1Char('\n'));
    // Text that ends in a line break splits into one extra empty string, so "a\nb\n" gives
    // ["a","b"], not ["a","b",""].
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    // The raw bytes and the source line count are kept for serialized(), and every line starts out
    // mapped to its own source index.
    m_source = bytes;
    m_sourceLines = m_lines.size();
    m_origin.clear();
    for (int i = 0; i < m_sourceLines; ++i)
        m_origin << i;
}

// Only the first header with a matching name is found, so lookups never reach a later section with
// the same name.
int IniFile::findSection(const QString &section) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        QString name;
        if (isHeader(m_lines.at(i), &name) && name.compare(TrimText(section), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Returns the index of the next header, or the line count when there is none. The end is
// exclusive.
int IniFile::sectionEnd(int headerLine) const
{
    int i = headerLine + 1;
    while (i < m_lines.size() && !isHeader(m_lines.at(i)))
        ++i;
    return i;
}

// The key is the trimmed text before the first '='. Lines with no '=' are skipped, and the first
// match wins.
int IniFile::findKey(int headerLine, const QString &key) const
{
    const int end = sectionEnd(headerLine);
    const QString wanted = TrimText(key);
    for (int i = headerLine + 1; i < end; ++i) {
        const QString &line = m_lines.at(i);
        if (isComment(line))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (TrimText(line.left(eq)).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    const int h = findSection(section);
    return h >= 0 && findKey(h, key) >= 0;
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    const int h = findSection(section);
    if (h < 0)
        return fallback;
    const int k = findKey(h, key);
    if (k < 0)
        return fallback;
    const QString &line = m_lines.at(k);
    // The value is everything after the first '=', untrimmed, so "a = b" yields " b". inistring's
    // READ trims it.
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const QString &line : m_lines) {
        QString name;
        if (isHeader(line, &name))
            out << name;
    }
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    const int h = findSection(section);
    if (h < 0)
        return out;
    const int end = sectionEnd(h);
    for (int i = h + 1; i < end; ++i) {
        const QString &line = m_lines.at(i);
        const int eq = line.indexOf(QLatin1Char('='));
        if (!isComment(line) && eq >= 0)
            out << TrimText(line.left(eq));
    }
    return out;
}

QStringList IniFile::sectionLines(const QString &section) const
{
    QStringList out;
    const int h = findSection(section);
    if (h < 0)
        return out;
    const int end = sectionEnd(h);
    for (int i = h + 1; i < end; ++i)
        if (!isComment(m_lines.at(i)))
            out << m_lines.at(i);
    return out;
}

// A missing section is added at the end with the entry, after one blank line when the last line is
// not blank. A key that exists is replaced in place and marked -1, so that line is re-encoded on
// save.
void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const QString line = TrimText(key) + QLatin1Char('=') + value;
    int h = findSection(section);
    if (h < 0) {
        if (!m_lines.isEmpty() && !TrimText(m_lines.last()).isEmpty()) {
            m_lines << QString();
            m_origin << -1;
        }
        m_lines << QLatin1Char('[') + TrimText(section) + QLatin1Char(']') << line;
        m_origin << -1 << -1;
        return;
    }
    const int k = findKey(h, key);
    if (k >= 0) {
        m_lines[k] = line;
        m_origin[k] = -1;
        return;
    }
    // After the section's last entry, before trailing blank lines.
    int at = sectionEnd(h);
    // Example: with "[A]", "a=1", "", "[B]", sectionEnd is 3 and `at` steps back to 2, so "[A]"
    // gets its new key right after "a=1".
    while (at > h + 1 && TrimText(m_lines.at(at - 1)).isEmpty())
        --at;
    m_lines.insert(at, line);
    m_origin.insert(at, -1);
}

void IniFile::removeKey(const QString &section, const QString &key)
{
    const int h = findSection(section);
    if (h < 0)
        return;
    const int k = findKey(h, key);
    // Only the first line with a matching key is removed.
    if (k >= 0) {
        m_lines.removeAt(k);
        m_origin.removeAt(k);
    }
}

void IniFile::eraseSection(const QString &section)
{
    int h;
    // The loop repeats because findSection only returns the first of any duplicates. Deleting from
    // the end back to the header keeps the indices valid.
    while ((h = findSection(section)) >= 0) {
        const int end = sectionEnd(h);
        for (int i = end - 1; i >= h; --i) {
            m_lines.removeAt(i);
            m_origin.removeAt(i);
        }
    }
}

void IniFile::save() const
{
    saveAs(m_path);
}

QByteArray IniFile::serialized() const
{
    // The lines read, as bytes, each with its own line break.
    QByteArray body = m_source;
    const QByteArray bom("\xEF\xBB\xBF");
    // The BOM is taken off before splitting so that the first raw line does not carry it. It is
    // written once at the start when the encoding was Utf8Bom.
    if (body.startsWith(bom))
        body.remove(0, bom.size());
    QList<QByteArray> raw;
    QList<QByteArray> breaks;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body.at(i);
        if (c != '\r' && c != '\n')
            continue;
        // "\r\n" counts as one two-byte break, and a lone '\r' or '\n' as one byte, the same as
        // parse. For example "a\r\nb\nc" gives the lines a, b, c with the breaks "\r\n", "\n" and
        // none.
        const qsizetype width = c == '\r' && i + 1 < body.size() && body.at(i + 1) == '\n' ? 2 : 1;
        raw << body.mid(start, i - start);
        breaks << body.mid(i, width);
        i += width - 1;
        start = i + 1;
    }
    if (start < body.size()) {
        raw << body.mid(start);
        breaks << QByteArray();
    }
    // Decoding keeps line breaks where the bytes have them; should it not, every line is
    // written from its text.
    const bool keepRaw = raw.size() == m_sourceLines;
    // New or rewritten lines use the first line's break, or "\r\n" when the file had no break.
    const QByteArray lineBreak = breaks.isEmpty() || breaks.first().isEmpty() ? QByteArray("\r\n") : breaks.first();
    // Edited lines are encoded without a BOM, since the BOM only belongs at the file's start.
    const TextEncoding lineEncoding = m_encoding == TextEncoding::Utf8Bom ? TextEncoding::Utf8 : m_encoding;

    QByteArray out;
    if (m_encoding == TextEncoding::Utf8Bom)
        out += bom;
    for (int i = 0; i < m_lines.size(); ++i) {
        const int origin = m_origin.value(i, -1);
        QByteArray text;
        QByteArray end = lineBreak;
        if (keepRaw && origin >= 0) {
            text = raw.at(origin);
            end = breaks.at(origin);
            // A last line without a break that now has lines after it gets one.
            if (end.isEmpty() && i + 1 < m_lines.size())
                end = lineBreak;
        } else {
            text = encodeText(m_lines.at(i), lineEncoding);
        }
        out += text + end;
    }
    return out;
}

void IniFile::saveAs(const QString &path) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place. Failures are thrown as WageError.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw WageError(QStringLiteral("无法写入文件 %1：%2").arg(path, fileErrorText(file)));
    file.write(serialized());
    if (!file.commit())
        throw WageError(QStringLiteral("无法写入文件 %1：%2").arg(path, fileErrorText(file)));
}

} // namespace wage

// The mode ignores case. READ returns the trimmed value, or the trimmed `value` as fallback, and
// an empty string on any exception. Unknown modes return empty without touching the file. The
// write modes may throw from save.
QString inistring(const QString &section, const QString &key, const QString &value,
                  const QString &fileName, const QString &mode)
{
    const QString path = wage::programFile(fileName);
    const QString m = mode.toUpper();
    if (m == QLatin1String("READ")) {
        try {
            return TrimText(wage::IniFile(path).value(section, key, value));
        } catch (...) {
            return QString();
        }
    }
    if (m != QLatin1String("WRITE") && m != QLatin1String("DELETE") && m != QLatin1String("ERASE"))
        return QString();
    wage::IniFile ini(path);
    if (m == QLatin1String("WRITE"))
        ini.setValue(section, key, value);
    else if (m == QLatin1String("DELETE"))
        ini.removeKey(section, key);
    else
        ini.eraseSection(key);
    ini.save();
    return QString();
}
