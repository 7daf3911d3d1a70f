/*
 * Parses lookup strings from the field registry and uses them to copy a picked row's columns into
 * a record. parseLookup splits the text into a LookupSpec. lookupStatement narrows the spec's
 * select by the record's dependency field. KeyLookup reads the registry once in its constructor;
 * each fill rebuilds the statement, reloads rows through load only when that statement changes,
 * finds the row by trimmed key in a hash, and writes the mapped columns into target fields cached
 * per dataset. GetKeyValue does one fill with a temporary KeyLookup.
 */
#include "kit/lookup.h"

#include "core/strutil.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "kit/rights.h"

#include <QRegularExpression>

namespace wage {

LookupSpec parseLookup(const QString &text)
{
    LookupSpec spec;
    // Part 0 is the select with its optional dependency, part 1 the mapping and part 2 the table;
    // with fewer than two parts the spec stays empty, so isValid is false and fill refuses it.
    const QStringList parts = text.split(QLatin1Char('$'));
    if (parts.size() < 2)
        return spec;
    QString select = parts.at(0);
    // Anchored at the end, so "select a from t ; &dept; deptno" gives dependColumn "dept" and
    // dependField "deptno", and the select is cut back to the text before that semicolon.
    static const QRegularExpression dep(QStringLiteral(";\\s*&([^;]+);(.*)$"));
    const QRegularExpressionMatch m = dep.match(select);
    if (m.hasMatch()) {
        spec.dependColumn = m.captured(1).trimmed();
        spec.dependField = m.captured(2).trimmed();
        select = select.left(m.capturedStart());
    }
    spec.select = select.trimmed();
    // QStringList::value gives an empty string for a missing part, so text without captions or key
    // leaves them empty instead of failing.
    const QStringList mapping = parts.at(1).split(QLatin1Char('@'));
    spec.fields = GetStringList(QStringLiteral(","), mapping.value(0), 1);
    spec.captions = GetStringList(QStringLiteral(","), mapping.value(1), 0);
    spec.keyField = mapping.value(2).trimmed();
    spec.sourceTable = parts.value(2).trimmed();
    return spec;
}

QString lookupStatement(const LookupSpec &spec, Dataset *record, Connection *connection)
{
    // No dependency, or no record to read it from: the select is used unchanged.
    if (spec.dependColumn.isEmpty() || !record)
        return spec.select;
    const Field f = record->findField(spec.dependField);
    // A dependency field the record does not have also leaves the select unchanged.
    if (!f.isValid())
        return spec.select;
    const bool access = connection && connection->dialect() == Dialect::Access;
    QString predicate;
    // A null value matches with "is null", because "=" never matches null.
    if (f.isNull()) {
        predicate = spec.dependColumn + QStringLiteral(" is null");
    } else if (f.kind() == FieldKind::DateTime) {
        const QDate d = f.asDate();
        auto lit = [access](const QDate &day) {
            const QString t = day.toString(QStringLiteral("yyyy-MM-dd"));
            return access ? QLatin1Char('#') + t + QLatin1Char('#') : QLatin1Char('\'') + t + QLatin1Char('\'');
        };
        // A day d becomes a half-open range from d to the next day, so rows with any time on that
        // day match; Access gets #-delimited literals, other dialects quoted ones.
        predicate = QStringLiteral("(") + spec.dependColumn + QStringLiteral(">=") + lit(d) + QStringLiteral(" and ")
            + spec.dependColumn + QStringLiteral("<") + lit(d.addDays(1)) + QStringLiteral(")");
    } else if (f.kind() == FieldKind::Integer || f.kind() == FieldKind::Float || f.kind() == FieldKind::Money) {
        // Numbers are printed with 15 significant digits, so 12.5 gives "col=12.5" with no
        // trailing zeros.
        predicate = spec.dependColumn + QLatin1Char('=') + QString::number(f.asFloat(), 'g', 15);
    } else {
        // Both sides are compared right-trimmed, so padded char columns still match.
        predicate = QStringLiteral("rtrim(") + spec.dependColumn + QStringLiteral(")='") + sqlQuote(TrimRightText(f.asString()))
            + QLatin1Char('\'');
    }
    return joinPredicate(spec.select, predicate);
}

KeyLookup::KeyLookup(const QString &fieldName, const QString &table, Connection *connection)
    : m_connection(connection)
{
    // Without a connection, a registry row or a value, m_spec stays empty and every fill returns
    // false.
    if (!connection)
        return;
    QueryResult reg;
    try {
        reg = connection->query(QStringLiteral("select field_onkey from f_system where table_name='") + sqlQuote(table)
                                + QStringLiteral("' and field_name='") + sqlQuote(fieldName) + QLatin1Char('\''));
    } catch (const std::exception &) {
        return;
    }
    if (reg.rows.isEmpty() || reg.rows.first().first().isNull())
        return;
    m_spec = parseLookup(reg.rows.first().first().toString());
}

bool KeyLookup::load(const QString &statement)
{
    // State is reset before the query, so a failed load leaves m_loaded false and the next fill
    // tries again.
    m_loaded = false;
    m_byKey.clear();
    m_columns.clear();
    try {
        m_rows = m_connection->query(statement);
    } catch (const std::exception &) {
        m_rows = QueryResult();
        return false;
    }
    // Each field takes the result column named by its caption at the same position, else the
    // column named like the field, else -1.
    auto columnFor = [&](int i) {
        int c = i < m_spec.captions.size() ? m_rows.column(m_spec.captions.at(i)) : -1;
        if (c < 0)
            c = m_rows.column(m_spec.fields.at(i));
        return c;
    };
    for (int i = 0; i < m_spec.fields.size(); ++i)
        m_columns.append(columnFor(i));
    // The key column is the one mapped to the field equal to keyField (ignoring case); otherwise
    // it is a result column named keyField.
    int keyColumn = -1;
    for (int i = 0; i < m_spec.fields.size(); ++i) {
        if (m_spec.fields.at(i).compare(m_spec.keyField, Qt::CaseInsensitive) == 0) {
            keyColumn = m_columns.at(i);
            break;
        }
    }
    if (keyColumn < 0)
        keyColumn = m_rows.column(m_spec.keyField);
    if (keyColumn >= 0) {
        // The first row with a key is the one a pick finds.
        m_byKey.reserve(m_rows.rows.size());
        // With key "A" on rows 5 and 2, row 5 is inserted first and row 2 then replaces it.
        // Without a key column the hash stays empty and every fill fails.
        for (int r = m_rows.rows.size() - 1; r >= 0; --r)
            m_byKey.insert(TrimText(m_rows.rows.at(r).at(keyColumn).toString()), r);
    }
    // The statement is recorded only after success, so the comparison in fill matches only rows
    // that were actually loaded.
    m_statement = statement;
    m_loaded = true;
    return true;
}

bool KeyLookup::fill(const QString &keyValue, Dataset *dataset)
{
    if (!m_connection || !dataset || !dataset->isActive() || !m_spec.isValid())
        return false;
    const QString statement = lookupStatement(m_spec, dataset, m_connection);
    // A reload is needed when nothing is loaded or the current record's dependency produces a
    // different statement.
    if ((!m_loaded || statement != m_statement) && !load(statement))
        return false;
    const auto found = m_byKey.constFind(TrimText(keyValue));
    if (found == m_byKey.constEnd())
        return false;
    const QVariantList &row = m_rows.rows.at(found.value());
    // The targets are looked up again when the dataset changes or its field count changes, because
    // either can make the cached Field handles wrong.
    if (m_targetsOf != dataset || m_targetsFieldCount != dataset->fieldCount()) {
        m_targets.clear();
        for (const QString &name : std::as_const(m_spec.fields))
            m_targets.append(dataset->findField(name));
        m_targetsOf = dataset;
        m_targetsFieldCount = dataset->fieldCount();
    }
    for (int i = 0; i < m_spec.fields.size(); ++i) {
        const Field &target = m_targets.at(i);
        // Fields without a result column or absent from the dataset are skipped; the result is
        // still true.
        if (m_columns.at(i) >= 0 && target.isValid())
            target.setValue(row.at(m_columns.at(i)));
    }
    return true;
}

} // namespace wage

bool GetKeyValue(const QString &fieldName, const QString &keyValue, const QString &table,
                 wage::Connection *connection, wage::Dataset *dataset)
{
    if (!connection || !dataset || !dataset->isActive())
        return false;
    // The temporary object reads the registry and the pick list again on every call.
    return wage::KeyLookup(fieldName, table, connection).fill(keyValue, dataset);
}
