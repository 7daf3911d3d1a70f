/*
 * Keeps a dataset's cells column by column. The typed setters (setInteger, setDouble, setText,
 * setNull) write straight into a column's slots when its packing agrees. Otherwise they hand the
 * value to setValue, which packs it where fits allows, keeps it aside in a per-row hash marked by
 * an odd bit, or turns a new column into one QVariant per cell. A column's packing is fixed by the
 * first non-NULL value written to it, and later values of another kind are kept aside. Texts go
 * through the column's TextPool, which keeps each distinct UTF-8 text once and hands out an index
 * stored in 16 or 32 bits. value and isNull look at the odd bit first, then the packing, then the
 * present bit. pack reads rows only up to rowCount, so a row's cells are written after appendRow.
 */
#include "db/datasetstore.h"

#include "db/datasetorder.h"

#include <QDate>
#include <QDateTime>

namespace wage {

namespace {

// Pools up to this size keep each text decoded once; a larger one (a column of texts of their
// own, such as notes) decodes on every read rather than hold a second copy of every text.
constexpr quint32 kDecodeLimit = 1u << 16;

// Doubles share the 8-byte slots used by integers. Their bit pattern is copied in and out with
// memcpy, so every double makes the round trip unchanged, negative zero and NaN payloads included.
inline quint64 bitsOf(double v)
{
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline double doubleOf(quint64 b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

bool isIntegerType(int type)
{
    return type == QMetaType::LongLong || type == QMetaType::Int;
}

} // namespace

// ---------------------------------------------------------------- TextPool

// Short texts (names, numbers, dates) hashed eight bytes at a time. A hash of the library's
// own was tried first and cost more than all the rest of reading a row.
quint64 TextPool::hashOf(const char *s, size_t n)
{
    // The length seeds the hash, then each full 8-byte word is mixed in with a multiply and a
    // shift.
    constexpr quint64 kMul = 0x9e3779b97f4a7c15ull;
    quint64 h = quint64(n) * kMul;
    while (n >= 8) {
        quint64 w;
        std::memcpy(&w, s, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
        s += 8;
        n -= 8;
    }
    // The one to seven trailing bytes are zero-padded into one word. The length in the seed keeps
    // "ab" apart from "ab" followed by a zero byte.
    if (n) {
        quint64 w = 0;
        std::memcpy(&w, s, n);
        h = (h ^ w) * kMul;
    }
    // The final mix folds the high bits downward, because callers keep only the low bits through a
    // power-of-two mask.
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ull;
    return h ^ (h >> 32);
}

// Doubles the slot table, starting at 64, and reinserts every text by rehashing its bytes. The
// size stays a power of two, so `& mask` replaces a modulo. Slots hold index + 1, so 0 marks an
// empty slot.
void TextPool::grow()
{
    const size_t size = m_table.size() ? m_table.size() * 2 : 64;
    m_table.clear();
    m_table.resize(size);
    const size_t mask = size - 1;
    for (quint32 i = 0, n = count(); i < n; ++i) {
        const char *s = m_bytes.data() + m_offsets[i];
        size_t h = size_t(hashOf(s, size_t(m_offsets[i + 1] - m_offsets[i]))) & mask;
        while (m_table[h] != 0)
            h = (h + 1) & mask;
        m_table[h] = i + 1;
    }
}

// Probes linearly from the text's hash. A slot whose text has the same length and bytes gives its
// index back. The first empty slot takes a new text, which is appended to m_bytes with its end
// offset. Text i spans m_offsets[i] to m_offsets[i+1], which is why a leading 0 is pushed on first
// use.
quint32 TextPool::intern(const char *s, size_t n)
{
    if (m_offsets.size() == 0)
        m_offsets.push_back(0);
    if (m_table.size() == 0)
        grow();
    const size_t mask = m_table.size() - 1;
    size_t h = size_t(hashOf(s, n)) & mask;
    for (;;) {
        const quint32 slot = m_table[h];
        if (slot == 0)
            break;
        const quint32 i = slot - 1;
        const quint64 begin = m_offsets[i];
        // The empty text matches on length alone, so memcmp is never called for it.
        if (m_offsets[i + 1] - begin == n && (n == 0 || std::memcmp(m_bytes.data() + begin, s, n) == 0))
            return i;
        h = (h + 1) & mask;
    }
    const quint32 index = count();
    const size_t at = m_bytes.size();
    m_bytes.resize(at + n);
    if (n)
        std::memcpy(m_bytes.data() + at, s, n);
    m_offsets.push_back(quint64(at + n));
    m_table[h] = index + 1;
    // The load stays at half or below. With 64 slots, the 33rd text makes 66 > 64 and grows the
    // table to 128, so probing always meets an empty slot.
    if (size_t(count()) * 2 > m_table.size())
        grow();
    return index;
}

QVariant TextPool::value(quint32 index) const
{
    const char *s = m_bytes.data() + m_offsets[index];
    const qsizetype n = qsizetype(m_offsets[index + 1] - m_offsets[index]);
    // A pool of more than kDecodeLimit texts decodes on each call and drops any cache built while
    // it was smaller.
    if (count() > kDecodeLimit) {
        if (!m_decoded.empty()) {
            m_decoded = {};
            m_done.clear();
        }
        return QVariant(QString::fromUtf8(s, n));
    }
    // m_done marks which cache entries are filled, so an entry is not judged by its content.
    if (m_done.test(index))
        return m_decoded[index];
    // The cache is sized to the pool's count at this moment. Texts added later resize it again
    // when they are first read.
    if (m_decoded.size() <= size_t(index))
        m_decoded.resize(size_t(count()));
    m_decoded[index] = QVariant(QString::fromUtf8(s, n));
    m_done.set(index, true);
    return m_decoded[index];
}

QString TextPool::text(quint32 index) const
{
    // value always holds a QString made by fromUtf8, so the cast is to that type.
    const QVariant v = value(index);
    return *static_cast<const QString *>(v.constData());
}

QByteArray TextPool::bytes(quint32 index) const
{
    return QByteArray(m_bytes.data() + m_offsets[index], qsizetype(m_offsets[index + 1] - m_offsets[index]));
}

void TextPool::clear()
{
    m_bytes.clear();
    m_offsets.clear();
    m_table.clear();
    m_decoded = {};
    m_done.clear();
}

size_t TextPool::memoryBytes() const
{
    // An estimate: each decoded string counts 2 bytes per UTF-16 unit plus a fixed 32, each offset
    // 8 bytes and each table slot 4.
    size_t decoded = 0;
    for (const QVariant &v : m_decoded)
        decoded += sizeof(QVariant) + (v.isValid() ? size_t(static_cast<const QString *>(v.constData())->size()) * 2 + 32 : 0);
    return m_bytes.size() + m_offsets.size() * 8 + m_table.size() * 4 + decoded;
}

// ---------------------------------------------------------------- DatasetStore

void DatasetStore::reset(int columns)
{
    m_columns.clear();
    // A negative column count gives a store with no columns.
    m_columns.resize(size_t(columns > 0 ? columns : 0));
    m_rows = 0;
}

int DatasetStore::appendRow()
{
    // Cells past the end of a column's arrays read as NULL: nothing to write for a new row.
    return m_rows++;
}

void DatasetStore::clearOdd(Column &c, int row)
{
    // The any flag is tested first, so a column that never had an odd cell skips the bit lookup.
    // The flag stays set once it is marked.
    if (c.odd.any() && c.odd.test(size_t(row))) {
        c.odd.set(size_t(row), false);
        c.aside.remove(row);
    }
}

void DatasetStore::setOdd(Column &c, int row, const QVariant &v)
{
    c.odd.set(size_t(row), true);
    c.odd.markAny();
    c.aside.insert(row, v);
    // present is cleared so that a packed slot left from an earlier write is not taken as this
    // row's value.
    c.present.set(size_t(row), false);
}

// A NULL from the engine is a null QString. The first NULL a column sees fixes its nullType. If
// that type was another one, or the column holds variants, the null text goes through setValue, so
// it reads back as a null QString.
void DatasetStore::setNull(int row, int column)
{
    Column &c = m_columns[size_t(column)];
    if (!c.nullSeen) {
        c.nullSeen = true;
        c.nullType = QMetaType::QString;
    }
    if (c.nullType != QMetaType::QString || c.packing == Packing::Variant) {
        setValue(row, column, QVariant(QMetaType::fromType<QString>()));
        return;
    }
    clearOdd(c, row);
    c.present.set(size_t(row), false);
}

// An integer packs only into a number column whose integer type is LongLong. An Int column, or a
// text or date column, sends it through setValue, where it is kept aside or as a variant.
void DatasetStore::setInteger(int row, int column, qint64 value)
{
    Column &c = m_columns[size_t(column)];
    if (c.packing == Packing::Empty) {
        c.packing = Packing::Number;
        c.numberType = QMetaType::LongLong;
    }
    if (c.packing != Packing::Number || c.numberType != QMetaType::LongLong) {
        setValue(row, column, QVariant(qlonglong(value)));
        return;
    }
    clearOdd(c, row);
    putNumber(c, row, quint64(value), false);
}

void DatasetStore::setDouble(int row, int column, double value)
{
    Column &c = m_columns[size_t(column)];
    // A double fits any number column, whatever its integer type, because the doubles bit marks
    // the slot.
    if (c.packing == Packing::Empty)
        c.packing = Packing::Number;
    if (c.packing != Packing::Number) {
        setValue(row, column, QVariant(value));
        return;
    }
    clearOdd(c, row);
    putNumber(c, row, bitsOf(value), true);
}

void DatasetStore::putNumber(Column &c, int row, quint64 bits, bool isDouble)
{
    // packed grows zero-filled up to the row. Rows skipped in between stay NULL because their
    // present bit is 0.
    if (c.packed.size() <= size_t(row))
        c.packed.resize(size_t(row) + 1);
    c.packed[size_t(row)] = bits;
    c.doubles.set(size_t(row), isDouble);
    c.present.set(size_t(row), true);
}

// The engine's UTF-8 is interned directly, with no QString made. lastText stays as it was, and
// lastIndex stays valid because the pool only grows.
void DatasetStore::setText(int row, int column, const char *utf8, size_t size)
{
    Column &c = m_columns[size_t(column)];
    if (c.packing == Packing::Empty)
        c.packing = Packing::Text;
    if (c.packing != Packing::Text) {
        setValue(row, column, QVariant(QString::fromUtf8(utf8, qsizetype(size))));
        return;
    }
    clearOdd(c, row);
    putText(c, row, c.pool.intern(utf8, size));
    c.present.set(size_t(row), true);
}

void DatasetStore::putText(Column &c, int row, quint32 index)
{
    // 16-bit indexes hold 0 to 65535. The first index of 65536 (the 65537th distinct text) copies
    // every index so far into the 32-bit array, and all later writes go there.
    if (!c.wide && index > 0xffff) {
        // The column has outgrown 16-bit indexes: widen them once.
        c.texts.resize(c.narrow.size());
        for (size_t i = 0; i < c.narrow.size(); ++i)
            c.texts[i] = c.narrow[i];
        c.narrow.clear();
        c.wide = true;
    }
    if (c.wide) {
        if (c.texts.size() <= size_t(row))
            c.texts.resize(size_t(row) + 1);
        c.texts[size_t(row)] = index;
    } else {
        if (c.narrow.size() <= size_t(row))
            c.narrow.resize(size_t(row) + 1);
        c.narrow[size_t(row)] = quint16(index);
    }
}

DatasetStore::Packing DatasetStore::packingFor(const QVariant &v) const
{
    switch (v.typeId()) {
    case QMetaType::LongLong: case QMetaType::Int: case QMetaType::Double:
        return Packing::Number;
    case QMetaType::QString:
        return Packing::Text;
    case QMetaType::QDateTime:
        // Only local-time date-times pack as dates, because the slot holds milliseconds since the
        // epoch and reads back through fromMSecsSinceEpoch, which gives local time.
        return v.toDateTime().timeSpec() == Qt::LocalTime ? Packing::Date : Packing::Variant;
    case QMetaType::QDate:
        return Packing::Date;
    default:
        return Packing::Variant;
    }
}

bool DatasetStore::fits(const Column &c, const QVariant &v) const
{
    switch (c.packing) {
    case Packing::Number:
        // A number column takes doubles and integers of its one integer type. An Int in a LongLong
        // column is kept aside so that it reads back as Int.
        return v.typeId() == QMetaType::Double || v.typeId() == c.numberType;
    case Packing::Text:
        return v.typeId() == QMetaType::QString;
    case Packing::Date:
        if (v.typeId() != c.dateType)
            return false;
        if (c.dateType == QMetaType::QDate)
            return v.toDate().isValid();
        {
            // A date-time fits only if a round trip through milliseconds gives back an equal
            // value. Anything the slot would change is kept aside.
            const QDateTime dt = v.toDateTime();
            return dt.isValid() && dt.timeSpec() == Qt::LocalTime
                   && QDateTime::fromMSecsSinceEpoch(dt.toMSecsSinceEpoch()) == dt;
        }
    case Packing::Variant:
        return true;
    case Packing::Empty:
        return false;
    }
    return false;
}

void DatasetStore::writePacked(Column &c, int row, const QVariant &v)
{
    switch (c.packing) {
    case Packing::Number:
        if (v.typeId() == QMetaType::Double)
            putNumber(c, row, bitsOf(*static_cast<const double *>(v.constData())), true);
        else
            putNumber(c, row, quint64(v.toLongLong()), false);
        break;
    case Packing::Text: {
        const QString &text = *static_cast<const QString *>(v.constData());
        // Equal texts in a run reuse the last pool index, which skips both the UTF-8 encoding and
        // the hash lookup.
        if (c.lastText.isNull() || text != c.lastText) {
            const QByteArrayView utf8 = m_utf8.encode(text);
            c.lastIndex = c.pool.intern(utf8.data(), size_t(utf8.size()));
            c.lastText = text;
        }
        putText(c, row, c.lastIndex);
        c.present.set(size_t(row), true);
        break;
    }
    case Packing::Date:
        if (c.packed.size() <= size_t(row))
            c.packed.resize(size_t(row) + 1);
        // Dates are kept as Julian day numbers and date-times as milliseconds since the epoch.
        // Both are cast into the unsigned slot and cast back when read.
        c.packed[size_t(row)] = c.dateType == QMetaType::QDate ? quint64(v.toDate().toJulianDay())
                                                              : quint64(v.toDateTime().toMSecsSinceEpoch());
        c.present.set(size_t(row), true);
        break;
    case Packing::Variant:
        // Rows skipped before this one are filled with the column's null value.
        if (c.variants.size() <= size_t(row))
            c.variants.resize(size_t(row) + 1, nullOf(c));
        c.variants[size_t(row)] = v;
        break;
    case Packing::Empty:
        break;
    }
}

// Only a switch to Variant does any work. Every row's current value, odd cells included, is read
// through value() before the packed arrays are freed, so each cell reads the same afterwards.
void DatasetStore::pack(Column &c, Packing packing)
{
    if (packing != Packing::Variant) {
        c.packing = packing;
        return;
    }
    // Every cell becomes a QVariant of its own: the column held values of unrelated types.
    std::vector<QVariant> all;
    all.reserve(size_t(m_rows));
    for (int row = 0; row < m_rows; ++row)
        all.push_back(value(row, int(&c - m_columns.data())));
    c.packed.clear();
    c.texts.clear();
    c.narrow.clear();
    c.wide = false;
    c.pool.clear();
    c.lastText = QString();
    c.present.clear();
    c.doubles.clear();
    c.odd.clear();
    c.aside.clear();
    c.variants = std::move(all);
    c.packing = Packing::Variant;
}

void DatasetStore::setValue(int row, int column, const QVariant &value)
{
    Column &c = m_columns[size_t(column)];
    if (c.packing == Packing::Variant) {
        writePacked(c, row, value);
        return;
    }
    // The first NULL fixes nullType. Later valid NULLs of that type are just an absent bit.
    // Others, including an invalid QVariant, are kept aside so their own type reads back.
    if (value.isNull()) {
        if (!c.nullSeen) {
            c.nullSeen = true;
            c.nullType = value.typeId();
        }
        if (value.typeId() == c.nullType && value.isValid()) {
            clearOdd(c, row);
            c.present.set(size_t(row), false);
        } else {
            setOdd(c, row, value);
        }
        return;
    }
    // An empty column takes its packing from this first non-NULL value. A value of no packed kind
    // turns the column to Variant at once.
    if (c.packing == Packing::Empty) {
        const Packing p = packingFor(value);
        if (p == Packing::Number && value.typeId() != QMetaType::Double)
            c.numberType = value.typeId();
        if (p == Packing::Date)
            c.dateType = value.typeId();
        if (p == Packing::Variant) {
            pack(c, p);
            writePacked(c, row, value);
            return;
        }
        c.packing = p;
    }
    if (fits(c, value)) {
        clearOdd(c, row);
        writePacked(c, row, value);
    } else {
        setOdd(c, row, value);
    }
}

QVariant DatasetStore::value(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    // Odd cells win over the packing, since their packed slot may hold nothing for this row.
    if (c.odd.any() && c.odd.test(size_t(row)))
        return c.aside.value(row);
    switch (c.packing) {
    case Packing::Variant:
        return size_t(row) < c.variants.size() ? c.variants[size_t(row)] : nullOf(c);
    case Packing::Empty:
        return nullOf(c);
    default:
        break;
    }
    if (!c.present.test(size_t(row)))
        return nullOf(c);
    switch (c.packing) {
    case Packing::Number: {
        const quint64 slot = c.packed[size_t(row)];
        if (c.doubles.test(size_t(row)))
            return QVariant(doubleOf(slot));
        // Integers in an Int column were written from an Int, so narrowing the slot back loses
        // nothing.
        if (c.numberType == QMetaType::Int)
            return QVariant(int(qint64(slot)));
        return QVariant(qlonglong(slot));
    }
    case Packing::Text:
        return c.pool.value(c.wide ? c.texts[size_t(row)] : quint32(c.narrow[size_t(row)]));
    case Packing::Date:
        if (c.dateType == QMetaType::QDate)
            return QVariant(QDate::fromJulianDay(qint64(c.packed[size_t(row)])));
        return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(c.packed[size_t(row)])));
    default:
        return {};
    }
}

bool DatasetStore::isNull(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    if (c.odd.any() && c.odd.test(size_t(row)))
        return c.aside.value(row).isNull();
    if (c.packing == Packing::Variant)
        return size_t(row) >= c.variants.size() || c.variants[size_t(row)].isNull();
    return !c.present.test(size_t(row));
}

double DatasetStore::numberAt(int row, int column) const
{
    const Column &c = m_columns[size_t(column)];
    const quint64 slot = c.packed[size_t(row)];
    // There is no odd or present check here. Callers keep to the header's rule of plain, non-NULL
    // cells in a number column.
    return c.doubles.test(size_t(row)) ? doubleOf(slot) : double(qint64(slot));
}

bool DatasetStore::summand(int row, int column, double *out) const
{
    const Column &c = m_columns[size_t(column)];
    // Odd, variant and text cells go through their QVariant and fieldorder::summandOf. A NULL
    // number, or a date or empty column, gives false.
    if ((c.odd.any() && c.odd.test(size_t(row))) || c.packing == Packing::Variant || c.packing == Packing::Text)
        return fieldorder::summandOf(value(row, column), out);
    if (c.packing != Packing::Number || !c.present.test(size_t(row)))
        return false;
    *out = numberAt(row, column);
    return true;
}

size_t DatasetStore::memoryBytes() const
{
    size_t total = 0;
    for (const Column &c : m_columns) {
        // A rough figure: the bit arrays count as a quarter byte per row, and each aside entry as
        // 64 bytes.
        total += c.packed.size() * 8 + c.texts.size() * 4 + c.narrow.size() * 2 + c.pool.memoryBytes() + size_t(m_rows) / 4;
        total += c.variants.size() * sizeof(QVariant) + size_t(c.aside.size()) * 64;
    }
    return total;
}

} // namespace wage
