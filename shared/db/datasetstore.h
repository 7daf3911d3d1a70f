#pragma once
// The rows of an open dataset, kept by column. A piece-record table holds millions of rows whose
// texts repeat (workers, products, processes, dates), so each column keeps its values packed:
// numbers as 8-byte slots, texts once per distinct value in a pool of UTF-8 with 16-bit indexes
// (32-bit once a column has more than 65536 distinct texts), dates from a server as 8-byte
// slots, and NULL as a bit. A value that does not fit its column's
// packing (a text in a number column, an integer of another width, an invalid QVariant) is kept
// as it was given, aside; so every cell reads back as exactly the QVariant that was stored.
//
// A store belongs to one thread (its dataset's): reading a text may fill a cache.
//
// Arrays grow with realloc: large blocks are remapped rather than copied, and capacity not yet
// written costs no memory, so a store filled row by row never holds two copies of a column.
#include "db/utf8buffer.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace wage {

// A growable array of a trivially copyable type.
template<typename T>
class PackedArray {
public:
    PackedArray() = default;
    PackedArray(const PackedArray &) = delete;
    PackedArray &operator=(const PackedArray &) = delete;
    PackedArray(PackedArray &&o) noexcept : m_data(o.m_data), m_size(o.m_size), m_capacity(o.m_capacity)
    {
        o.m_data = nullptr;
        o.m_size = o.m_capacity = 0;
    }
    PackedArray &operator=(PackedArray &&o) noexcept
    {
        if (this != &o) {
            std::free(m_data);
            m_data = o.m_data;
            m_size = o.m_size;
            m_capacity = o.m_capacity;
            o.m_data = nullptr;
            o.m_size = o.m_capacity = 0;
        }
        return *this;
    }
    ~PackedArray() { std::free(m_data); }

    size_t size() const { return m_size; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T &operator[](size_t i) { return m_data[i]; }
    const T &operator[](size_t i) const { return m_data[i]; }

    void reserve(size_t n)
    {
        if (n <= m_capacity)
            return;
        size_t cap = m_capacity ? m_capacity : 16;
        while (cap < n)
            cap *= 2;
        void *p = std::realloc(m_data, cap * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        m_data = static_cast<T *>(p);
        m_capacity = cap;
    }
    // New elements are zero.
    void resize(size_t n)
    {
        reserve(n);
        if (n > m_size)
            std::memset(static_cast<void *>(m_data + m_size), 0, (n - m_size) * sizeof(T));
        m_size = n;
    }
    void push_back(const T &v)
    {
        if (m_size == m_capacity)
            reserve(m_size + 1);
        m_data[m_size++] = v;
    }
    void clear()
    {
        std::free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

private:
    T *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Bits by row; rows past the end read as 0.
class BitArray {
public:
    bool test(size_t i) const { return (i >> 6) < m_words.size() && (m_words[i >> 6] >> (i & 63)) & 1u; }
    void set(size_t i, bool on)
    {
        if ((i >> 6) >= m_words.size()) {
            if (!on)
                return;
            m_words.resize((i >> 6) + 1);
        }
        if (on)
            m_words[i >> 6] |= quint64(1) << (i & 63);
        else
            m_words[i >> 6] &= ~(quint64(1) << (i & 63));
    }
    bool any() const { return m_any; }
    void markAny() { m_any = true; }
    void clear()
    {
        m_words.clear();
        m_any = false;
    }

private:
    PackedArray<quint64> m_words;
    bool m_any = false;
};

// Distinct texts of one column, each once, as UTF-8.
class TextPool {
public:
    // The index of the text, added when new.
    quint32 intern(const char *s, size_t n);
    quint32 count() const { return quint32(m_offsets.size() ? m_offsets.size() - 1 : 0); }
    // Decoded once while the pool is of modest size, as a text and as the value a cell reads.
    QString text(quint32 index) const;
    QVariant value(quint32 index) const;
    QByteArray bytes(quint32 index) const;
    void clear();
    size_t memoryBytes() const;

private:
    void grow();
    static quint64 hashOf(const char *s, size_t n);
    PackedArray<char> m_bytes;
    PackedArray<quint64> m_offsets;   // count + 1 entries once the first text is in
    PackedArray<quint32> m_table;     // open addressing: index + 1, 0 empty
    mutable std::vector<QVariant> m_decoded;
    mutable BitArray m_done;
};

class DatasetStore {
public:
    enum class Packing : quint8 { Empty, Number, Text, Date, Variant };

    DatasetStore() = default;
    explicit DatasetStore(int columns) { reset(columns); }
    DatasetStore(const DatasetStore &) = delete;
    DatasetStore &operator=(const DatasetStore &) = delete;
    DatasetStore(DatasetStore &&) noexcept = default;
    DatasetStore &operator=(DatasetStore &&) noexcept = default;

    void reset(int columns);
    int columnCount() const { return int(m_columns.size()); }
    int rowCount() const { return m_rows; }

    // A new last row whose cells are NULL as the engine gives it (a null text); the row.
    int appendRow();

    // Filling the cells of a row as they are read.
    void setNull(int row, int column);
    void setInteger(int row, int column, qint64 value);
    void setDouble(int row, int column, double value);
    void setText(int row, int column, const char *utf8, size_t size);
    // Any value: packed where it fits, otherwise kept as given.
    void setValue(int row, int column, const QVariant &value);

    QVariant value(int row, int column) const;
    bool isNull(int row, int column) const;
    // The number a footer adds for the cell; false for NULL and for what is not a number.
    bool summand(int row, int column, double *out) const;

    // For sorting and searching without a QVariant per cell.
    Packing packing(int column) const { return m_columns[size_t(column)].packing; }
    bool hasOddCells(int column) const { return m_columns[size_t(column)].odd.any(); }
    bool isOdd(int row, int column) const { return m_columns[size_t(column)].odd.test(size_t(row)); }
    // Number packing: the value; text packing: the pool index. Only for plain, non-NULL cells.
    double numberAt(int row, int column) const;
    quint32 textIndexAt(int row, int column) const
    {
        const Column &c = m_columns[size_t(column)];
        return c.wide ? c.texts[size_t(row)] : quint32(c.narrow[size_t(row)]);
    }
    const TextPool &pool(int column) const { return m_columns[size_t(column)].pool; }

    // Bytes held, for the benchmarks.
    size_t memoryBytes() const;

private:
    struct Column {
        Packing packing = Packing::Empty;
        int numberType = QMetaType::LongLong;   // the integer type of a number column
        int dateType = QMetaType::QDateTime;    // a date column holds QDateTime or QDate
        int nullType = QMetaType::QString;      // what a NULL cell is
        BitArray present;                        // not NULL (packed columns)
        bool nullSeen = false;
        BitArray doubles;                        // number column: the slot holds a double
        BitArray odd;                            // the cell is kept aside in `aside`
        PackedArray<quint64> packed;             // numbers and dates
        PackedArray<quint16> narrow;             // pool indexes while the pool is small
        PackedArray<quint32> texts;              // pool indexes once it is not
        bool wide = false;
        TextPool pool;
        // The text last written and its pool index: a run writes the same text to row after row.
        QString lastText;
        quint32 lastIndex = 0;
        std::vector<QVariant> variants;          // Variant packing
        QHash<int, QVariant> aside;
    };
    void pack(Column &c, Packing packing);
    bool fits(const Column &c, const QVariant &v) const;
    void setOdd(Column &c, int row, const QVariant &v);
    void clearOdd(Column &c, int row);
    Packing packingFor(const QVariant &v) const;
    QVariant nullOf(const Column &c) const { return QVariant(QMetaType(c.nullType)); }
    void writePacked(Column &c, int row, const QVariant &v);
    static void putText(Column &c, int row, quint32 index);
    static void putNumber(Column &c, int row, quint64 bits, bool isDouble);

    std::vector<Column> m_columns;
    int m_rows = 0;
    Utf8Buffer m_utf8;   // a text being stored
};

} // namespace wage
