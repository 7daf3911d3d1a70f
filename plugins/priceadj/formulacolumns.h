#pragma once
// The computed columns of the piece records (registry formulas such as 金额 = 数量*单价). A
// re-priced record carries what its formulas give: the records a run posts are recomputed with
// the same assignments the statement execution runs, inside the run's transaction and before it
// commits, so that a new price never stands beside an amount of the old one.
#include "core/wageerror.h"
#include "db/connection.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <exception>
#include <limits>
#include <utility>

namespace wage { class Dataset; }

namespace priceadj {

struct FormulaColumn {
    QString name;         // the computed column
    QString caption;      // its caption in the registry
    QString formula;      // the registry's formula as written there (captions)
    QString assignment;   // "name=expression", captions replaced by column names
};

// The computed columns of `table` in registry order (FIELD_INDEX). Captions of f_jijm become
// column names, longer captions first so that a caption holding a shorter one stays whole;
// names and captions are read as pairs, so two captions of equal length are never swapped.
QList<FormulaColumn> formulaColumns(wage::Connection *connection, const QString &table);

// The expression of an assignment: what follows its first "=".
QString assignmentExpression(const QString &assignment);

// True when a failure says the database could not be reached or written at all (locked, full,
// read-only, no right, connection lost), rather than that a statement cannot be computed.
bool databaseUnavailable(const std::exception &e);

// A registry formula the database cannot compute. The clerk reads the column, the formula (cut
// short when long) and the reason in words; the log holds the statement and the engine's words.
class FormulaError : public WageError {
public:
    FormulaError(const FormulaColumn &column, const std::exception &cause);
    QString userText() const override { return m_user; }
    QString logText() const override { return m_log; }

private:
    QString m_user;
    QString m_log;
};

// Compiles every assignment on f_jijm without changing a row. FormulaError for the first that
// cannot be computed; a database that cannot be reached raises its own error.
void checkFormulas(wage::Connection *connection, const QList<FormulaColumn> &columns);

// Recomputes the records a run posts through a dataset. On the embedded engine each record is
// recomputed as it is posted, by the assignments prepared once on the engine's own handle; on a
// server the posted records are recomputed a few hundred at a time by flush(). Either way the
// stored results are shown in the records' rows. A record whose recomputation failed leaves the
// run's open transaction unfit to commit: flush() then refuses, so the caller rolls it back.
class RecordFormulas {
public:
    RecordFormulas(wage::Connection *connection, QList<FormulaColumn> columns);
    ~RecordFormulas();
    RecordFormulas(const RecordFormulas &) = delete;
    RecordFormulas &operator=(const RecordFormulas &) = delete;
    bool isEmpty() const { return m_columns.isEmpty(); }
    // Records posted and not yet recomputed.
    bool pending() const { return !m_rows.isEmpty(); }
    // The rows of `dataset` that posted() names from now on; a dataset reopened is followed again.
    void follow(wage::Dataset *dataset);
    // After the record of `row` was posted. FormulaError when a formula cannot be computed for
    // it; the database's own error when it refuses.
    void posted(int row);
    // Recomputes what is pending; refuses (WageError) after a failed recomputation.
    void flush();
    // Embedded engine: stores `value` in the field `field` of the record of `row` and recomputes
    // the record's formula columns in the same statement (each formula reads the new value and
    // the results of the formulas before it), then shows the stored values in the row, which
    // must not be in editing. False, with nothing done, where one statement could give other
    // figures than a post and a recomputation (a value finer than the money's four decimals, a
    // division in a formula, a formula column as the field, a name that cannot be rewritten) or
    // cannot be had (server engine, no single key): the caller then posts and calls posted().
    bool storeWithFormulas(int row, int field, double value);

private:
    void prepareEmbedded();
    void recomputeNow(int row);
    void recomputePending();
    void finalize();
    void clearStores();
    // Marks the run's transaction unfit to commit and throws: a FormulaError for the column, or
    // the database's error when it could not be reached (or no column is concerned).
    [[noreturn]] void fail(const FormulaColumn *column, const wage::DbError &e);

    QPointer<wage::Connection> m_connection;
    QList<FormulaColumn> m_columns;
    QPointer<wage::Dataset> m_dataset;
    QString m_keyColumn;
    int m_keyField = -1;
    QList<int> m_targetFields;   // dataset field of each column, -1 when the dataset lacks it
    QList<int> m_rows;           // posted and not yet recomputed (server engine)
    bool m_broken = false;
    // Embedded engine: one UPDATE per column and one SELECT of all of them, by key.
    struct Prepared;
    Prepared *m_prepared = nullptr;
    // The statement that stores a field with the formulas, by field name (null: not possible).
    struct Store;
    QHash<QString, Store *> m_stores;
    double m_fourDecimalsChecked = std::numeric_limits<double>::quiet_NaN();   // last value found fit
    Store *storeFor(const QString &column);
};

} // namespace priceadj
