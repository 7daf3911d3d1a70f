#pragma once
// The UTF-8 of texts written one after another into one buffer kept between them: once the
// buffer is as long as the longest text, encoding a text allocates nothing.
#include <QByteArray>
#include <QByteArrayView>
#include <QStringEncoder>
#include <QStringView>

namespace wage {

class Utf8Buffer {
public:
    // Valid until the next encode().
    QByteArrayView encode(QStringView text)
    {
        const qsizetype room = text.size() * 3;
        if (m_bytes.size() < room)
            m_bytes.resize(room);
        const char *end = m_encoder.appendToBuffer(m_bytes.data(), text);
        return QByteArrayView(m_bytes.constData(), end - m_bytes.constData());
    }

private:
    QByteArray m_bytes;
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

} // namespace wage
