#pragma once
// Commands of an administrator's script, never split inside quotes, brackets or comments.
// ACCESS: statements split at ";" and at lines holding only "GO". MSSQL: batches split only at
// lines holding only "GO", as the server's command-line tools do; ";" ends a statement inside a
// batch, which runs whole.
#include "db/connection.h"

#include <QStringList>

namespace wage {

QStringList splitSqlScript(const QString &script, Dialect dialect);
// Whether a statement gives a result to print (SELECT, WITH ..., EXEC, PRAGMA).
bool returnsRows(const QString &statement);

} // namespace wage
