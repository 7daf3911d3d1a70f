/*
 * Reads values out of the vendor's XML update manifest and builds the file names and keys that go
 * with it. DecodeXmlDocument turns the raw bytes into text: it takes the encoding named in the
 * declaration, removes a UTF-8 byte-order mark, and decodes. ManifestValueOf parses that text as a
 * stream of tokens and keeps the text of the first child element of the root whose name equals the
 * key. It throws WageError when elements nest too deeply or the document is malformed. The three
 * small name helpers only join strings.
 */
#include "manifest.h"

#include "core/textcodec.h"
#include "core/wageerror.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace wage {

QString ManifestName(const QString &dialect)
{
    // The comparison is case-sensitive: "MSSQL" gives "SqlServer.xml", while "mssql" or an empty
    // dialect gives "Access.xml".
    return dialect == QLatin1String("MSSQL") ? QStringLiteral("SqlServer.xml") : QStringLiteral("Access.xml");
}

QString SignatureName(const QString &manifestName)
{
    return manifestName + QStringLiteral(".sig");
}

QString HashKeyOf(const QString &fileKey)
{
    return fileKey + QStringLiteral("SHA256");
}

QString DecodeXmlDocument(const QByteArray &document)
{
    // The pattern only matches a declaration at the start of the text, after optional whitespace.
    // The encoding name is limited to letters, digits, '.', '_' and '-'.
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    // The first 200 bytes are read as Latin-1, so any byte value maps to one character and the
    // match cannot fail on bytes that are not valid text.
    const QString head = QString::fromLatin1(document.left(200));
    // The name is lowercased, so "GBK", "gbk" and "GB2312" all reach the same branch. With no
    // declaration the name is empty.
    const QString encoding = declaration.match(head).captured(1).toLower();
    QByteArray bytes = document;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Any name beginning with "gb" (gb2312, gbk, gb18030), and also cp936, is decoded as GBK.
    if (encoding.startsWith(QLatin1String("gb")) || encoding == QLatin1String("cp936"))
        return wage::fromGbk(bytes);
    if (encoding.isEmpty() || encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8"))
        return wage::decodeLocalText(bytes);
    // Any other declared name is handed to Qt's decoder. An unknown name gives an invalid decoder,
    // and the code then falls through to the local-text decoding below.
    QStringDecoder decoder(encoding.toLatin1().constData());
    if (decoder.isValid())
        return decoder.decode(bytes);
    return wage::decodeLocalText(bytes);
}

QString ManifestValueOf(const QByteArray &document, const QString &key)
{
    const QString text = DecodeXmlDocument(document);
    QXmlStreamReader xml(text);
    QString value;
    // Depth counts the open elements: the root is at 1 and the keys are at 2, so only direct
    // children of the root are compared with the key.
    int depth = 0;
    bool inKey = false;
    bool keyHasChildren = false;
    // Once set, no later element with the same name is taken, so a repeated key yields the first
    // occurrence.
    bool found = false;
    QString current;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The check runs before any other handling of the element. At 65 nested elements the
            // call throws at once and returns nothing.
            if (++depth > kMaxVendorXmlDepth)
                throw WageError(QStringLiteral("升级配置文件的XML元素嵌套超过%1层（第%2行）")
                                    .arg(kMaxVendorXmlDepth)
                                    .arg(xml.lineNumber()));
            if (depth == 2 && !found && xml.name().toString() == key) {
                inKey = true;
                keyHasChildren = false;
                current.clear();
            } else if (inKey && depth > 2) {
                // A start element at any depth below the key marks it as having children. The
                // whole value is then dropped, so "<K>a<b/>c</K>" gives an empty string.
                keyHasChildren = true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // The key's end tag arrives while depth is still 2, because depth is only decremented
            // after this check.
            if (inKey && depth == 2) {
                inKey = false;
                found = true;
                value = keyHasChildren ? QString() : current;
            }
            --depth;
        } else if (inKey && depth == 2 && (token == QXmlStreamReader::Characters)) {
            current += xml.text();
        }
    }
    // The error check comes after the loop, so a key found early still throws if the document is
    // malformed further on.
    if (xml.hasError())
        throw WageError(QStringLiteral("升级配置文件不是有效的XML文档（第%1行：%2）")
                            .arg(xml.lineNumber())
                            .arg(xml.errorString()));
    return value;
}

} // namespace wage
