#pragma once
// The XML parts of spreadsheet files are untrusted: a reader over them that refuses nesting
// deeper than any spreadsheet writes, so that a crafted part cannot make a reader's work or
// memory grow with its depth.
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

namespace wage {

class SheetXml {
public:
    static constexpr int maxDepth = 64;

    explicit SheetXml(const QByteArray &xml) : m_reader(xml) {}

    QXmlStreamReader &reader() { return m_reader; }
    // The next token; false at the end of the document, on an XML error and once an element
    // lies deeper than maxDepth.
    bool next();
    // The text of the current start element and of all elements inside it; the reader is left
    // on its end element.
    QString elementText();
    // Leaves the reader on the end element of the current start element.
    void skipElement();

    int depth() const { return m_depth; }
    bool tooDeep() const { return m_tooDeep; }
    bool failed() const { return m_tooDeep || m_reader.hasError(); }
    // Why the part could not be read, in Chinese, or empty.
    QString reason() const;

private:
    QXmlStreamReader m_reader;
    int m_depth = 0;
    bool m_tooDeep = false;
};

} // namespace wage
