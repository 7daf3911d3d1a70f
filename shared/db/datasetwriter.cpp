#include "db/datasetwriter.h"
#include "db/datasetrows.h"

#include "db/sqldates.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QSqlResult>

#include <sqlite3.h>

#include <cmath>

namespace wage {

namespace {

// One static invalid QVariant, so a field past the end of the values list can still be bound by
// address.
const QVariant &noValue()
{
    static const QVariant none;
    return none;
}

// As the driver binds: integers, doubles, blobs, NULL, and everything else as text.
int bindValue(sqlite3_stmt *stmt, int index, const QVariant &v)
{
    // The common values of a post, read in place.
    const int type = v.typeId();
    // Doubles and 64-bit integers are read from the variant's own storage without conversion.
    if (type == QMetaType::Double && !v.isNull())
        return sqlite3_bind_double(stmt, index, *static_cast<const double *>(v.constData()));
    if (type == QMetaType::LongLong && !v.isNull())
        return sqlite3_bind_int64(stmt, index, *static_cast<const qlonglong *>(v.constData()));
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes the engine copy the bytes, because the local QByteArray is
        // destroyed on return.
        return sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return sqlite3_bind_int(stmt, index, v.toInt());
    case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long:
    case QMetaType::ULong:
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::Double: case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::QTime:
        return bindValue(stmt, index, v.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    default: {
        const QByteArray text = v.toString().toUtf8();
        return sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

// The engine's rules for a column's affinity from its declared type, in their order.
char affinityOf(const QString &declared)
{
    // Order matters. "int" is tested first, so "FLOATING POINT" gets integer affinity. An empty
    // type gives 'B', and anything unmatched gives 'N'.
    if (declared.contains(QLatin1String("int"), Qt::CaseInsensitive))
        return 'I';
    if (declared.contains(QLatin1String("char"), Qt::CaseInsensitive) || declared.contains(QLatin1String("clob"), Qt::CaseInsensitive)
        || declared.contains(QLatin1String("text"), Qt::CaseInsensitive))
        return 'T';
    if (declared.trimmed().isEmpty() || declared.contains(QLatin1String("blob"), Qt::CaseInsensitive))
        return 'B';
    if (declared.contains(QLatin1String("real"), Qt::CaseInsensitive) || declared.contains(QLatin1String("floa"), Qt::CaseInsensitive)
        || declared.contains(QLatin1String("doub"), Qt::CaseInsensitive))
        return 'R';
    return 'N';
}

// Whether a numeric affinity might turn the text into a number: it has the shape of a decimal
// number, spaces around it allowed (a wider test than the engine's, never a narrower one).
bool mayReadAsNumber(const QString &text)
{
    // Traces: " 12.5e3 " is true, "1e" is true (exponent digits are optional here), and ".", "-"
    // and "abc" are false because no digit was seen.
    const QChar *p = text.constData(), *end = p + text.size();
    auto space = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; };
    auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    while (p < end && space(*p))
        ++p;
    if (p < end && (*p == u'+' || *p == u'-'))
        ++p;
    bool digits = false;
    while (p < end && digit(*p))
        ++p, digits = true;
    if (p < end && *p == u'.') {
        ++p;
        while (p < end && digit(*p))
            ++p, digits = true;
    }
    if (!digits)
        return false;
    if (p < end && (*p == u'e' || *p == u'E')) {
        ++p;
        if (p < end && (*p == u'+' || *p == u'-'))
            ++p;
        while (p < end && digit(*p))
            ++p;
    }
    while (p < end && space(*p))
        ++p;
    return p == end;
}

} // namespace

// Tells whether the engine stores v exactly as bound under the column's affinity, so insertWritten
// can keep the bound value instead of reading the row back. Where the stored form differs in a
// known way, v is rewritten to it: a null QString for NULL, or an integer for a whole double.
bool DatasetWriter::storedAsBound(const Column &c, QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        // A NULL may become a column's default (NOT NULL ON CONFLICT REPLACE).
        v = QVariant(QMetaType::fromType<QString>());
        // A column with a default may store something other than NULL, so such a NULL counts as
        // unknown.
        return !c.defaulted;
    }
    switch (v.typeId()) {
    case QMetaType::QString:
        // Text stays text unless a numeric affinity reads a number in it.
        return c.affinity == 'T' || c.affinity == 'B' || !mayReadAsNumber(*static_cast<const QString *>(v.constData()));
    case QMetaType::LongLong:
        return c.affinity == 'I' || c.affinity == 'N' || c.affinity == 'B';
    case QMetaType::Double: {
        const double d = *static_cast<const double *>(v.constData());
        // Non-finite doubles are always unknown. Text affinity turns a double into text, so it is
        // unknown too. Real affinity keeps any finite double except negative zero.
        if (!std::isfinite(d) || c.affinity == 'T' || c.affinity == 'R')
            return c.affinity == 'R' && std::isfinite(d) && !(d == 0 && std::signbit(d));
        if (c.affinity == 'B')
            return true;
        // Integer and numeric affinity keep a whole number as an integer.
        if (d == std::trunc(d)) {
            // Whole doubles of 9e15 or more in magnitude count as unknown. Smaller ones become
            // integers, so 3.0 bound to an INTEGER column is kept as qlonglong 3.
            if (std::fabs(d) >= 9.0e15)
                return false;
            v = QVariant(qlonglong(d));
        }
        return true;
    }
    case QMetaType::QByteArray:
        return true;   // no affinity changes a blob
    // Dates, booleans and other types count as unknown, so the row is read back.
    default:
        return false;
    }
}

// True when the table has no trigger (main or temp) and is not a virtual table, so the inserted
// row holds what was bound. The answer is cached in m_plainTable and asked again only when the
// statement's reprepare count changes.
bool DatasetWriter::rowStoredAsWritten(Statement &insert)
{
    sqlite3_stmt *stmt = insert.stmt;
    if (!stmt)
        return false;
    // The statement is made again whenever the schema changed: a trigger added or dropped.
    const int made = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (made == insert.schemaSeen)
        return m_plainTable;
    insert.schemaSeen = made;
    m_plainTable = false;
    // A name the registry holds otherwise (quoted, with its schema) is not looked up.
    for (const QChar ch : std::as_const(m_table))
        if (!(ch.isLetterOrNumber() || ch == QLatin1Char('_')))
            return false;
    sqlite3_stmt *q = nullptr;
    // ?1 is used in all three counts, and the sum is 0 only for a plain table.
    const char *sql = "SELECT (SELECT count(*) FROM sqlite_master WHERE type='trigger' AND tbl_name=?1 COLLATE NOCASE)"
                      " + (SELECT count(*) FROM sqlite_temp_master WHERE type='trigger' AND tbl_name=?1 COLLATE NOCASE)"
                      " + (SELECT count(*) FROM sqlite_master WHERE name=?1 COLLATE NOCASE AND sql LIKE 'create virtual%')";
    if (sqlite3_prepare_v2(sqlite3_db_handle(stmt), sql, -1, &q, nullptr) != SQLITE_OK) {
        sqlite3_finalize(q);
        return false;
    }
    const QByteArray name = m_table.toUtf8();
    sqlite3_bind_text(q, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    // A failed step leaves m_plainTable false, which makes insertWritten read the row back.
    m_plainTable = sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int(q, 0) == 0;
    sqlite3_finalize(q);
    return m_plainTable;
}

int DatasetWriter::bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    // The UTF-8 goes into a buffer of this parameter that outlives the run: no copy by the
    // engine and, after the first records, no allocation.
    if (m_textScratch.size() < size_t(index))
        m_textScratch.resize(size_t(index));
    BoundText &bound = m_textScratch[size_t(index) - 1];
    // The same string (held here, so not changed in place since): its UTF-8 is still there.
    if (!(text.isSharedWith(bound.text) && text.constData() == bound.text.constData() && text.size() == bound.text.size())) {
        bound.utf8 = bound.buffer.encode(text);
        bound.text = text;
    }
    // SQLITE_STATIC lets the engine read the bytes in place. They stay in this parameter's buffer
    // until the same index is bound again.
    return sqlite3_bind_text(stmt, index, bound.utf8.data(), int(bound.utf8.size()), SQLITE_STATIC);
}

DatasetWriter::DatasetWriter() = default;
DatasetWriter::~DatasetWriter() = default;

void DatasetWriter::dropStatements()
{
    // The two recent-statement pointers point into m_statements, so they are forgotten together
    // with it.
    m_statements.clear();
    m_last = nullptr;
    m_lastSql.clear();
    m_before = nullptr;
    m_beforeSql.clear();
}

void DatasetWriter::reset()
{
    dropStatements();
    m_handle = nullptr;
    m_shapes.clear();
    m_lastShape.clear();
    m_lastShapeSql.clear();
    m_lastInsertShape.clear();
    m_lastInsertSql.clear();
    m_locating.clear();
    m_signature.clear();
    m_table.clear();
    m_columns.clear();
    m_fieldColumn.clear();
    m_keyFields.clear();
    m_identityField = -1;
}

void DatasetWriter::finish()
{
    // A closed dataset holds no statement of the connection, which may then close freely.
    dropStatements();
    // Unlike reset, this keeps the table description and the SQL texts per shape, so a later write
    // prepares its statements again from them.
    m_handle = nullptr;
}

QString DatasetWriter::declaredType(int field) const
{
    const int c = baseColumnOfField(field);
    return c < 0 ? QString() : m_columns[c].type;
}

QStringList DatasetWriter::keyColumns() const
{
    // Column names of the key fields in key order. The list is empty when describe found no key.
    QStringList out;
    for (int f : m_keyFields)
        out.append(m_columns[m_fieldColumn[f]].name);
    return out;
}

void DatasetWriter::describe(Connection *connection, const QString &table, const QStringList &fieldNames,
                             const QStringList &keyFields)
{
    // Describing the same table, fields and key again on the same connection keeps everything
    // already prepared. m_signature is empty only before the first describe.
    const QString signature = table + QLatin1Char('\n') + fieldNames.join(QLatin1Char('\t')) + QLatin1Char('\n')
                              + keyFields.join(QLatin1Char('\t'));
    if (connection == m_connection && signature == m_signature && !m_signature.isEmpty())
        return;
    reset();
    m_connection = connection;
    m_embedded = connection && connection->isEmbedded();
    m_signature = signature;
    // Every field starts unmapped (-1). An unmapped field is never written or used to locate a
    // row.
    m_fieldColumn = QVector<int>(fieldNames.size(), -1);
    if (!connection || table.isEmpty())
        return;
    m_table = table;

    QList<int> pkColumns;   // in key order
    const QSqlDatabase db = connection->database();
    if (m_embedded) {
        QSqlQuery q(db);
        QString name = table;
        // Inner double quotes are doubled so the name stays one quoted identifier.
        name.replace(QLatin1Char('"'), QLatin1String("\"\""));
        if (!q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(name)))
            return;
        QMap<int, int> pkOrder;
        while (q.next()) {
            Column c;
            c.name = q.value(1).toString();
            c.type = q.value(2).toString();
            c.blob = c.type.contains(QLatin1String("blob"), Qt::CaseInsensitive)
                     || c.type.contains(QLatin1String("image"), Qt::CaseInsensitive);
            c.defaulted = !q.value(4).isNull();
            c.affinity = affinityOf(c.type);
            // pk is the column's 1-based position in the primary key, or 0. The map orders the
            // columns by that position.
            const int pk = q.value(5).toInt();
            if (pk > 0)
                pkOrder.insert(pk, m_columns.size());
            m_columns.append(c);
        }
        pkColumns = pkOrder.values();
        // A single INTEGER PRIMARY KEY is SQLite's row id: the auto-number of the table.
        if (pkColumns.size() == 1 && m_columns[pkColumns[0]].type.compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0)
            m_columns[pkColumns[0]].identity = true;
    } else {
        // On other engines, the declared type is derived from the driver's field type, and image
        // columns are marked as blobs.
        const QSqlRecord rec = db.record(table);
        for (int i = 0; i < rec.count(); ++i) {
            const QSqlField f = rec.field(i);
            Column c;
            c.name = f.name();
            switch (f.metaType().id()) {
            case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::Short:
                c.type = QStringLiteral("int"); break;
            case QMetaType::Double: c.type = QStringLiteral("float"); break;
            case QMetaType::Bool: c.type = QStringLiteral("bit"); break;
            case QMetaType::QDate: case QMetaType::QDateTime: case QMetaType::QTime:
                c.type = QStringLiteral("datetime"); break;
            case QMetaType::QByteArray: c.type = QStringLiteral("image"); c.blob = true; break;
            default: c.type = QStringLiteral("text"); break;
            }
            c.identity = f.isAutoValue();
            m_columns.append(c);
        }
        const QSqlIndex pk = db.primaryIndex(table);
        for (int i = 0; i < pk.count(); ++i)
            for (int c = 0; c < m_columns.size(); ++c)
                if (m_columns[c].name.compare(pk.fieldName(i), Qt::CaseInsensitive) == 0)
                    pkColumns.append(c);
        // With no primary index, auto-value columns serve as the key.
        if (pkColumns.isEmpty())
            for (int c = 0; c < m_columns.size(); ++c)
                if (m_columns[c].identity)
                    pkColumns.append(c);
    }
    if (m_columns.isEmpty()) {
        m_table.clear();
        return;
    }

    // Names match without regard to case. The loop stops at the first column of that name.
    for (int f = 0; f < fieldNames.size(); ++f) {
        for (int c = 0; c < m_columns.size(); ++c) {
            if (m_columns[c].name.compare(fieldNames[f], Qt::CaseInsensitive) != 0)
                continue;
            // A column selected twice is written through its first field only.
            if (!m_fieldColumn.contains(c))
                m_fieldColumn[f] = c;
            break;
        }
        // m_identityField is the field written to the auto-number column. Only one field can map
        // to it.
        if (m_fieldColumn[f] >= 0 && m_columns[m_fieldColumn[f]].identity)
            m_identityField = f;
    }

    auto fieldOfColumn = [this](int c) { return int(m_fieldColumn.indexOf(c)); };
    QList<int> key;
    // Every given key name must be a mapped field. One unknown name empties the key, as does a
    // primary-key column that was not selected, and locatingFields then falls back on all columns.
    if (!keyFields.isEmpty()) {
        for (const QString &k : keyFields) {
            int found = -1;
            for (int f = 0; f < fieldNames.size(); ++f)
                if (m_fieldColumn[f] >= 0 && fieldNames[f].compare(k.trimmed(), Qt::CaseInsensitive) == 0)
                    found = f;
            if (found < 0) {
                key.clear();
                break;
            }
            key.append(found);
        }
    } else {
        for (int c : pkColumns) {
            const int f = fieldOfColumn(c);
            if (f < 0) {
                key.clear();
                break;
            }
            key.append(f);
        }
    }
    m_keyFields = key;
    m_locating = locatingFields();
}

QString DatasetWriter::quoted(const QString &name) const
{
    // Each form doubles its closing character, so a]b becomes [a]]b] and a"b becomes "a""b".
    if (m_embedded) {
        QString n = name;
        n.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + n + QLatin1Char('"');
    }
    QString n = name;
    n.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + n + QLatin1Char(']');
}

QVariant DatasetWriter::bindable(const QVariant &value) const
{
    // A NULL binds as a null QString. On the embedded engine, dates and date-times are turned into
    // the stored form that sql::storedDateOnly and sql::storedDate give.
    if (!value.isValid() || value.isNull())
        return QVariant(QMetaType::fromType<QString>());
    if (value.typeId() == QMetaType::QDate && m_embedded)
        return sql::storedDateOnly(value.toDate());
    if (value.typeId() == QMetaType::QDateTime && m_embedded)
        return sql::storedDate(value.toDateTime());
    return value;
}

void DatasetWriter::requireTable(const QString &what) const
{
    if (!canWrite())
        throw DbError(QStringLiteral("无法%1：查询没有可写回的数据表").arg(what), QString());
}

QList<int> DatasetWriter::locatingFields() const
{
    if (!m_keyFields.isEmpty())
        return m_keyFields;
    // No key: the row is the one whose every column still holds what was read.
    QList<int> out;
    for (int f = 0; f < m_fieldColumn.size(); ++f) {
        const int c = m_fieldColumn[f];
        if (c >= 0 && !(m_columns[c].blob && !m_embedded))
            out.append(f);
    }
    return out;
}

// After the SET part of the shape, writes 'W' and then 'v' or 'n' for each locating field. It
// queues only non-NULL values, because whereText writes IS NULL with no parameter for the NULL
// ones. The caller's shape has room for 1 + m_locating.size() marks.
void DatasetWriter::whereBinds(const StoredRow &original, char *shape)
{
    *shape++ = 'W';
    for (int f : m_locating) {
        const QVariant &v = original.at(f);
        const bool null = v.isNull();
        *shape++ = null ? 'n' : 'v';
        if (!null)
            m_binds.push_back(&v);
    }
}

QString DatasetWriter::whereText(const StoredRow &original) const
{
    QStringList parts;
    for (int f : m_locating) {
        const QString col = quoted(m_columns[m_fieldColumn[f]].name);
        parts.append(original.at(f).isNull() ? col + QLatin1String(" IS NULL") : col + QLatin1String("=?"));
    }
    return parts.join(QLatin1String(" AND "));
}

DatasetWriter::Statement &DatasetWriter::prepared(const QString &sql)
{
    // A connection closed and opened again has a new driver; statements of the old one are dead.
    // On the embedded engine its handle tells the same for less.
    sqlite3 *handle = m_embedded ? m_connection->sqliteHandle() : nullptr;
    // A null handle is the case off the embedded engine, where the driver pointer tells whether
    // the connection changed.
    if (!handle || handle != m_handle) {
        const QSqlDriver *driver = m_connection->database().driver();
        if (driver != m_driver || handle != m_handle) {
            dropStatements();
            m_driver = driver;
        }
        m_handle = handle;
    }
    // A run of posts uses one statement: its text is the very string of the last run.
    if (m_last && sql.constData() == m_lastSql.constData() && sql.size() == m_lastSql.size())
        return *m_last;
    // The statement before the last is kept too. Alternating between two texts, such as an insert
    // and its read-back, therefore also skips the hash lookup; the two just swap places.
    if (m_before && sql.constData() == m_beforeSql.constData() && sql.size() == m_beforeSql.size()) {
        std::swap(m_last, m_before);
        std::swap(m_lastSql, m_beforeSql);
        return *m_last;
    }
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        // Each SQL text gets one forward-only QSqlQuery, prepared once and reused across runs.
        auto s = std::make_shared<Statement>(Statement{QSqlQuery(m_connection->database()), nullptr});
        QSqlQuery &q = s->query;
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            const QString text = q.lastError().databaseText().trimmed().isEmpty() ? q.lastError().text()
                                                                                   : q.lastError().databaseText();
            throw DbError(QStringLiteral("数据库错误：%1").arg(text.trimmed()), sql);
        }
        // On the embedded engine, the raw statement is kept so run can bind and step it directly.
        s->stmt = m_embedded ? statementOf(q) : nullptr;
        // Going past 64 statements drops them all before the new one is added, which bounds how
        // many stay prepared.
        if (m_statements.size() > 64)
            dropStatements();
        it = m_statements.insert(sql, s);
    }
    m_before = m_last;
    m_beforeSql = m_lastSql;
    m_last = it.value().get();
    m_lastSql = sql;
    return *m_last;
}

// Binds m_binds in order as parameters 1 to n, executes, and returns the number of rows affected.
// insertId, when given, receives the new row id. The pointers in m_binds must still be valid here.
int DatasetWriter::run(const QString &sql, QVariant *insertId)
{
    if (!m_connection || !m_connection->isOpen())
        throw DbError(QStringLiteral("数据库未打开"), sql);
    Statement &prep = prepared(sql);
    emit m_connection->statementRun(sql);
    if (sqlite3_stmt *stmt = prep.stmt) {
        // Every run ends with a reset, and binds every parameter of its statement.
        sqlite3 *db = sqlite3_db_handle(stmt);
        clearUpperVectorState();
        int rc = SQLITE_OK;
        for (size_t i = 0; i < m_binds.size() && rc == SQLITE_OK; ++i) {
            const QVariant &v = *m_binds[i];
            const int t = v.typeId();
            // Non-null texts use bindText's per-parameter buffers. Dates take their stored form
            // through bindable first. Everything else binds as the driver would.
            if (t == QMetaType::QString && !v.isNull())
                rc = bindText(stmt, int(i) + 1, *static_cast<const QString *>(v.constData()));
            else
                rc = t == QMetaType::QDate || t == QMetaType::QDateTime ? bindValue(stmt, int(i) + 1, bindable(v))
                                                                        : bindValue(stmt, int(i) + 1, v);
        }
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        // The engine's message is read before the statement is reset and its bindings cleared, so
        // the next run starts clean after a failure.
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            const QString text = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            throw DbError(QStringLiteral("数据库错误：%1").arg(text.trimmed()), sql);
        }
        const int affected = sqlite3_changes(db);
        if (insertId)
            *insertId = QVariant(qlonglong(sqlite3_last_insert_rowid(db)));
        // After success, only a reset is done. The next run binds every parameter again, so old
        // bindings never leak through.
        sqlite3_reset(stmt);
        return affected;
    }
    QSqlQuery &q = prep.query;
    // QSqlQuery parameters are numbered from 0, in the same order as m_binds.
    for (size_t i = 0; i < m_binds.size(); ++i)
        q.bindValue(int(i), bindable(*m_binds[i]));
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        const QString text = e.databaseText().trimmed().isEmpty() ? e.text() : e.databaseText();
        q.finish();
        throw DbError(QStringLiteral("数据库错误：%1").arg(text.trimmed()), sql);
    }
    const int affected = q.numRowsAffected();
    if (insertId)
        *insertId = q.lastInsertId();
    q.finish();
    return affected;
}

void DatasetWriter::insertRow(QVariantList &values, const QVector<bool> &dirty)
{
    requireTable(QStringLiteral("新增记录"));
    // As for updates: the statement depends only on which fields are written, so its text is
    // made once per shape (a batch of new records has one) and the prepared statement reused.
    QByteArray &shape = m_shape;
    const int fieldCount = int(m_fieldColumn.size());
    shape.resize(1 + fieldCount);
    char *mark = shape.data();
    *mark++ = 'I';
    m_binds.clear();
    for (int f = 0; f < fieldCount; ++f) {
        const int c = m_fieldColumn.at(f);
        const QVariant &v = f < values.size() ? values.at(f) : noValue();
        // A mapped field is written unless its value is NULL and either its column is the
        // auto-number or the field was not edited; such a column takes the database's own value.
        // Example: three fields, the first an unedited NULL auto-number and the other two edited,
        // give the shape "I011".
        const bool set = c >= 0 && !(v.isNull() && (m_columns.at(c).identity || !dirty.value(f)));
        *mark++ = set ? '1' : '0';
        if (set)
            m_binds.push_back(&v);
    }
    // Record after record has the shape of the one before.
    if (!m_lastInsertShape.isEmpty() && shape == m_lastInsertShape) {
        insertWritten(values, m_lastInsertSql);
        return;
    }
    auto it = m_shapes.constFind(shape);
    if (it == m_shapes.constEnd()) {
        QStringList cols, marks;
        for (int f = 0; f < m_fieldColumn.size(); ++f) {
            if (shape[f + 1] == '1') {
                cols.append(quoted(m_columns[m_fieldColumn[f]].name));
                marks.append(QStringLiteral("?"));
            }
        }
        // With no column written, the insert uses DEFAULT VALUES.
        const QString sql = cols.isEmpty()
                                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(m_table))
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(quoted(m_table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        it = m_shapes.insert(shape, sql);
    }
    m_lastInsertShape = shape;
    m_lastInsertSql = it.value();
    insertWritten(values, m_lastInsertSql);
}

void DatasetWriter::insertWritten(QVariantList &values, const QString &sql)
{
    // m_shape still holds the shape that insertRow just built.
    const QByteArray &shape = m_shape;
    QVariant id;
    run(sql, &id);

    if (m_embedded && id.isValid() && m_last && rowStoredAsWritten(*m_last)) {
        // Where the engine's affinities tell what it stored, the row is not read back: the
        // values bound, as stored, and the row id for the auto-number.
        m_stored.resize(m_fieldColumn.size());
        bool known = true;
        for (int f = 0; f < m_fieldColumn.size() && known; ++f) {
            const int c = m_fieldColumn.at(f);
            if (c < 0)
                continue;
            const Column &column = m_columns.at(c);
            QVariant &v = m_stored[f];
            // Written fields keep the value that was bound. The identity column gets the row id.
            // An unwritten field is NULL, which is known only when its column has no default.
            if (shape[f + 1] == '1') {
                v = values.at(f);
                known = storedAsBound(column, v);
            } else if (column.identity) {
                v = id;
            } else {
                v = QVariant();
                known = storedAsBound(column, v);
            }
        }
        // values is replaced only when every field is known. A single unknown value falls through
        // to reading the row back.
        if (known) {
            for (int f = 0; f < m_fieldColumn.size(); ++f)
                if (m_fieldColumn.at(f) >= 0)
                    values[f] = std::move(m_stored[f]);
            return;
        }
    }
    if (m_embedded && id.isValid()) {
        // Read the row back by its row id: auto-number and column defaults become visible.
        QList<int> fieldsRead;
        fieldsRead.reserve(m_fieldColumn.size());
        for (int f = 0; f < m_fieldColumn.size(); ++f)
            if (m_fieldColumn[f] >= 0)
                fieldsRead.append(f);
        // The read-back query is cached under the shape "R". No write shape equals it, because
        // those begin with I, U or D.
        auto back = m_shapes.constFind(QByteArrayLiteral("R"));
        if (back == m_shapes.constEnd()) {
            QStringList sel;
            for (int f : fieldsRead)
                sel.append(quoted(m_columns[m_fieldColumn[f]].name));
            back = m_shapes.insert(QByteArrayLiteral("R"),
                                   QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?").arg(sel.join(QLatin1Char(',')), quoted(m_table)));
        }
        // prepared makes this statement m_last, and the insert becomes m_before for the next
        // record.
        Statement &read = prepared(back.value());
        if (sqlite3_stmt *stmt = read.stmt) {
            // Straight from the statement: the driver's record and per-value copies cost as much
            // as the insert itself.
            clearUpperVectorState();
            sqlite3_bind_int64(stmt, 1, id.toLongLong());
            // If no row is found, values keep what was written.
            if (sqlite3_step(stmt) == SQLITE_ROW)
                for (int i = 0; i < fieldsRead.size(); ++i)
                    values[fieldsRead[i]] = statementValue(stmt, i);
            sqlite3_reset(stmt);
            return;
        }
        QSqlQuery &q = read.query;
        q.bindValue(0, id);
        if (q.exec() && q.next())
            for (int i = 0; i < fieldsRead.size(); ++i)
                values[fieldsRead[i]] = q.value(i);
        q.finish();
        return;
    }
    // On other engines, only the auto-number is filled: from lastInsertId, or failing that from
    // SELECT @@IDENTITY.
    if (m_identityField >= 0 && values.value(m_identityField).isNull()) {
        if (!id.isValid()) {
            QSqlQuery q(m_connection->database());
            if (q.exec(QStringLiteral("SELECT @@IDENTITY")) && q.next())
                id = q.value(0);
        }
        values[m_identityField] = id;
    }
}

int DatasetWriter::updateRow(const StoredRow &original, const QVariantList &values, const QVector<bool> &dirty)
{
    // The statement depends only on which fields changed and which located values are NULL:
    // its text is made once per shape and the prepared statement reused.
    const int fieldCount = int(dirty.size());
    QByteArray &shape = m_shape;
    // The shape holds 'U', one mark per field, then 'W' and one mark per locating field.
    shape.resize(1 + fieldCount + 1 + m_locating.size());
    char *p = shape.data();
    *p++ = 'U';
    m_binds.clear();
    bool anyDirty = false, anySet = false;
    const bool *changed = dirty.constData();
    const int *columnOf = m_fieldColumn.constData();
    const int mapped = int(m_fieldColumn.size());
    const Column *columns = m_columns.constData();
    for (int f = 0; f < fieldCount; ++f) {
        const int c = f < mapped ? columnOf[f] : -1;
        // An auto-number column is never set, even when its field was edited.
        const bool set = changed[f] && c >= 0 && !columns[c].identity;
        anyDirty = anyDirty || changed[f];
        anySet = anySet || set;
        *p++ = set ? '1' : '0';
        if (set)
            m_binds.push_back(f < values.size() ? &values.at(f) : &noValue());
    }
    if (!anySet) {
        // Edits made while no writable table exists still raise the table error. With no edits at
        // all, the call returns 1 without writing.
        if (anyDirty && !canWrite())
            requireTable(QStringLiteral("保存修改"));
        return 1;   // only fields outside the table changed: nothing to write
    }
    // The WHERE values are bound after the SET values, which matches the order of the parameters
    // in the SQL.
    whereBinds(original, p);
    // Record after record has the same shape as the one before.
    if (!m_lastShape.isEmpty() && shape == m_lastShape) {
        const int n = run(m_lastShapeSql);
        // Zero rows means the located values no longer match a row, so this throws instead of
        // reporting success.
        if (n == 0)
            throw DbError(QStringLiteral("找不到要更新的记录：它已被删除，或在读取后被其他用户修改。"), m_lastShapeSql);
        return n;
    }
    auto it = m_shapes.constFind(shape);
    if (it == m_shapes.constEnd()) {
        QStringList sets;
        for (int f = 0; f < fieldCount; ++f)
            if (shape[f + 1] == '1')
                sets.append(quoted(m_columns[m_fieldColumn[f]].name) + QLatin1String("=?"));
        const QString where = whereText(original);
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(quoted(m_table), sets.join(QLatin1Char(',')), where);
        if (where.isEmpty())
            throw DbError(QStringLiteral("无法定位要更新的记录"), sql);
        it = m_shapes.insert(shape, sql);
    }
    // m_lastShape keeps the hash's own key, so a later comparison sees the same bytes.
    m_lastShape = it.key();
    m_lastShapeSql = it.value();
    const int n = run(it.value());
    if (n == 0)
        throw DbError(QStringLiteral("找不到要更新的记录：它已被删除，或在读取后被其他用户修改。"), it.value());
    return n;
}

// The shape is 'D' followed by the WHERE part. Every call looks its text up in m_shapes. The
// affected count is returned, 0 when no row matched, without throwing.
int DatasetWriter::deleteRow(const StoredRow &original)
{
    requireTable(QStringLiteral("删除记录"));
    QByteArray &shape = m_shape;
    shape.resize(1 + 1 + m_locating.size());
    shape[0] = 'D';
    m_binds.clear();
    whereBinds(original, shape.data() + 1);
    auto it = m_shapes.constFind(shape);
    if (it == m_shapes.constEnd()) {
        const QString where = whereText(original);
        const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoted(m_table), where);
        if (where.isEmpty())
            throw DbError(QStringLiteral("无法定位要删除的记录"), sql);
        it = m_shapes.insert(shape, sql);
    }
    return run(it.value());
}

} // namespace wage
