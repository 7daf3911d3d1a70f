#pragma once
// The light parser: one statement's tokens into a Statement tree.
#include "db/sqlast.h"

namespace wage::sql {

// Bounds of a statement's depth: brackets, calls and subqueries inside one another, and all
// levels of its tree, each operator of a chain (a+b+c...) included. The engine itself takes
// fewer brackets and as many levels; every pass and the engine fit in a worker thread's stack.
constexpr int kMaxSqlNesting = 100;
constexpr int kMaxSqlDepth = 1000;

// `tokens` is one statement (no top-level ";") ending with an End token. Raises DbError with
// `original` on anything it can not read.
Statement parseStatement(const QList<Token> &tokens, const QString &original, bool msSql);

} // namespace wage::sql
