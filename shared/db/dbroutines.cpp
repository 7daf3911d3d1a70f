/*
 * Runs single SQL operations on a connection the caller supplies and turns their results into
 * plain values. Every routine first goes through need, which raises DbError when the connection is
 * missing or closed. GetSqli and GetSqlStr read the first column of the first row. RunSqlCommand
 * and RunUserScript report failure through their return value, and RunUserScript also builds the
 * clerk's sentence and writes Error.Log. The tempconfig settings are read through GetSqli or
 * queryRows; to write one, the key's rows are counted first, then an existing row is updated or a
 * new row is inserted.
 */
#include "db/dbroutines.h"

#include "core/errlog.h"
#include "core/strutil.h"
#include "db/connection.h"

#include <QMetaType>
#include <cmath>

using wage::Connection;
using wage::DbError;

namespace {

// Raises DbError, with the statement attached, when the pointer is null or the connection is
// closed; otherwise it returns the same pointer so calls can chain onto it.
Connection *need(Connection *connection, const QString &sql)
{
    if (!connection || !connection->isOpen())
        throw DbError(QStringLiteral("数据库未连接"), sql);
    return connection;
}

// Doubles and floats round half away from zero (2.5 gives 3, -2.5 gives -3). Text is trimmed and
// tried as an integer, then as a number (" 7 " gives 7, "3.6" gives 4, "abc" gives 0). A null or
// invalid value gives 0, and any other type goes to QVariant::toInt.
int toInteger(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return int(std::llround(v.toDouble()));
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        bool ok = false;
        const int i = s.toInt(&ok);
        if (ok)
            return i;
        const double f = s.toDouble(&ok);
        return ok ? int(std::llround(f)) : 0;
    }
    default:
        return v.toInt();
    }
}

} // namespace

int GetSqli(const QString &sql, Connection *connection)
{
    const wage::QueryResult r = need(connection, sql)->queryRows(sql, 1);
    if (r.rows.isEmpty() || r.rows.first().isEmpty())
        return 0;
    return toInteger(r.rows.first().first());
}

QString GetSqlStr(const QString &sql, Connection *connection)
{
    wage::QueryResult r;
    try {
        r = need(connection, sql)->queryRows(sql, 2);
    } catch (const DbError &e) {
        // Error.Log: message, help-context number (none here: 0) and the statement.
        try {
            // The three parts are separated by carriage returns. A std::exception while logging is
            // dropped, so the rethrow below still raises the original DbError.
            WriteErrLog(e.reason() + QLatin1Char('\r') + QLatin1Char('0') + QLatin1Char('\r') + sql);
        } catch (const std::exception &) {
        }
        throw;
    }
    // The result must be exactly one row: two matching rows give an empty string, not the first
    // one.
    if (r.rows.size() != 1 || r.rows.first().isEmpty())
        return QString();
    const QVariant v = r.rows.first().first();
    return v.isNull() ? QString() : TrimText(v.toString());
}

bool RunSqlCommand(const QString &sql, Connection *connection)
{
    try {
        need(connection, sql)->execute(sql, {}, 0);
        return true;
    } catch (...) {
        return false;
    }
}

bool RunUserScript(const QString &name, const QString &sql, Connection *connection, QString *failure)
{
    QString reason, logReason, statement;
    int line = 0;
    try {
        // The object of a call is evaluated before its arguments, so need runs before
        // commandTimeout is read. A null connection therefore raises DbError into the handlers
        // below.
        need(connection, sql)->execute(sql, {}, connection->commandTimeout());
        return true;
    } catch (const DbError &e) {
        reason = e.userText();
        logReason = e.reason();
        statement = e.statement();
        line = e.line();
    } catch (const std::exception &e) {
        reason = wage::userTextOf(e);
        logReason = wage::logTextOf(e);
    }
    const QString where = line > 0 ? QStringLiteral("第 %1 行的语句").arg(line) : QString();
    QString text = QStringLiteral("脚本“%1”%2执行失败：%3").arg(name, where, reason);
    if (!text.endsWith(QStringLiteral("。")))
        text += QStringLiteral("。");
    // The undo sentence is added only when the reason does not already speak of undoing, so it is
    // never said twice.
    if (!reason.contains(QStringLiteral("撤销")))
        text += QStringLiteral("脚本所做的修改已全部撤销，没有保留任何结果。");
    if (failure)
        *failure = text;
    // Log parts are joined by carriage returns: the heading, the database's words, the failing
    // statement (only when it differs from the whole script), then the script itself.
    QString log = QStringLiteral("脚本“%1”%2执行失败，所做的修改已全部撤销").arg(name, where) + QLatin1Char('\r') + logReason;
    if (!statement.isEmpty() && statement != sql)
        log += QLatin1Char('\r') + statement;
    log += QLatin1Char('\r') + sql;
    try {
        WriteErrLog(log);
    } catch (const std::exception &) {
    }
    return false;
}

bool TableExists(const QString &tableName, Connection *connection)
{
    // There is no statement to attach, so need gets an empty one. Only the wanted name is trimmed,
    // and the comparison ignores case.
    const QStringList names = need(connection, QString())->tableNames();
    const QString wanted = tableName.trimmed();
    for (const QString &n : names)
        if (n.compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool GetFieldExistCon(const QString &tableName, const QString &columnName, Connection *connection)
{
    const QString sql = QStringLiteral("select top 1 * from ") + tableName;
    const QStringList names = need(connection, sql)->columns(sql);
    for (const QString &n : names)
        if (n.compare(columnName.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace wage {

namespace {
QString keyCondition(const QString &key)
{
    // The key goes through sqlQuote and is wrapped in single quotes; every tempconfig statement
    // below uses this same condition.
    return QStringLiteral(" where key_name='") + sqlQuote(key) + QLatin1Char('\'');
}
bool keyHasRow(Connection *connection, const QString &key)
{
    return GetSqli(QStringLiteral("select count(*) from tempconfig") + keyCondition(key), connection) > 0;
}
} // namespace

int readSwitch(Connection *connection, const QString &key)
{
    return GetSqli(QStringLiteral("select key_index from tempconfig") + keyCondition(key), connection);
}

QString readSettingText(Connection *connection, const QString &key)
{
    // The text setting lives in the gridwidth column; a missing row or a NULL value reads as
    // empty.
    const QString sql = QStringLiteral("select gridwidth from tempconfig") + keyCondition(key);
    const QueryResult r = need(connection, sql)->queryRows(sql, 1);
    if (r.rows.isEmpty() || r.rows.first().value(0).isNull())
        return QString();
    return TrimText(r.rows.first().value(0).toString());
}

void writeSwitch(Connection *connection, const QString &key, int value)
{
    // The number goes into the SQL unquoted. The row count decides between update and insert, so a
    // key that exists is changed in place.
    const QString v = QString::number(value);
    if (keyHasRow(connection, key))
        connection->execute(QStringLiteral("update tempconfig set key_index=") + v + keyCondition(key));
    else
        connection->execute(QStringLiteral("insert into tempconfig (key_name,key_index) values ('") + sqlQuote(key)
                            + QStringLiteral("',") + v + QStringLiteral(") "));
}

void writeSettingText(Connection *connection, const QString &key, const QString &value)
{
    if (keyHasRow(connection, key))
        connection->execute(QStringLiteral("update tempconfig set gridwidth='") + sqlQuote(value) + QLatin1Char('\'')
                            + keyCondition(key));
    else
        connection->execute(QStringLiteral("insert into tempconfig (key_name,gridwidth) values ('") + sqlQuote(key)
                            + QStringLiteral("','") + sqlQuote(value) + QStringLiteral("') "));
}

} // namespace wage
