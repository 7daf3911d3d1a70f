/*
 * Wraps QXmlStreamReader so that every token goes through next(), which tracks element depth and
 * stops for good once it passes maxDepth. elementText and skipElement walk with next() to the end
 * of the current element, and reason turns either stop into a Chinese message.
 */
#include "kit/sheetxml.h"

namespace wage {

bool SheetXml::next()
{
    // The depth stop is permanent: once it is set, every later call returns false.
    if (m_tooDeep || m_reader.atEnd())
        return false;
    m_reader.readNext();
    if (m_reader.isStartElement()) {
        if (++m_depth > maxDepth) {
            m_tooDeep = true;
            return false;
        }
    } else if (m_reader.isEndElement()) {
        --m_depth;
    }
    return !m_reader.hasError();
}

QString SheetXml::elementText()
{
    QString text;
    // The current start element's own end element brings the depth below this level, and that ends
    // the walk.
    const int level = m_depth;
    while (next()) {
        if (m_reader.isCharacters())
            text += m_reader.text();
        else if (m_reader.isEndElement() && m_depth < level)
            break;
    }
    return text;
}

void SheetXml::skipElement()
{
    const int level = m_depth;
    while (next())
        if (m_reader.isEndElement() && m_depth < level)
            break;
}

QString SheetXml::reason() const
{
    if (m_tooDeep)
        return QStringLiteral("XML元素的嵌套超过%1层").arg(maxDepth);
    if (m_reader.hasError())
        return QStringLiteral("XML内容已损坏（第%1行）").arg(m_reader.lineNumber());
    return {};
}

} // namespace wage
