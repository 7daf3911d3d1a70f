/*
 * Reads the rows of an executed query into value lists handed to a sink, stepping the SQLite
 * statement directly when the query exposes one and using QSqlQuery otherwise. Texts of each
 * column can pass through a pool so repeats come out as one shared QString. A helper clears the
 * upper vector register state on x86-64 CPUs with AVX.
 */
#include "db/datasetrows.h"

#include <QHash>
#include <QSqlError>
#include <QSqlResult>

#include <sqlite3.h>

#include <vector>

namespace wage {

namespace {

// Distinct texts kept per column while reading; a column with more (notes, numbers of their
// own) stops sharing, so the pool never outgrows the rows. So does a column whose first rows
// hardly repeat a text (numbers, names of a list of people): sharing there costs more than it saves.
constexpr int kPoolLimit = 4096;
constexpr int kPoolTrial = 256;

// One pool per column, keyed by UTF-8 bytes; a repeat returns the QString made the first time.
struct TextPool {
    QHash<QByteArray, QString> texts;
    int read = 0;
    bool off = false;

    QString text(const char *s, int n)
    {
        if (off)
            return QString::fromUtf8(s, n);
        ++read;
        const auto it = texts.constFind(QByteArray::fromRawData(s, n));
        if (it != texts.constEnd())
            return it.value();
        QString v = QString::fromUtf8(s, n);
        // Sharing stops when the pool is full or, after 256 reads, more than three quarters were
        // new: 193 distinct of 256 gives 772 > 768. The pool is freed then.
        if (texts.size() >= kPoolLimit || (read >= kPoolTrial && texts.size() * 4 > read * 3)) {
            off = true;
            texts = {};
            return v;
        }
        texts.insert(QByteArray(s, n), v);
        return v;
    }

    void share(QVariant &v)
    {
        if (off || v.typeId() != QMetaType::QString || v.isNull())
            return;
        // The text goes back to UTF-8 only to look it up in the same pool.
        const QByteArray utf8 = static_cast<const QString *>(v.constData())->toUtf8();
        v = text(utf8.constData(), int(utf8.size()));
    }
};

} // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace {
// Runs vzeroupper only when the CPU reports AVX, tested once at load.
__attribute__((target("avx"))) void zeroUpper()
{
    __builtin_ia32_vzeroupper();
}
const bool hasAvx = __builtin_cpu_supports("avx");
} // namespace

void clearUpperVectorState()
{
    if (hasAvx)
        zeroUpper();
}
#else
void clearUpperVectorState() {}
#endif

// Null unless the result handle's type name shows a SQLite statement.
sqlite3_stmt *statementOf(const QSqlQuery &q)
{
    const QSqlResult *r = q.result();
    if (!r)
        return nullptr;
    const QVariant h = r->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(h.constData());
}

QVariant statementValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_NULL:
        // NULL comes back as a null QString variant, which the pools skip.
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
                                   sqlite3_column_bytes(stmt, column)));
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                          sqlite3_column_bytes(stmt, column)));
    }
}

// True when the rows ran out without error; a failed SQLite step writes the engine's message to
// *error and returns false.
bool readQueryRows(QSqlQuery &q, sqlite3 *handle, int columns, const RowSink &row, QString *error, bool shareTexts)
{
    std::vector<TextPool> pools(size_t(columns > 0 ? columns : 0));
    for (TextPool &pool : pools)
        pool.off = !shareTexts;
    QVariantList values;
    // The driver has fetched the first row already; it is taken from there.
    if (!q.next())
        return !q.lastError().isValid() || q.lastError().type() == QSqlError::NoError;
    values.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        QVariant v = q.value(i);
        pools[size_t(i)].share(v);
        values.append(std::move(v));
    }
    row(values);
    // From the second row on the statement is stepped directly, continuing where the driver
    // stopped.
    sqlite3_stmt *stmt = handle ? statementOf(q) : nullptr;
    if (!stmt) {
        while (q.next()) {
            values = QVariantList();
            values.reserve(columns);
            for (int i = 0; i < columns; ++i)
                values.append(q.value(i));
            row(values);
        }
        return !q.lastError().isValid() || q.lastError().type() == QSqlError::NoError;
    }
    // The same values the driver gives, read straight from the statement.
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW) {
            *error = QString::fromUtf8(sqlite3_errmsg(handle));
            return false;
        }
        values = QVariantList();
        values.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_type(stmt, i) == SQLITE_TEXT) {
                const char *s = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                values.append(QVariant(pools[size_t(i)].text(s, sqlite3_column_bytes(stmt, i))));
            } else {
                values.append(statementValue(stmt, i));
            }
        }
        row(values);
    }
}

} // namespace wage
