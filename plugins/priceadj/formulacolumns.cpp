/*
 * Turns formulas stored in f_system into SQL assignments for f_jijm columns and checks them
 * against the database. It recomputes them after records are saved and turns engine failures into
 * messages a user can act on. RecordFormulas follows one data set at a time. On an SQLite
 * connection it prepares one UPDATE ... RETURNING per formula and runs it as each record is
 * posted. Otherwise it queues posted rows and flush recomputes them a few hundred keys at a time.
 * storeWithFormulas writes one field and every formula in a single statement. Any failure sets a
 * broken flag that refuses further posting and flushing.
 */
#include "priceadj/formulacolumns.h"

#include "core/strutil.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "kit/rights.h"
#include "db/sqltoken.h"

#include <cmath>

#include <sqlite3.h>

namespace priceadj {

namespace {

// Keys per statement: short enough for any engine's parameter limit, long enough that a run of
// many records costs a few statements per thousand.
const int kKeysPerStatement = 400;

// A formula in a message: whole when short, else its beginning and its length.
QString shownFormula(const QString &formula)
{
    // Whitespace runs are collapsed before measuring, but the length reported is the original's.
    // For example, a 200-character formula shows its first 60 characters and the count 200.
    const QString f = formula.simplified();
    if (f.size() <= 60)
        return f;
    return f.left(60) + QStringLiteral("…（共%1个字符）").arg(formula.size());
}

// Why a formula cannot be computed, in words a clerk can pass on to the administrator.
QString formulaReason(const std::exception &e)
{
    // Matches lower-cased fragments of the engine's message in order: length or depth first, then
    // syntax, unknown column, division by zero and unknown function. Any other message is passed
    // on as the error's user text.
    const QString words = wage::logTextOf(e).toLower();
    auto has = [&](const char *s) { return words.contains(QString::fromUtf8(s)); };
    if (has("too large") || has("stack overflow") || has("too deep") || has("depth") || has("嵌套") || has("过深")
        || has("too long") || has("过长"))
        return QStringLiteral("公式太长或括号嵌套太深。");
    if (has("syntax") || has("语法"))
        return QStringLiteral("公式有语法错误（运算符或括号不对）。");
    if (has("no such column") || has("invalid column"))
        return QStringLiteral("公式中有不存在的字段。");
    if (has("以零作除数") || has("被零除") || has("division by zero") || has("divide by zero"))
        return QStringLiteral("计算时除数为0。");
    if (has("no such function") || has("not a recognized"))
        return QStringLiteral("公式中有不认识的函数。");
    return wage::userTextOf(e);
}

} // namespace

// Builds name=formula assignments for every column of `table` that has a formula, in FIELD_INDEX
// order, skipping blank names and formulas. Captions written in a formula are replaced by field
// names.
QList<FormulaColumn> formulaColumns(wage::Connection *connection, const QString &table)
{
    // The caption list is always f_jijm's, whatever `table` is. It is ordered longest caption
    // first, so a caption containing a shorter one is replaced before the shorter one can split
    // it.
    const wage::QueryResult fields = connection->query(
        QStringLiteral("select field_Name, field_Caption from f_system where table_name='f_jijm' order by   "
                       "LEN(LTRIM(RTRIM(Field_caption))) desc"));
    const wage::QueryResult computed = connection->query(
        QStringLiteral("select field_Name, field_jsgs, field_Caption from f_system where table_name='") + wage::sqlQuote(table)
        + QStringLiteral("' and field_jsgs is not null order by FIELD_INDEX"));
    QList<FormulaColumn> out;
    for (const QVariantList &row : computed.rows) {
        FormulaColumn c;
        c.name = row.value(0).toString().trimmed();
        c.formula = row.value(1).toString();
        c.caption = row.value(2).toString().trimmed();
        // A blank formula computes nothing: the column is entered by hand.
        if (c.name.isEmpty() || c.formula.trimmed().isEmpty())
            continue;
        // Replacement runs over the whole assignment, including its left-hand name.
        QString a = c.name + QLatin1Char('=') + c.formula;
        for (const QVariantList &f : fields.rows) {
            const QString caption = f.value(1).toString();
            if (!caption.isEmpty())
                a = ReplaceStr(a, caption, f.value(0).toString());
        }
        c.assignment = a;
        out << c;
    }
    return out;
}

// Returns the text after the first '='; for example "je=sl*dj" gives "sl*dj", and text without '='
// gives an empty string.
QString assignmentExpression(const QString &assignment)
{
    const int at = assignment.indexOf(QLatin1Char('='));
    return at < 0 ? QString() : assignment.mid(at + 1);
}

// True when the message names locking, a full disk, missing rights, damage or a lost connection.
// Callers rethrow such errors unchanged instead of blaming a formula.
bool databaseUnavailable(const std::exception &e)
{
    const QString words = wage::logTextOf(e).toLower();
    static const char *const marks[] = {
        "database is locked", "database table is locked", "sqlite_busy", "数据库被其他程序锁定", "lock request time out",
        "deadlock", "disk is full", "database or disk is full", "no space left", "readonly", "read-only",
        "permission denied", "access denied", "not authorized", "permission was denied", "disk i/o error",
        "malformed", "not a database", "unable to open", "interrupted", "communication link", "数据库连接已断开",
    };
    for (const char *m : marks)
        if (words.contains(QString::fromUtf8(m)))
            return true;
    return false;
}

// The user text falls back to the field name when there is no caption and shortens the formula.
// The log text keeps the caption, the name, the whole formula and the cause.
FormulaError::FormulaError(const FormulaColumn &column, const std::exception &cause)
    : WageError(QStringLiteral("“%1”的计算公式无法计算：%2").arg(column.caption, column.formula))
{
    m_user = QStringLiteral("“%1”的计算公式无法计算：%2\r原因：%3")
                 .arg(column.caption.isEmpty() ? column.name : column.caption, shownFormula(column.formula),
                      formulaReason(cause));
    m_log = QStringLiteral("“%1”（%2）的计算公式无法计算：%3\r").arg(column.caption, column.name, column.formula)
            + wage::logTextOf(cause);
}

void checkFormulas(wage::Connection *connection, const QList<FormulaColumn> &columns)
{
    for (const FormulaColumn &c : columns) {
        try {
            // "where 1=0" makes the engine parse and resolve the assignment without touching any
            // row. A bad formula fails here before any record is saved.
            connection->execute(QStringLiteral("update f_jijm set ") + c.assignment + QStringLiteral(" where 1=0"), {}, 0);
        } catch (const std::exception &e) {
            if (databaseUnavailable(e))
                throw;
            throw FormulaError(c, e);
        }
    }
}

// State for the per-record SQLite path. updates holds one statement per formula column, in the
// same order as m_columns.
struct RecordFormulas::Prepared {
    sqlite3 *handle = nullptr;
    QList<sqlite3_stmt *> updates;   // one per column, returning the value it stored
    QStringList updateTexts;         // as written, for messages and the log
};

RecordFormulas::RecordFormulas(wage::Connection *connection, QList<FormulaColumn> columns)
    : m_connection(connection), m_columns(std::move(columns))
{
}

RecordFormulas::~RecordFormulas()
{
    finalize();
}

// A prepared single-statement write for one non-formula column, cached by lower-cased column name
// in m_stores.
struct RecordFormulas::Store {
    sqlite3_stmt *statement = nullptr;
    sqlite3_stmt *readBack = nullptr;   // the stored values by key (cheaper than RETURNING)
    QString written;      // as written, for messages and the log
    QList<int> fields;    // dataset field of each returned column: the stored one, then the formulas
};

namespace {

// The expression with the stored field's name replaced by `value` and each earlier formula
// column's name by its own rewritten expression, in brackets; false where that cannot be done
// faithfully (a bracketed or qualified name, a division whose kind would change).
bool rewriteExpression(const QString &expression, const QString &field, const QString &value,
                       const QList<QPair<QString, QString>> &earlier, bool jet, QString *out)
{
    // A tokenising failure counts as "cannot rewrite", so storeFor falls back to null.
    QList<wage::sql::Token> tokens;
    try {
        tokens = wage::sql::tokenize(expression, jet);
    } catch (const std::exception &) {
        return false;
    }
    QString result;
    int copied = 0;
    for (int i = 0; i < tokens.size(); ++i) {
        const wage::sql::Token &t = tokens.at(i);
        if (t.type == wage::sql::Tok::End)
            break;
        if (t.isOp("/") || t.isOp("\\") || t.isOp("%"))
            return false;
        if (t.type != wage::sql::Tok::Word && t.type != wage::sql::Tok::Name)
            continue;
        QString replacement;
        if (t.text.compare(field, Qt::CaseInsensitive) == 0)
            replacement = value;
        for (const auto &e : earlier)
            if (t.text.compare(e.first, Qt::CaseInsensitive) == 0)
                replacement = QLatin1Char('(') + e.second + QLatin1Char(')');
        if (replacement.isEmpty())
            continue;
        // A word followed by "(" is a function call, so it is left as it is even when it matches a
        // column name.
        const bool call = i + 1 < tokens.size() && tokens.at(i + 1).isOp("(");
        if (call)
            continue;
        if (t.type == wage::sql::Tok::Name || (i > 0 && tokens.at(i - 1).isOp(".")))
            return false;
        // Text between replacements is copied unchanged from the original expression by token
        // position. For example, with field "sl" as ":wage_new", "sl*dj" becomes ":wage_new*dj". A
        // later "je+1", with je earlier, becomes "(:wage_new*dj)+1".
        result += expression.mid(copied, t.pos - copied) + replacement;
        copied = t.pos + int(t.text.size());
    }
    *out = result + expression.mid(copied);
    return true;
}

} // namespace

// Returns the cached write for `column`, building it on first use. In one UPDATE every SET
// expression reads the row's old values. Each formula therefore gets the new value and the earlier
// formulas' expressions written into its text, so the results match running the column write and
// then each formula in turn.
RecordFormulas::Store *RecordFormulas::storeFor(const QString &column)
{
    const QString key = column.toLower();
    auto it = m_stores.constFind(key);
    if (it != m_stores.constEnd())
        return it.value();
    Store *made = nullptr;
    // The null entry is inserted first, so a column that cannot be handled is refused from the
    // cache on later calls without rebuilding.
    m_stores.insert(key, nullptr);
    sqlite3 *handle = m_connection ? m_connection->sqliteHandle() : nullptr;
    if (!handle || !m_dataset || m_keyField < 0)
        return nullptr;
    // A column that is itself a formula target is not written this way.
    for (const FormulaColumn &c : std::as_const(m_columns))
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return nullptr;
    const bool jet = m_connection->dialect() == wage::Dialect::Access;
    // The result has the form "update f_jijm set col=:wage_new, f1=(e1), f2=(e2) where key=:k".
    QString written = QStringLiteral("update f_jijm set ") + column + QStringLiteral("=:wage_new");
    QStringList returned{column};
    QList<QPair<QString, QString>> earlier;
    for (const FormulaColumn &c : std::as_const(m_columns)) {
        QString expression;
        if (!rewriteExpression(assignmentExpression(c.assignment), column, QStringLiteral(":wage_new"), earlier, jet, &expression))
            return nullptr;
        written += QStringLiteral(", ") + c.name + QStringLiteral("=(") + expression + QLatin1Char(')');
        earlier << qMakePair(c.name, expression);
        returned << c.name;
    }
    written += QStringLiteral(" where ") + m_keyColumn + QStringLiteral("=:k");
    QString translated;
    try {
        translated = m_connection->translate(written);
    } catch (const std::exception &) {
        return nullptr;
    }
    QStringList quoted;
    for (QString name : std::as_const(returned))
        quoted << QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    const QByteArray text = translated.toUtf8();
    QString keyName = m_keyColumn;
    keyName.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // The read-back is plain SQLite text, not translated, so names are double-quoted with embedded
    // quotes doubled. It returns the written column and then each formula column.
    const QByteArray read = (QStringLiteral("SELECT ") + quoted.join(QLatin1Char(',')) + QStringLiteral(" FROM f_jijm WHERE \"")
                             + keyName + QStringLiteral("\"=?1"))
                                .toUtf8();
    sqlite3_stmt *st = nullptr, *back = nullptr;
    // Both statements are prepared as persistent because they are reused for every record. If
    // either fails, both are finalized and the column stays refused.
    if (sqlite3_prepare_v3(handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK
        || sqlite3_prepare_v3(handle, read.constData(), int(read.size()), SQLITE_PREPARE_PERSISTENT, &back, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        sqlite3_finalize(back);
        return nullptr;
    }
    made = new Store;
    made->statement = st;
    made->readBack = back;
    made->written = written;
    for (const QString &name : std::as_const(returned))
        made->fields << m_dataset->fieldIndex(name);
    m_stores.insert(key, made);
    return made;
}

// Writes `value` into one field of `row` together with all formula columns. It then copies the
// stored results back into the data set. A return of false means this path did not apply, for
// example because of a wrong field kind, a value with more than four decimals, or no usable
// statement. An engine failure throws instead.
bool RecordFormulas::storeWithFormulas(int row, int field, double value)
{
    if (m_broken || !m_dataset || field < 0 || field >= m_dataset->fieldCount())
        return false;
    const wage::FieldKind kind = m_dataset->fieldKind(field);
    // Stored as the money's four decimals, read by the formulas as stored: only a value that
    // is its own four-decimal form reads the same from the statement.
    if (kind != wage::FieldKind::Money && kind != wage::FieldKind::Float)
        return false;
    // The last value that passed is remembered to skip the formatting check when the same value
    // repeats. For example, 2.5 gives "2.5000", which reads back as 2.5 and passes, while 1.23456
    // gives "1.2346" and is refused.
    if (value != m_fourDecimalsChecked) {
        if (!std::isfinite(value) || QString::number(value, 'f', 4).toDouble() != value)
            return false;
        m_fourDecimalsChecked = value;
    }
    Store *store = storeFor(m_dataset->field(field).name());
    if (!store)
        return false;
    sqlite3_stmt *st = store->statement;
    const QVariant key = m_dataset->value(row, m_keyField);
    const QByteArray keyText = key.toString().toUtf8();
    const bool integerKey = key.typeId() == QMetaType::LongLong || key.typeId() == QMetaType::Int;
    const int at = sqlite3_bind_parameter_index(st, ":k");
    // Keys held as Int or LongLong are bound as integers, and any other type is bound as its text.
    if (integerKey)
        sqlite3_bind_int64(st, at, key.toLongLong());
    else
        sqlite3_bind_text(st, at, keyText.constData(), int(keyText.size()), SQLITE_STATIC);
    // the new value may stand in several places of the statement
    for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
        const char *name = sqlite3_bind_parameter_name(st, i);
        if (name && qstrcmp(name, ":wage_new") == 0)
            sqlite3_bind_double(st, i, value);
    }
    sqlite3 *handle = sqlite3_db_handle(st);
    const int rc = sqlite3_step(st);
    // The change count is read straight after the step, before reset, while it still describes
    // this statement.
    const int changed = rc == SQLITE_DONE ? sqlite3_changes(handle) : 0;
    if (rc != SQLITE_DONE) {
        const wage::DbError e(QStringLiteral("数据库错误：") + QString::fromUtf8(sqlite3_errmsg(handle)), store->written);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        // which formula failed is not known here: each is tried on its own for the message
        m_broken = true;
        // Each formula is rerun on no rows. The first one that fails is reported as a
        // FormulaError, or rethrown unchanged when the database itself is unavailable. If none
        // fails, the original error is rethrown.
        for (const FormulaColumn &c : std::as_const(m_columns)) {
            try {
                m_connection->execute(QStringLiteral("update f_jijm set ") + c.assignment + QStringLiteral(" where 1=0"), {}, 0);
            } catch (const wage::DbError &) {
                fail(&c, e);
            }
        }
        fail(nullptr, e);
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // as the record editor says it when the record is gone
    if (changed == 0)
        throw wage::DbError(QStringLiteral("找不到要更新的记录：它已被删除，或在读取后被其他用户修改。"), store->written);
    // Read back with the same key binding as the write.
    sqlite3_stmt *back = store->readBack;
    if (integerKey)
        sqlite3_bind_int64(back, 1, key.toLongLong());
    else
        sqlite3_bind_text(back, 1, keyText.constData(), int(keyText.size()), SQLITE_STATIC);
    if (sqlite3_step(back) == SQLITE_ROW) {
        for (int c = 0; c < store->fields.size(); ++c) {
            QVariant stored;
            switch (sqlite3_column_type(back, c)) {
            case SQLITE_INTEGER: stored = qlonglong(sqlite3_column_int64(back, c)); break;
            case SQLITE_FLOAT: stored = sqlite3_column_double(back, c); break;
            case SQLITE_NULL: break;
            default: stored = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(back, c))); break;
            }
            // Fields the data set does not have (index -1) are skipped.
            if (store->fields.at(c) >= 0)
                m_dataset->setStoredValue(row, store->fields.at(c), stored);
        }
    }
    sqlite3_reset(back);
    return true;
}

// Null entries are refused columns with no statements to free. Afterwards every column can be
// built again.
void RecordFormulas::clearStores()
{
    for (Store *store : std::as_const(m_stores)) {
        if (store) {
            sqlite3_finalize(store->statement);
            sqlite3_finalize(store->readBack);
            delete store;
        }
    }
    m_stores.clear();
}

// Frees the per-column writes and then the per-record statements. The destructor and a failed
// prepareEmbedded both rely on this.
void RecordFormulas::finalize()
{
    clearStores();
    if (!m_prepared)
        return;
    for (sqlite3_stmt *st : std::as_const(m_prepared->updates))
        sqlite3_finalize(st);
    delete m_prepared;
    m_prepared = nullptr;
}

// Switches to another data set and rebuilds the key and target fields. It refuses while queued
// rows from the previous data set are still waiting for flush.
void RecordFormulas::follow(wage::Dataset *dataset)
{
    if (!m_rows.isEmpty())
        throw WageError(QStringLiteral("有记录的计算列还没有重算，不能换到其他记录。"));
    m_dataset = dataset;
    // the stores name fields of the dataset followed before
    clearStores();
    m_targetFields.clear();
    m_keyColumn.clear();
    m_keyField = -1;
    if (!dataset || m_columns.isEmpty())
        return;
    const QStringList key = dataset->keyFields();
    // Only a single-field key is used. A compound or missing key leaves m_keyField at -1, which
    // rules out both SQLite paths and makes recomputePending throw.
    if (key.size() == 1) {
        m_keyColumn = key.first();
        m_keyField = dataset->fieldIndex(m_keyColumn);
    }
    for (const FormulaColumn &c : m_columns)
        m_targetFields << dataset->fieldIndex(c.name);
    // Per-record statements are prepared once for the connection, on the first followed data set
    // that has a key.
    if (m_keyField >= 0 && !m_prepared && m_connection && m_connection->sqliteHandle())
        prepareEmbedded();
}

// Marks the recompute as broken and throws the error. The error is wrapped as a FormulaError only
// when a column is named and the database is not unavailable.
[[noreturn]] void RecordFormulas::fail(const FormulaColumn *column, const wage::DbError &e)
{
    m_broken = true;
    if (!column || databaseUnavailable(e))
        throw e;
    throw FormulaError(*column, e);
}

// The statements as the engine runs them (translated once), stepped per record and returning
// what they stored: recomputing a record costs about as much as posting it.
void RecordFormulas::prepareEmbedded()
{
    // m_prepared is set before the loop so that a failure part way through is cleaned up by
    // finalize, which frees the statements already prepared.
    auto *p = new Prepared;
    p->handle = m_connection->sqliteHandle();
    m_prepared = p;
    const QString where = QStringLiteral(" where ") + m_keyColumn + QStringLiteral("=:k");
    for (const FormulaColumn &c : std::as_const(m_columns)) {
        const QString written = QStringLiteral("update f_jijm set ") + c.assignment + where;
        p->updateTexts << written;
        QString name = c.name;
        name.replace(QLatin1Char('"'), QLatin1String("\"\""));
        // RETURNING yields the value the engine stored, so no second query is needed to refresh
        // the data set.
        const QByteArray text = (m_connection->translate(written) + QStringLiteral(" RETURNING \"%1\"").arg(name)).toUtf8();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(p->handle, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
            const wage::DbError e(QStringLiteral("数据库错误：") + QString::fromUtf8(sqlite3_errmsg(p->handle)), written);
            sqlite3_finalize(st);
            // finalize runs before fail so the broken object no longer holds any statements.
            finalize();
            fail(&c, e);
        }
        p->updates << st;
    }
}

// Does nothing without formulas and refuses once broken. Otherwise it recomputes the row now on
// SQLite or queues it for flush.
void RecordFormulas::posted(int row)
{
    if (m_columns.isEmpty())
        return;
    if (m_broken)
        throw WageError(QStringLiteral("计算列重算失败后不能继续保存记录。"));
    if (m_prepared)
        recomputeNow(row);
    else
        m_rows << row;
}

// Runs every formula's statement for the row's key in column order, so a later formula sees the
// values stored by earlier ones.
void RecordFormulas::recomputeNow(int row)
{
    const QVariant key = m_dataset->value(row, m_keyField);
    const QByteArray keyText = key.toString().toUtf8();
    for (int c = 0; c < m_columns.size(); ++c) {
        sqlite3_stmt *st = m_prepared->updates.at(c);
        const int at = sqlite3_bind_parameter_index(st, ":k");
        if (key.typeId() == QMetaType::LongLong || key.typeId() == QMetaType::Int)
            sqlite3_bind_int64(st, at, key.toLongLong());
        else
            sqlite3_bind_text(st, at, keyText.constData(), int(keyText.size()), SQLITE_STATIC);
        int rc = sqlite3_step(st);
        QVariant stored;
        // A row means the key matched. The second step must then report DONE. With no match the
        // first step is already DONE, and the data set is left untouched.
        const bool found = rc == SQLITE_ROW;
        if (found) {
            switch (sqlite3_column_type(st, 0)) {
            case SQLITE_INTEGER: stored = qlonglong(sqlite3_column_int64(st, 0)); break;
            case SQLITE_FLOAT: stored = sqlite3_column_double(st, 0); break;
            case SQLITE_NULL: break;
            default: stored = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))); break;
            }
            rc = sqlite3_step(st);
        }
        if (rc != SQLITE_DONE) {
            const wage::DbError e(QStringLiteral("数据库错误：") + QString::fromUtf8(sqlite3_errmsg(m_prepared->handle)),
                                  m_prepared->updateTexts.at(c));
            sqlite3_reset(st);
            fail(&m_columns.at(c), e);
        }
        sqlite3_reset(st);
        if (found && m_targetFields.at(c) >= 0)
            m_dataset->setStoredValue(row, m_targetFields.at(c), stored);
    }
}

// Recomputes the queued rows. Any exception marks the object broken and passes on, so later posts
// and flushes are refused.
void RecordFormulas::flush()
{
    if (m_broken)
        throw WageError(QStringLiteral("计算列重算失败，这一批记录没有保存。"));
    if (m_columns.isEmpty() || m_rows.isEmpty() || !m_dataset || !m_connection)
        return;
    try {
        recomputePending();
    } catch (...) {
        m_broken = true;
        throw;
    }
}

// A server's statements, a few hundred records at a time.
void RecordFormulas::recomputePending()
{
    // The error names the first column, which assumes a non-empty list. flush checks that before
    // calling this.
    if (m_keyField < 0)
        throw WageError(QStringLiteral("计件记录没有唯一的单据号，无法重算“%1”。没有保存这一批记录。").arg(m_columns.first().caption));
    const QList<int> &rows = m_rows;
    // For example, 950 queued rows give batches of 400, 400 and 150. Each batch runs one UPDATE
    // per formula and then one SELECT.
    for (int from = 0; from < rows.size(); from += kKeysPerStatement) {
        const int n = qMin(kKeysPerStatement, int(rows.size()) - from);
        wage::SqlParams params;
        QHash<QString, int> rowOfKey;
        QString list;
        for (int i = 0; i < n; ++i) {
            const int row = rows.at(from + i);
            const QVariant key = m_dataset->value(row, m_keyField);
            const QString name = QStringLiteral(":k%1").arg(i);
            params.append({name, key});
            // Rows are found again by the key's text. If two queued rows share a key, the later
            // one receives the values.
            rowOfKey.insert(key.toString(), row);
            list += (i ? QStringLiteral(",") : QString()) + name;
        }
        const QString where = QStringLiteral(" where ") + m_keyColumn + QStringLiteral(" in (") + list + QLatin1Char(')');
        for (const FormulaColumn &c : std::as_const(m_columns)) {
            try {
                // Formulas run one statement at a time in column order over the whole batch, so
                // each formula sees the values already stored by earlier ones.
                m_connection->execute(QStringLiteral("update f_jijm set ") + c.assignment + where, params, 0);
            } catch (const wage::DbError &e) {
                fail(&c, e);
            }
        }
        QString select = QStringLiteral("select ") + m_keyColumn;
        for (const FormulaColumn &c : std::as_const(m_columns))
            select += QLatin1Char(',') + c.name;
        const wage::QueryResult stored = m_connection->query(select + QStringLiteral(" from f_jijm") + where, params);
        for (const QVariantList &values : stored.rows) {
            // Column 0 is the key, and column c+1 holds formula c, matching m_targetFields.
            const int row = rowOfKey.value(values.value(0).toString(), -1);
            if (row < 0)
                continue;
            for (int c = 0; c < m_targetFields.size(); ++c)
                if (m_targetFields.at(c) >= 0)
                    m_dataset->setStoredValue(row, m_targetFields.at(c), values.value(c + 1));
        }
    }
    // The queue is cleared only after every batch succeeds. A failure leaves it full and the
    // object broken.
    m_rows.clear();
}

} // namespace priceadj
