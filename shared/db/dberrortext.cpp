#include "db/dberrortext.h"

#include "db/connection.h"

#include <QRegularExpression>

namespace wage {

namespace {

// The object a message names after "no such table: ", "NOT NULL constraint failed: " ...
QString nameAfter(const QString &text, const QString &marker)
{
    const int at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString rest = text.mid(at + marker.size()).trimmed();
    const int end = rest.indexOf(QRegularExpression(QStringLiteral("[\\s,;()]")));
    if (end >= 0)
        rest.truncate(end);
    return rest;
}

} // namespace

QString clerkTextForEngineMessage(const QString &engineText)
{
    const QString t = engineText.toLower();
    auto has = [&](const char *s) { return t.contains(QLatin1String(s)); };
    if (has("database is locked") || has("database table is locked") || has("sqlite_busy")
        || has("lock request time out") || has("deadlock"))
        return QStringLiteral("数据库正被其他程序或其他工作站使用，暂时无法访问。请稍后再试。");
    if (has("disk is full") || has("database or disk is full") || has("no space left"))
        return QStringLiteral("磁盘已满，数据无法写入数据库。请清理磁盘空间后再试。");
    if (has("readonly") || has("read-only") || has("read only"))
        return QStringLiteral("数据库是只读的，不能写入。请检查数据库文件的权限。");
    if (has("permission denied") || has("access denied") || has("not authorized") || has("permission was denied"))
        return QStringLiteral("没有权限执行此数据库操作。请联系系统管理员。");
    if (has("disk i/o error") || has("i/o error"))
        return QStringLiteral("读写数据库文件时发生磁盘错误。请检查磁盘后再试。");
    if (has("malformed") || has("not a database") || has("corrupt"))
        return QStringLiteral("数据库文件已损坏。请联系系统管理员检查或恢复数据库。");
    if (has("unable to open") || has("cannot open"))
        return QStringLiteral("无法打开数据库文件。");
    if (has("no such table")) {
        const QString name = nameAfter(engineText, QStringLiteral("no such table:"));
        return QStringLiteral("数据表“%1”不存在。").arg(name);
    }
    if (has("invalid object name"))
        return QStringLiteral("数据表或视图不存在。");
    if (has("no such column")) {
        const QString name = nameAfter(engineText, QStringLiteral("no such column:"));
        return QStringLiteral("字段“%1”不存在。").arg(name);
    }
    if (has("invalid column name"))
        return QStringLiteral("字段不存在。");
    if (has("not null constraint failed")) {
        QString name = nameAfter(engineText, QStringLiteral("NOT NULL constraint failed:"));
        name = name.section(QLatin1Char('.'), -1);
        return QStringLiteral("字段“%1”必须填写。").arg(name);
    }
    if (has("cannot insert the value null"))
        return QStringLiteral("有必须填写的字段没有填写。");
    if (has("unique constraint") || has("primary key") || has("duplicate key"))
        return QStringLiteral("与已有记录重复（编号或关键字段相同）。");
    if (has("syntax error") || has("incorrect syntax"))
        return QStringLiteral("语句有语法错误。");
    if (has("interrupted"))
        return QStringLiteral("数据库操作被中止。");
    if (has("communication link") || (has("connection") && has("lost")))
        return QStringLiteral("与数据库的连接已断开。请检查网络或数据库服务器后再试。");
    return {};
}

QString clerkTextForReason(const QString &reason)
{
    static const QString generic = QStringLiteral("数据库错误：");
    static const QString locked = QStringLiteral("数据库被其他程序锁定");
    static const QString lost = QStringLiteral("数据库连接已断开");
    if (reason.startsWith(locked))
        return clerkTextForEngineMessage(QStringLiteral("database is locked"));
    if (reason.startsWith(lost))
        return QStringLiteral("与数据库的连接已断开。请检查网络或数据库服务器后再试。");
    if (reason.startsWith(generic)) {
        const QString known = clerkTextForEngineMessage(reason.mid(generic.size()));
        return known.isEmpty() ? QStringLiteral("数据库操作失败（详细原因已写入 Error.Log）。") : known;
    }
    return reason;
}

} // namespace wage

QString wage::DbError::userText() const
{
    return clerkTextForReason(reason());
}
