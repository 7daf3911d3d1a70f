#pragma once
// Reading a query's rows one at a time for datasets. On the embedded engine the statement is
// stepped directly: text comes as the engine stores it (UTF-8) rather than through a UTF-16 copy
// per value, and equal texts of a column share one string, which keeps large results small
// (worker, product and process names repeat in every piece record).
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace wage {

using RowSink = std::function<void(QVariantList &row)>;

// `q` has been executed; `handle` is the embedded engine's connection (null on ODBC). False with
// the engine's message in `error` when reading fails part way.
bool readQueryRows(QSqlQuery &q, sqlite3 *handle, int columns, const RowSink &row, QString *error, bool shareTexts = true);

// The embedded engine's statement behind a prepared query, or nullptr on another engine. The
// query keeps owning it (the driver finalizes it); callers bind and step it directly, which saves
// the driver's per-value conversions.
sqlite3_stmt *statementOf(const QSqlQuery &q);

// A column of the embedded engine's current row as the driver would give it.
QVariant statementValue(sqlite3_stmt *stmt, int column);

// Leaves the upper halves of the vector registers clean before the engine runs. Library code
// that uses 256-bit instructions and returns without clearing them makes every later legacy SSE
// instruction wait on them; the engine is built with those, and runs markedly slower after such
// a call. One instruction where the processor has them, nothing elsewhere.
void clearUpperVectorState();

} // namespace wage
