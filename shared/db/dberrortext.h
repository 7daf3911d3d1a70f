#pragma once
// Database failures told to a clerk: what happened, in Chinese, without SQL.
#include <QString>

namespace wage {

// The clerk's sentence for a database engine's own message ("database is locked",
// "no such table: t", "disk I/O error", an ODBC state text ...). Empty when the text is not
// recognised.
QString clerkTextForEngineMessage(const QString &engineText);

// The clerk's sentence for a DbError reason as the connection words it ("数据库错误：<engine>",
// "数据库被其他程序锁定…", "数据库连接已断开：…"); reasons of our own pass unchanged.
QString clerkTextForReason(const QString &reason);

} // namespace wage
