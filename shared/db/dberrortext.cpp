/*
 * Turns database error text into plain Chinese messages for clerks. clerkTextForEngineMessage
 * tests the lowercased engine message against fixed substrings in order and returns the message of
 * the first group that matches, or an empty string when none does. nameAfter pulls from a message
 * the table or column it names, for the messages that quote it. clerkTextForReason reads a reason
 * string by its prefix (locked, connection lost, or generic) and hands the engine part of a
 * generic reason to the matcher. DbError::userText shows a clerk its reason through that path.
 */
#include "db/dberrortext.h"

#include "db/connection.h"

#include <QRegularExpression>

namespace wage {

namespace {

// The object a message names after "no such table: ", "NOT NULL constraint failed: " ...
QString nameAfter(const QString &text, const QString &marker)
{
    // The marker is found without regard to case, but the name is cut from the text as given, so
    // it keeps its own case.
    const int at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    // No marker means no name; the caller's quotes are then left empty.
    if (at < 0)
        return {};
    QString rest = text.mid(at + marker.size()).trimmed();
    // The name stops at the first space, comma, semicolon or parenthesis. For example, "no such
    // table: main.pay (x)" gives "main.pay"; with no such stop the whole trimmed rest is kept.
    const int end = rest.indexOf(QRegularExpression(QStringLiteral("[\\s,;()]")));
    if (end >= 0)
        rest.truncate(end);
    return rest;
}

} // namespace

QString clerkTextForEngineMessage(const QString &engineText)
{
    // Lowercasing once makes every has() test case-blind; the Chinese phrases are unchanged by it.
    // The first group that matches wins, so the order of the tests decides which message a text
    // that fits several groups gets.
    const QString t = engineText.toLower();
    auto has = [&](const char *s) { return t.contains(QString::fromUtf8(s)); };
    // Busy or locked: the embedded engine, SQL Server (also in Chinese), the Jet engine.
    if (has("database is locked") || has("database table is locked") || has("file is locked") || has("sqlite_busy")
        || has("lock request time out") || has("deadlock") || has("死锁") || has("锁请求超时") || has("currently locked")
        || has("could not lock") || has("file already in use") || has("已被锁定"))
        return QStringLiteral("数据库正被其他程序或其他工作站使用，暂时无法访问。请稍后再试。");
    if (has("timeout expired") || has("query timeout") || has("hyt00") || has("hyt01") || has("超时"))
        return QStringLiteral("数据库在规定时间内没有响应。请稍后再试；多次出现请联系系统管理员检查数据库服务器。");
    // A server that cannot be reached or a link that broke: checked before "access denied",
    // which SQL Server also says of a server it cannot find.
    if (has("does not exist or access denied") || has("adaptive server is unavailable") || has("unable to connect")
        || has("could not connect") || has("server is not found") || has("08001") || has("无法连接"))
        return QStringLiteral("无法连接数据库服务器。请检查网络和数据库服务器后再试。");
    // "connection" alone is too common to count; only with lost, reset or forcibly closed does it
    // mean a broken link.
    if (has("communication link") || (has("connection") && (has("lost") || has("reset") || has("forcibly closed")))
        || has("general network error") || has("tcp provider") || has("broken pipe") || has("08s01")
        || has("server closed the connection"))
        return QStringLiteral("与数据库的连接已断开。请检查网络或数据库服务器后再试。");
    if (has("login failed") || has("登录失败") || has("not a valid password"))
        return QStringLiteral("登录数据库失败：用户名或密码不正确，或没有访问该数据库的权限。请联系系统管理员。");
    if (has("disk is full") || has("database or disk is full") || has("no space left"))
        return QStringLiteral("磁盘已满，数据无法写入数据库。请清理磁盘空间后再试。");
    if (has("transaction log for database") || has("filegroup is full") || has("could not allocate space")
        || has("事务日志已满"))
        return QStringLiteral("数据库的空间已用完，数据无法写入。请联系系统管理员扩充数据库空间后再试。");
    // Read-only wording is tested before the permission group, so a read-only file is not reported
    // as missing rights.
    if (has("readonly") || has("read-only") || has("read only") || has("updateable query"))
        return QStringLiteral("数据库是只读的，不能写入。请检查数据库文件的权限。");
    if (has("permission denied") || has("access denied") || has("not authorized") || has("permission was denied")
        || has("拒绝了") || has("权限"))
        return QStringLiteral("没有权限执行此数据库操作。请联系系统管理员。");
    if (has("disk i/o error") || has("i/o error") || has("disk or network error"))
        return QStringLiteral("读写数据库文件时发生磁盘错误。请检查磁盘后再试。");
    if (has("malformed") || has("not a database") || has("corrupt") || has("unrecognized database format"))
        return QStringLiteral("数据库文件已损坏。请联系系统管理员检查或恢复数据库。");
    if (has("unable to open") || has("cannot open"))
        return QStringLiteral("无法打开数据库文件。");
    if (has("no such table")) {
        // The name comes from the original text, not the lowercased copy.
        const QString name = nameAfter(engineText, QStringLiteral("no such table:"));
        return QStringLiteral("数据表“%1”不存在。").arg(name);
    }
    if (has("invalid object name") || has("cannot find the input table") || (has("对象名") && has("无效")))
        return QStringLiteral("数据表或视图不存在。");
    if (has("no such column")) {
        const QString name = nameAfter(engineText, QStringLiteral("no such column:"));
        return QStringLiteral("字段“%1”不存在。").arg(name);
    }
    if (has("invalid column name") || has("too few parameters") || (has("列名") && has("无效")))
        return QStringLiteral("字段不存在。");
    if (has("not null constraint failed")) {
        QString name = nameAfter(engineText, QStringLiteral("NOT NULL constraint failed:"));
        // Only the part after the last dot is kept. For example, "staff.name" gives "name".
        name = name.section(QLatin1Char('.'), -1);
        return QStringLiteral("字段“%1”必须填写。").arg(name);
    }
    if (has("cannot insert the value null") || has("不能将值 null 插入"))
        return QStringLiteral("有必须填写的字段没有填写。");
    // Any mention of a primary key falls here, even when the engine reports a key conflict in
    // other words.
    if (has("unique constraint") || has("primary key") || has("duplicate key") || has("duplicate values")
        || has("重复键"))
        return QStringLiteral("与已有记录重复（编号或关键字段相同）。");
    if (has("foreign key") || has("reference constraint"))
        return QStringLiteral("该记录与其他数据相关联，不能这样修改或删除。");
    if (has("check constraint"))
        return QStringLiteral("填写的值不符合数据表的限制条件。");
    if (has("would be truncated") || has("将截断"))
        return QStringLiteral("填写的内容超出了字段允许的长度。");
    if (has("arithmetic overflow") || has("out-of-range") || has("out of range") || has("溢出"))
        return QStringLiteral("数值或日期超出了字段允许的范围。");
    if (has("divide by zero") || has("division by zero") || has("以零作除数") || has("被零除"))
        return QStringLiteral("计算中出现了以零作除数。请检查参与计算的数据。");
    if (has("conversion failed") || has("error converting") || has("data type mismatch") || has("类型不匹配")
        || has("无法转换"))
        return QStringLiteral("数据类型不匹配：有值无法按字段的类型使用（例如把文字当作数字）。");
    if (has("parser stack overflow") || has("expression tree is too large") || has("nested too deeply")
        || has("too many levels of nesting"))
        return QStringLiteral("语句嵌套过深，数据库无法执行（括号、函数或子查询嵌套太多，或表达式太长）。");
    if (has("syntax error") || has("incorrect syntax") || has("语法错误"))
        return QStringLiteral("语句有语法错误。");
    if (has("interrupted"))
        return QStringLiteral("数据库操作被中止。");
    if (has("out of memory"))
        return QStringLiteral("内存不足，数据库操作无法完成。请关闭其他程序后再试。");
    // An empty result means the message is not recognised; the caller decides what to show
    // instead.
    return {};
}

QString clerkTextForReason(const QString &reason)
{
    static const QString generic = QStringLiteral("数据库错误：");
    static const QString locked = QStringLiteral("数据库被其他程序锁定");
    static const QString lost = QStringLiteral("数据库连接已断开");
    // A locked reason reuses the busy message by passing the matcher a phrase from that group.
    if (reason.startsWith(locked))
        return clerkTextForEngineMessage(QStringLiteral("database is locked"));
    if (reason.startsWith(lost))
        return QStringLiteral("与数据库的连接已断开。请检查网络或数据库服务器后再试。");
    // The generic prefix is stripped before matching. Text that is still not recognised gets a
    // message that points to Error.Log rather than the raw engine text.
    if (reason.startsWith(generic)) {
        const QString known = clerkTextForEngineMessage(reason.mid(generic.size()));
        return known.isEmpty() ? QStringLiteral("数据库操作失败（详细原因已写入 Error.Log）。") : known;
    }
    // A reason with none of the three prefixes is shown as it stands.
    return reason;
}

} // namespace wage

QString wage::DbError::userText() const
{
    return clerkTextForReason(reason());
}
