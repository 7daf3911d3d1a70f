#pragma once
// The light parser: one statement's tokens into a Statement tree.
#include "db/sqlast.h"

namespace wage::sql {

// Bounds of a statement's depth: brackets, calls and subqueries inside one another, and all
// levels of its tree, each operator of a chain (a+b+c..., a or b or c...) included. Both lie
// above what the embedded engine's parser and Jet take (Jet: 99 ANDs in a WHERE clause), and the
// deepest statement still fits a worker thread's stack in a sanitizer build, whose frames are
// ten times larger.
constexpr int kMaxSqlNesting = 100;
constexpr int kMaxSqlDepth = 250;

// `tokens` is one statement (no top-level ";") ending with an End token. Raises DbError with
// `original` on anything it can not read.
Statement parseStatement(const QList<Token> &tokens, const QString &original, bool msSql);

} // namespace wage::sql
