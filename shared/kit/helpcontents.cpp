/*
 * Reads a help contents sitemap into a flat list of entries with nesting levels. parseHelpContents
 * walks the text tag by tag with readTag, skipping comments and ignoring the text between tags. ul
 * and /ul tags track list depth, an object of type text/sitemap opens an entry, its param tags
 * fill in the name and local path, and /object appends it. decodeEntities resolves character
 * references in attribute values.
 */
#include "kit/helpcontents.h"

#include <QHash>

namespace wage {
namespace {

// Replaces named and numeric character references. Anything unknown or malformed is copied through
// unchanged, as is a reference whose ';' lies more than ten characters after its '&'.
QString decodeEntities(const QString &text)
{
    // Text without '&' is returned as it is, skipping the copy loop.
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QHash<QString, QString> named{{QStringLiteral("amp"), QStringLiteral("&")},
                                               {QStringLiteral("lt"), QStringLiteral("<")},
                                               {QStringLiteral("gt"), QStringLiteral(">")},
                                               {QStringLiteral("quot"), QStringLiteral("\"")},
                                               {QStringLiteral("apos"), QStringLiteral("'")},
                                               {QStringLiteral("nbsp"), QString(QChar(0xA0))}};
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const int end = text.at(i) == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i) : -1;
        // For example, in "a & b;" the ';' is three characters after '&', so " b" is looked up;
        // nothing matches, and the '&' is kept as text.
        if (end < 0 || end - i > 10) {
            out += text.at(i);
            continue;
        }
        const QString entity = text.mid(i + 1, end - i - 1);
        QString replacement;
        if (entity.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            // "&#x41;" gives entity "#x41", read as hexadecimal 0x41; "&#65;" is read as decimal
            // 65; both yield the same single character.
            const uint code = entity.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? entity.mid(2).toUInt(&ok, 16)
                                                                                         : entity.mid(1).toUInt(&ok);
            // Only printable code points from 1 to 0x10FFFF are decoded; zero, out-of-range or
            // unprintable codes leave the reference as text.
            if (ok && code > 0 && code <= 0x10FFFF && QChar::isPrint(char32_t(code)))
                replacement = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        } else {
            // Names match without regard to case, so "&AMP;" decodes as well.
            replacement = named.value(entity.toLower());
        }
        if (replacement.isEmpty()) {
            out += text.at(i);
            continue;
        }
        out += replacement;
        // Jump to the ';'; the loop's increment then moves past it.
        i = end;
    }
    return out;
}

// One parsed tag. End tags keep their '/' in the name, and a trailing '/' of a self-closing name
// is dropped.
struct Tag {
    QString name;       // lower case, "/ul" for an end tag
    QHash<QString, QString> attributes;   // names in lower case
};

// The tag starting at text[at] == '<'; `at` is left after its '>'.
Tag readTag(const QString &text, int *at)
{
    Tag tag;
    int i = *at + 1;
    const int n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text.at(i).isSpace())
            ++i;
    };
    skipBlanks();
    const int nameStart = i;
    while (i < n && !text.at(i).isSpace() && text.at(i) != QLatin1Char('>'))
        ++i;
    tag.name = text.mid(nameStart, i - nameStart).toLower();
    // In "<br/>" the name is read as "br/", and the slash is dropped here.
    if (tag.name.endsWith(QLatin1Char('/')))
        tag.name.chop(1);
    // Each pass reads one attribute: a name, then an optional '=' followed by a quoted or bare
    // value.
    while (i < n && text.at(i) != QLatin1Char('>')) {
        skipBlanks();
        const int attrStart = i;
        while (i < n && text.at(i) != QLatin1Char('=') && !text.at(i).isSpace() && text.at(i) != QLatin1Char('>'))
            ++i;
        const QString attr = text.mid(attrStart, i - attrStart).toLower();
        skipBlanks();
        QString value;
        if (i < n && text.at(i) == QLatin1Char('=')) {
            ++i;
            skipBlanks();
            if (i < n && (text.at(i) == QLatin1Char('"') || text.at(i) == QLatin1Char('\''))) {
                const QChar quote = text.at(i);
                const int end = text.indexOf(quote, i + 1);
                // An unclosed quote takes the rest of the text as the value and ends the tag
                // there.
                const int stop = end < 0 ? n : end;
                value = text.mid(i + 1, stop - i - 1);
                i = end < 0 ? n : end + 1;
            } else {
                const int valueStart = i;
                while (i < n && !text.at(i).isSpace() && text.at(i) != QLatin1Char('>'))
                    ++i;
                value = text.mid(valueStart, i - valueStart);
            }
        }
        // A lone '/' before the '>' of a self-closing tag is not kept as an attribute. A repeated
        // attribute name replaces the earlier value.
        if (!attr.isEmpty() && attr != QLatin1String("/"))
            tag.attributes.insert(attr, decodeEntities(value));
        if (i == attrStart)
            ++i;    // a stray character: go on
    }
    *at = i < n ? i + 1 : n;
    return tag;
}

} // namespace

// Stops after kHelpContentsMaxEntries entries or when no '<' remains. Text outside tags is never
// examined.
QList<HelpContentsEntry> parseHelpContents(const QString &sitemap)
{
    QList<HelpContentsEntry> entries;
    int listDepth = 0;
    bool inSitemap = false;
    HelpContentsEntry current;
    const int n = sitemap.size();
    int i = 0;
    while (i < n && entries.size() < kHelpContentsMaxEntries) {
        const int lt = sitemap.indexOf(QLatin1Char('<'), i);
        if (lt < 0)
            break;
        // Comments are skipped whole, so no tags inside them are read; an unclosed comment ends
        // the parse.
        if (sitemap.mid(lt, 4) == QLatin1String("<!--")) {
            const int end = sitemap.indexOf(QLatin1String("-->"), lt + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        i = lt;
        const Tag tag = readTag(sitemap, &i);
        if (tag.name == QLatin1String("ul")) {
            ++listDepth;
        } else if (tag.name == QLatin1String("/ul")) {
            // Surplus closing lists do not drive the depth below zero.
            listDepth = qMax(0, listDepth - 1);
        } else if (tag.name == QLatin1String("object")) {
            // An object of any other type turns off param reading until its /object.
            inSitemap = tag.attributes.value(QStringLiteral("type")).compare(QLatin1String("text/sitemap"), Qt::CaseInsensitive) == 0;
            current = HelpContentsEntry();
            // Level is list depth minus one, clamped to 0..kHelpContentsMaxLevel. An object
            // directly inside the outer ul has depth 1 and level 0; one outside any list also gets
            // level 0.
            current.level = qBound(0, listDepth - 1, kHelpContentsMaxLevel);
        } else if (tag.name == QLatin1String("param") && inSitemap) {
            const QString name = tag.attributes.value(QStringLiteral("name")).toLower();
            const QString value = tag.attributes.value(QStringLiteral("value"));
            // Merged entries repeat Name and Local; the first pair names the entry.
            if (name == QLatin1String("name") && current.name.isEmpty())
                current.name = value;
            else if (name == QLatin1String("local") && current.local.isEmpty())
                current.local = value;
        } else if (tag.name == QLatin1String("/object")) {
            // Entries without a name are dropped; entries without a Local are kept as headings.
            if (inSitemap && !current.name.isEmpty())
                entries << current;
            inSitemap = false;
        }
    }
    return entries;
}

} // namespace wage
