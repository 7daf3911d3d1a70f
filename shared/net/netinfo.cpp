/*
 * Fetches values from the vendor's web server and reports network facts about the machine.
 * GetXmlvalue first checks the user's offline setting and whether the server can be reached. It
 * then downloads a page, decodes its bytes with decodeXml, and extracts one child element of the
 * root with childElementText. Every failure along that path, including exceptions, gives an empty
 * string. The remaining functions return the public IPv4 address from a series of echo pages, a
 * local IPv4 address from a host-name lookup, and the host name.
 */
#include "net/netinfo.h"

#include "core/config.h"
#include "core/inifile.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "core/textcodec.h"
#include "net/http.h"
#include "net/manifest.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSysInfo>
#include <QXmlStreamReader>

namespace wage {

QString vendorUrl(const QString &relativePath)
{
    // The relative path is appended as given, so it should not start with '/'; the base URL is
    // expected to end with one.
    return VendorConfig::baseUrl() + relativePath;
}

QString decodeXml(const QByteArray &bytes)
{
    // A UTF-8 byte-order mark decides the encoding before any declaration is read, and the three
    // mark bytes are dropped.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // A UTF-16 mark in either byte order goes to the UTF-16 decoder.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringDecoder::Utf16);
        return utf16(bytes);
    }
    QString encoding;
    // The declaration is only read when the bytes begin exactly with "<?xml". Leading whitespace
    // leaves the encoding empty, and the bytes are then decoded as UTF-8.
    if (bytes.startsWith("<?xml")) {
        const int end = bytes.indexOf("?>");
        static const QRegularExpression declared(
            QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
        // The search covers the declaration up to "?>", or the first 200 bytes when there is no
        // closing "?>". This keeps an "encoding=" later in the document from being taken.
        const auto match = declared.match(QString::fromLatin1(bytes.left(end < 0 ? 200 : end)));
        if (match.hasMatch())
            encoding = match.captured(1).toLower();
    }
    if (encoding.isEmpty() || encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8"))
        return QString::fromUtf8(bytes);
    // These five names are decoded as GBK. Unlike DecodeXmlDocument, this function lists the names
    // exactly rather than taking every name that begins with "gb".
    if (encoding == QLatin1String("gb2312") || encoding == QLatin1String("gbk")
        || encoding == QLatin1String("gb18030") || encoding == QLatin1String("cp936")
        || encoding == QLatin1String("x-gbk"))
        return fromGbk(bytes);
    QStringDecoder decoder(encoding.toLatin1().constData());
    // An encoding Qt does not know gives an empty string, not a fallback decoding.
    if (!decoder.isValid())
        return QString();
    const QString text = decoder(bytes);
    // Bytes that do not decode cleanly also give an empty string, which childElementText then
    // treats as a document with no element.
    return decoder.hasError() ? QString() : text;
}

QString childElementText(const QString &document, const QString &elementName, bool *wellFormed)
{
    // A string source keeps the reader from acting on the declared encoding: the text is
    // already decoded.
    QXmlStreamReader xml(document);
    QString found;
    bool haveFound = false;
    int depth = 0;
    bool tooDeep = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Too deep a nesting stops the parse. The result is then empty and wellFormed is
            // false, even if the element was already found.
            if (++depth > kMaxVendorXmlDepth) {
                tooDeep = true;
                break;
            }
            // The name comparison is case-sensitive, and only the first matching child of the root
            // is read.
            if (depth == 2 && !haveFound && xml.name() == elementName) {
                // readElementText joins the text of all descendants and consumes the element's end
                // tag. The EndElement branch never sees that tag, so depth is decremented here
                // instead.
                found = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                haveFound = true;
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // A value found before a later parse error is discarded, so callers see empty text for any
    // malformed document.
    const bool ok = !xml.hasError() && !tooDeep;
    if (wellFormed)
        *wellFormed = ok;
    return ok ? found : QString();
}

} // namespace wage

QString GetXmlvalue(const QString &elementName, const QString &relativePath)
{
    try {
        // The setting comes from the main section of the user ini file. Only the exact text
        // "OFFLINE" skips the network; any other value, empty included, goes on to the
        // reachability check.
        const QString mode = inistring(QString::fromLatin1(wage::kMainSection), QStringLiteral("INTERNET_CONNECTION"),
                                       QString(), QString::fromLatin1(wage::kUserIni), QStringLiteral("read"));
        if (mode == QLatin1String("OFFLINE") || !InternetReachable())
            return QString();
        QString name = elementName;
        // Parentheses are removed from the element name, so "Ver(1)" looks up "<Ver1>".
        name.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        wage::HttpClient http;
        http.options.processEvents = false;
        // The connection is given 5 seconds and the read 10, longer than the 3-second reachability
        // probe before it.
        http.options.connectTimeoutMs = 5000;
        http.options.readTimeoutMs = 10000;
        const wage::HttpResult result = http.get(wage::vendorUrl(relativePath));
        if (!result.ok)
            return QString();
        return wage::childElementText(wage::decodeXml(result.body), name);
    } catch (...) {
        return QString();
    }
}

// Linux keeps no system-wide "connected to the Internet" flag: a connection to the vendor's
// web server that opens within a short time stands for both checks.
bool InternetReachable()
{
    wage::HttpClient http;
    http.options.processEvents = false;
    http.options.connectTimeoutMs = 3000;
    // Only a connection is attempted; no page is requested from the base URL.
    return http.canConnect(wage::VendorConfig::baseUrl());
}

QString GetPublicIP()
{
    wage::HttpClient http;
    http.options.userAgent = QStringLiteral("Mozilla/5.0");
    http.options.readTimeoutMs = 3000;
    http.options.connectTimeoutMs = 3000;
    http.options.followRedirects = true;
    http.options.processEvents = false;
    // The echo pages are tried in order 1 to 4. A failed request skips to the next one, and the
    // first usable answer wins.
    for (int n = 1; n <= 4; ++n) {
        const wage::HttpResult page = http.get(wage::VendorConfig::ipEchoUrl(n));
        if (!page.ok)
            continue;
        const QString ip = ExtractIPv4(TrimText(QString::fromUtf8(page.body)));
        if (ip.contains(QLatin1Char('.')) && ip.size() <= 15)
            return ip;
    }
    return QString();
}

QString GetLocalIP(bool last)
{
    // The wait cursor is only set when the application is a GUI application, because a console
    // program has no cursor to change.
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (gui)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QStringList addresses;
    // The lookup blocks while it resolves the local host name, which is why the wait cursor
    // surrounds it.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    if (info.error() == QHostInfo::NoError) {
        for (const QHostAddress &address : info.addresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                addresses << address.toString();
    }
    if (gui)
        QGuiApplication::restoreOverrideCursor();
    if (addresses.isEmpty()) {
        const QString none = QStringLiteral("0.0.0.0");
        wage::prompt().message(none);
        return none;
    }
    // When there are several addresses, `last` picks the final one in lookup order, otherwise the
    // first.
    return last ? addresses.last() : addresses.first();
}

QString GetPcName()
{
    return QSysInfo::machineHostName();
}
