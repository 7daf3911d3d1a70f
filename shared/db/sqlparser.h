#pragma once
// The light parser: one statement's tokens into a Statement tree.
#include "db/sqlast.h"

namespace wage::sql {

// Deepest nesting a statement may have (brackets, calls, subqueries, and operators in a row),
// well below what every later pass and the engine take, and with room on a worker thread's stack.
constexpr int kMaxSqlNesting = 200;

// `tokens` is one statement (no top-level ";") ending with an End token. Raises DbError with
// `original` on anything it can not read.
Statement parseStatement(const QList<Token> &tokens, const QString &original, bool msSql);

} // namespace wage::sql
