/*
 * Holds a query's result in client memory and lets code browse, sort, filter, tick, total and edit
 * its records, writing changes back through a DatasetWriter. open() reads the rows through
 * Connection::queryInto into a DatasetStore, takes field kinds from the base table's declared
 * types or from the first values, then builds three lists of store rows: order (read order),
 * sorted (after the sort keys) and view (sorted less the hidden records); the current position is
 * an index into view. Setting a field moves Browse to Edit or Insert, keeping first values aside,
 * and post() hands the changed fields to the writer while cancel() puts them back. Signals are
 * skipped when nobody listens, and while controls are disabled the views' missed changes are
 * summed up as one append or one reset in enableControls().
 */
#include "db/dataset.h"

#include "db/datasetorder.h"
#include "db/datasetstore.h"
#include "db/datasetwriter.h"
#include "db/datasource.h"
#include "db/sqldates.h"
#include "db/sqltranslate.h"

#include <QHash>
#include <QMetaMethod>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace wage {

namespace {

// Each opening takes the next number, so a bookmark can tell whether it was made in the current
// opening; the first call returns 1, leaving 0 to a dataset never opened.
quint64 nextGeneration()
{
    static quint64 counter = 0;
    return ++counter;
}

using fieldorder::compareValues;
using fieldorder::isNumber;
using fieldorder::parseDateTime;

// Reads the lower-cased declared type by substring in a fixed order, so the first group that
// matches wins: "smallmoney" is Money before "int" is tried, "datetime" and "timestamp" are
// DateTime, "varbinary" is Blob, "bigint" is Integer, "decimal(10,2)" is Float and "nvarchar"
// falls through to Text. An empty declaration (a field outside the base table) gives Unknown,
// which open() then settles from the values.
FieldKind kindFromDeclared(const QString &declared)
{
    const QString t = declared.toLower();
    if (t.isEmpty())
        return FieldKind::Unknown;
    if (t.contains(QLatin1String("money")) || t.contains(QLatin1String("currency")))
        return FieldKind::Money;
    if (t.contains(QLatin1String("date")) || t.contains(QLatin1String("time")))
        return FieldKind::DateTime;
    if (t.contains(QLatin1String("bit")) || t.contains(QLatin1String("bool")) || t.contains(QLatin1String("yesno"))
        || t.contains(QLatin1String("logical")))
        return FieldKind::Boolean;
    if (t.contains(QLatin1String("blob")) || t.contains(QLatin1String("image")) || t.contains(QLatin1String("binary"))
        || t.contains(QLatin1String("ole")))
        return FieldKind::Blob;
    // "int" also catches "bigint", "smallint" and "tinyint"; it is tried after the money, date,
    // boolean and blob groups, so those names are settled first.
    if (t.contains(QLatin1String("int")) || t.contains(QLatin1String("counter")) || t.contains(QLatin1String("long")))
        return FieldKind::Integer;
    if (t.contains(QLatin1String("dec")) || t.contains(QLatin1String("num")) || t.contains(QLatin1String("real"))
        || t.contains(QLatin1String("floa")) || t.contains(QLatin1String("doub")) || t.contains(QLatin1String("single")))
        return FieldKind::Float;
    return FieldKind::Text;
}

// Settles the kind of a field with no declared type from one non-NULL value: the variant's own
// type for numbers, booleans, blobs and dates.
FieldKind kindFromValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        return FieldKind::Integer;
    case QMetaType::Double: case QMetaType::Float:
        return FieldKind::Float;
    case QMetaType::Bool:
        return FieldKind::Boolean;
    case QMetaType::QByteArray:
        return FieldKind::Blob;
    case QMetaType::QDate: case QMetaType::QDateTime:
        return FieldKind::DateTime;
    default: {
        // A text of four-digit year, two-digit month and day, with an optional time after a space
        // or "T" and optional seconds and fraction, counts as a date, because the embedded engine
        // hands dates back as text; a month or day written with one digit stays Text.
        static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}([ T]\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?)?$"));
        if (date.match(v.toString()).hasMatch())
            return FieldKind::DateTime;
        return FieldKind::Text;
    }
    }
}

// The single table after FROM at the outer level; empty for joins, lists and sub-queries.
QString singleFromTable(const QString &sql)
{
    // Walks the text once, tracking quotes, bracketed names and parenthesis depth, so a FROM
    // inside a literal, a bracketed name or a sub-query is passed over.
    int depth = 0;
    QChar quote;
    const int n = sql.size();
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (int i = 0; i < n; ++i) {
        const QChar c = sql[i];
        // Inside a quote only the closing character counts; a doubled quote leaves and re-enters
        // the quote at once, which ends in the same state.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) { quote = c; continue; }
        if (c == QLatin1Char('[')) { quote = QLatin1Char(']'); continue; }
        if (c == QLatin1Char('(')) { ++depth; continue; }
        if (c == QLatin1Char(')')) { --depth; continue; }
        // FROM must stand at the outer level and as a word of its own, so a column such as
        // "datefrom" or "fromday" does not count.
        if (depth != 0 || (i > 0 && isWordChar(sql[i - 1])))
            continue;
        if (sql.mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) != 0
            || (i + 4 < n && isWordChar(sql[i + 4])))
            continue;
        // The source list runs to the next clause keyword at this level.
        static const QRegularExpression endRx(
            QStringLiteral("\\b(where|order|group|having|union|join|inner|left|right|full|cross)\\b|[,()]"),
            QRegularExpression::CaseInsensitiveOption);
        // Example: "SELECT * FROM [emp] e WHERE x = 1" leaves " [emp] e " before WHERE, whose
        // first word "[emp]" becomes "emp"; "FROM dbo.[emp]" gives "emp" too.
        const QString rest = sql.mid(i + 4);
        const QRegularExpressionMatch m = endRx.match(rest);
        QString list = m.hasMatch() ? rest.left(m.capturedStart()) : rest;
        if (m.hasMatch()) {
            const QString word = m.captured(0).toLower();
            // A comma, an opening parenthesis or a join keyword right after FROM means several
            // sources or a sub-query, and then no single table is named.
            if (word == QLatin1String(",") || word == QLatin1String("(") || word == QLatin1String("join")
                || word == QLatin1String("inner") || word == QLatin1String("left") || word == QLatin1String("right")
                || word == QLatin1String("full") || word == QLatin1String("cross"))
                return {};
        }
        list = list.trimmed();
        if (list.endsWith(QLatin1Char(';')))
            list.chop(1);
        // Only the first word is the table; a following alias (with or without AS) is dropped.
        QString table = list.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
        if (table.startsWith(QLatin1Char('[')) && table.endsWith(QLatin1Char(']')))
            table = table.mid(1, table.size() - 2);
        if (table.contains(QLatin1Char('.')))
            table = table.section(QLatin1Char('.'), -1).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        return table;
    }
    return {};
}

} // namespace

// Per record, beside its cells.
enum RecordFlag : quint8 { Ticked = 1, Hidden = 2 };

// A footer's sum of one field over the shown records, adjusted as values change.
struct RunningSum {
    // False until fieldSum() next adds up the shown records; an invalid sum is neither adjusted
    // nor kept up to date.
    bool valid = false;
    // Kept in long double so that many small additions and subtractions of edits drift less from a
    // fresh total.
    long double total = 0;
};

struct DatasetFieldInfo {
    QString name;
    FieldKind kind = FieldKind::Unknown;
    // Set in open() from the writer's description of the base table.
    int baseColumn = -1;     // index into the base table's columns; -1: not written back
};

struct Dataset::Private {
    Dataset *q;
    // A QPointer, so a destroyed connection reads as null instead of dangling.
    QPointer<Connection> connection;
    QString commandText;
    // Names are kept without the leading colon; lookups compare without regard to case.
    QList<QPair<QString, QVariant>> params;   // explicit parameters, name without colon
    QPointer<DataSource> master;
    // The three connections made by setMasterSource(), dropped when the master changes and in the
    // destructor.
    QList<QMetaObject::Connection> masterLinks;
    // Empty: the base table is taken from the command text by singleFromTable().
    QString baseTableSet;
    QStringList keyFieldsSet;
    bool readOnly = false;

    State state = Inactive;
    // The value of nextGeneration() taken at the last open(); bookmarks compare against it.
    quint64 generation = 0;
    // The records' cells by row of the store, as the database holds them, but for the fields
    // changed by a pending edit (their earlier values are kept aside in backup) and for a new
    // record not yet posted. A record is its row of the store; a deleted one leaves its row
    // unused until the dataset closes, so a row is also the record's identity within one opening.
    DatasetStore cells;
    // Indexed by store row like cells, so a tick or the hidden mark follows its record through
    // sorting and filtering.
    PackedArray<quint8> flags;        // RecordFlag by row
    // Without a sort or a filter these three lists share one buffer through implicit sharing;
    // startNewRecord() relies on that to append without copying.
    QList<int> order;     // read order (client rows appended where they were made)
    QList<int> sorted;    // every record in display order
    QList<int> view;      // the records shown: sorted, less those the filter hides
    RecordFilter filter;
    mutable QVector<RunningSum> sums; // by field
    // Index into view; -1 when nothing is shown.
    int current = -1;
    bool bof = true, eof = true;
    QVector<DatasetFieldInfo> fields;
    // Lower-cased name to field index; when two columns share a name, the first one is found.
    QHash<QString, int> fieldByLower;
    QHash<QString, QString> labels;   // lower-case field name -> caption
    QString sort;
    // Parsed from sort by parseSort(); the bool is true for a descending key.
    QList<QPair<int, bool>> sortKeys;   // field index, descending

    // editing: the fields changed by the pending edit, and their values before it (by field,
    // set only where dirty), so that an edit copies only what it changes
    QVector<bool> dirty;
    QVariantList backup;
    // Counted by connectNotify/disconnectNotify; with none, several methods skip emitting
    // altogether.
    int listeners = 0;   // connections to the dataset's signals; none: nothing to send
    // Nesting count of disableControls(); the views are live only at zero.
    int disableCount = 0;
    // While the controls are disabled the views hear nothing; enabling them tells what they
    // missed: only new rows at the end (a batch of new records), or anything, by a reset.
    int shownAtDisable = 0;
    // Set when a change the views missed cannot be told as rows appended at the end.
    bool viewsStale = false;
    // A change at or past the rows shown when controls were disabled belongs to the appended range
    // told later; an earlier one needs a reset. Example: 100 rows shown at disable, a change to
    // row 40 marks the views stale, one to row 120 does not.
    void missedRowChange(int row)
    {
        if (row < shownAtDisable)
            viewsStale = true;
    }

    // A record-by-record run sets the same text or day into a field again and again (a batch's
    // template, a lookup's names, today's date): each field keeps its last conversion.
    struct Converted {
        // The input last converted for this field, compared by sameInput().
        QVariant from;
        QVariant to;
        FieldKind kind = FieldKind::Unknown;
        // The engine the conversion was made for; a date converts to text only on the embedded
        // engine.
        bool embedded = false;
    };
    // One entry per field, sized on first use and again whenever the field count differs.
    mutable std::vector<Converted> lastConverted;

    DatasetWriter writer;
    // Scratch of a post, kept so that a post allocates nothing.
    QVariantList postValues;
    // Filled by post() with the locating fields as the database holds them.
    QVariantList postOriginal;

    explicit Private(Dataset *owner) : q(owner) {}

    // Maps the current view index to its store row; -1 when no record is current.
    int currentRecord() const { return current >= 0 && current < view.size() ? view[current] : -1; }
    bool hidden(int r) const { return flags[size_t(r)] & Hidden; }

    QVariantList rowValues(int r) const
    {
        QVariantList out;
        const int n = int(fields.size());
        out.reserve(n);
        for (int f = 0; f < n; ++f)
            out.append(cells.value(r, f));
        return out;
    }

    // Copies at most as many values as there are fields.
    void setRow(int r, const QVariantList &values)
    {
        for (int f = 0; f < values.size() && f < fields.size(); ++f)
            cells.setValue(r, f, values.at(f));
    }

    // After an insert: the fields the database stored otherwise than entered (its auto-number,
    // defaults, a number kept as an integer). The same shared text is the same value.
    void setChangedFields(int r, const QVariantList &entered, const QVariantList &stored)
    {
        // When the writer hands back the same string data it was given, the pointers are equal and
        // the cell is left as it is; every other field (auto-number, defaults, a text turned into
        // a number) is written with the stored value.
        for (int f = 0; f < stored.size() && f < fields.size(); ++f) {
            const QVariant &a = entered.at(f), &b = stored.at(f);
            if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString && !a.isNull() && !b.isNull()
                && static_cast<const QString *>(a.constData())->constData() == static_cast<const QString *>(b.constData())->constData())
                continue;
            cells.setValue(r, f, b);
        }
    }

    // Throws a DbError carrying the command text when the dataset is closed.
    void checkActive() const
    {
        if (state == Inactive)
            throw DbError(QStringLiteral("数据集未打开，不能执行此操作"), commandText);
    }

    // Emits stateChanged only on a real change and only when something is connected.
    void setState(State s)
    {
        if (state == s)
            return;
        state = s;
        if (listeners)
            emit q->stateChanged();
    }

    // The record as the database holds it while an edit is pending.
    QVariantList storedValues(int r) const
    {
        // For the record under edit, the dirty fields are replaced by their backup, giving the
        // values the database still holds; for any other record it is the row as kept.
        QVariantList out = rowValues(r);
        if (state == Edit && r == currentRecord())
            for (int f = 0; f < dirty.size() && f < out.size(); ++f)
                if (dirty[f])
                    out[f] = backup[f];
        return out;
    }
    // The single-field form of storedValues(), without building the whole row.
    QVariant storedValue(int r, int f) const
    {
        if (state == Edit && r == currentRecord() && f < dirty.size() && dirty[f])
            return backup[f];
        return cells.value(r, f);
    }

    // Ends the pending edit: the values kept aside are let go.
    void endEdit()
    {
        // Clears only the dirty slots, so dirty and backup keep their size and allocation for the
        // next edit.
        bool *changed = dirty.data();
        QVariant *before = backup.data();
        const int kept = int(backup.size());
        for (int f = 0, n = int(dirty.size()); f < n; ++f)
            if (changed[f]) {
                changed[f] = false;
                if (f < kept)
                    before[f] = QVariant();
            }
    }

    bool viewsLive() const { return disableCount == 0; }

    // Case-insensitive lookup; an unknown name throws a DbError naming the field.
    int fieldOrThrow(const QString &name) const
    {
        const int i = fieldByLower.value(name.toLower(), -1);
        if (i < 0)
            throw DbError(QStringLiteral("字段“%1”不存在").arg(name), commandText);
        return i;
    }

    // For each parameter name found in the command text: an explicit setParam() value (matched
    // without regard to case), else the master's current value of the field of that name, else a
    // NULL value.
    SqlParams bindParams() const
    {
        SqlParams out;
        const QStringList names = sql::parameterNames(commandText);
        Dataset *md = master ? master->dataSet() : nullptr;
        for (const QString &name : names) {
            bool found = false;
            for (const auto &p : params) {
                if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
                    out.append({name, p.second});
                    found = true;
                    break;
                }
            }
            if (found)
                continue;
            QVariant v;
            // When the master is closed, empty or lacks the field, the parameter stays NULL, so
            // the detail query runs with NULL in its place.
            if (md && md->isActive() && !md->isEmpty() && md->fieldIndex(name) >= 0)
                v = md->value(name);
            out.append({name, v});
        }
        return out;
    }

    void rebuildView()
    {
        // Without a filter view becomes a shared copy of sorted, not a list of its own.
        if (!filter) {
            view = sorted;
            return;
        }
        view.clear();
        view.reserve(sorted.size());
        // Walks sorted, so the shown records keep the display order.
        for (int r : std::as_const(sorted))
            if (!hidden(r))
                view.append(r);
    }

    // A field's value of each record in read order, reduced to something that orders as
    // compareKeys does: NULL, then numbers by value, then dates and texts by rank. Texts are
    // ranked once per distinct text, so the collator runs once per worker, product or process
    // name rather than once per record.
    struct OrderKey {
        // 0 NULL, 1 number, higher classes from fieldorder::sortKey for dates and texts; 255 while
        // a rank is pending.
        quint8 cls = 0;
        // The number itself for class 1; a rank for ranked classes; while pending, the index into
        // ranked.
        double v = 0;
    };
    // Returns one key per record in read order. Numbers of a numeric column are taken as they are;
    // each distinct pooled text is keyed once; the keys that need ranking are sorted once with
    // compareKeys and replaced by their rank. Example: pooled texts "b", "a", "b" in two pool
    // entries give two ranked keys, ordered "a" then "b", ranks 0 and 1, so the records get 1, 0,
    // 1.
    std::vector<OrderKey> orderKeys(int f) const
    {
        constexpr quint8 kPending = 255;
        const size_t n = size_t(order.size());
        const FieldKind kind = fields[f].kind;
        std::vector<OrderKey> out(n);
        std::vector<fieldorder::SortKey> ranked;   // the keys that need a rank
        const bool pooled = cells.packing(f) == DatasetStore::Packing::Text;
        const bool numbers = cells.packing(f) == DatasetStore::Packing::Number;
        // By pool index: -1 not seen yet; otherwise the entry's key as an OrderKey in waiting.
        std::vector<OrderKey> entries;
        std::vector<bool> entrySeen;
        if (pooled) {
            entries.resize(cells.pool(f).count());
            entrySeen.resize(cells.pool(f).count());
        }
        auto place = [&](fieldorder::SortKey &&k) -> OrderKey {
            // NULL and numbers already order by their number, so they skip ranking.
            if (k.cls <= 1)
                return OrderKey{quint8(k.cls), k.number};
            ranked.push_back(std::move(k));
            return OrderKey{kPending, double(ranked.size() - 1)};
        };
        for (size_t i = 0; i < n; ++i) {
            const int r = order[qsizetype(i)];
            // A NULL cell keeps the default key of class 0, which orders before everything.
            if (cells.isNull(r, f))
                continue;   // cls 0
            // A cell that does not fit the column's packing is keyed from its general value, like
            // one of an unpacked column.
            const bool odd = cells.isOdd(r, f);
            if (numbers && !odd) {
                out[i] = OrderKey{1, cells.numberAt(r, f)};
            } else if (pooled && !odd) {
                const quint32 e = cells.textIndexAt(r, f);
                // The first record holding a pool entry computes its key; the rest reuse it.
                if (!entrySeen[e]) {
                    entries[e] = place(fieldorder::sortKey(QVariant(cells.pool(f).text(e)), kind));
                    entrySeen[e] = true;
                }
                out[i] = entries[e];
            } else {
                out[i] = place(fieldorder::sortKey(cells.value(r, f), kind));
            }
        }
        if (ranked.empty())
            return out;
        std::vector<int> byKey(ranked.size());
        for (size_t i = 0; i < byKey.size(); ++i)
            byKey[i] = int(i);
        std::sort(byKey.begin(), byKey.end(),
                  [&](int a, int b) { return fieldorder::compareKeys(ranked[size_t(a)], ranked[size_t(b)]) < 0; });
        std::vector<OrderKey> rankOf(ranked.size());
        double rank = 0;
        for (size_t i = 0; i < byKey.size(); ++i) {
            // Equal keys share one rank; the rank rises only where neighbours in sorted order
            // differ.
            if (i > 0 && fieldorder::compareKeys(ranked[size_t(byKey[i - 1])], ranked[size_t(byKey[i])]) != 0)
                ++rank;
            const fieldorder::SortKey &k = ranked[size_t(byKey[i])];
            // The class is kept beside the rank, so keys of different classes still order by class
            // first.
            rankOf[size_t(byKey[i])] = OrderKey{quint8(k.cls), rank};
        }
        for (OrderKey &k : out)
            if (k.cls == kPending)
                k = rankOf[size_t(k.v)];
        return out;
    }

    // Starts from the read order and, when sort keys exist, stable-sorts indexes into it, so
    // records equal on every key keep their read order; then rebuilds the view.
    void applySort()
    {
        sorted = order;
        const size_t width = size_t(sortKeys.size());
        if (width > 0) {
            const size_t n = size_t(order.size());
            std::vector<std::vector<OrderKey>> keys;
            keys.reserve(width);
            for (size_t j = 0; j < width; ++j)
                keys.push_back(orderKeys(sortKeys[int(j)].first));
            std::vector<int> index(n);
            for (size_t i = 0; i < n; ++i)
                index[i] = int(i);
            std::stable_sort(index.begin(), index.end(), [&](int a, int b) {
                for (size_t j = 0; j < width; ++j) {
                    const OrderKey &x = keys[j][size_t(a)], &y = keys[j][size_t(b)];
                    // A descending key reverses the whole comparison, NULLs included: they come
                    // first ascending and last descending.
                    const int c = x.cls != y.cls ? (x.cls < y.cls ? -1 : 1) : (x.v < y.v ? -1 : (x.v > y.v ? 1 : 0));
                    if (c != 0)
                        return sortKeys[int(j)].second ? c > 0 : c < 0;
                }
                return false;
            });
            for (size_t i = 0; i < n; ++i)
                sorted[qsizetype(i)] = order[index[i]];
        }
        rebuildView();
    }

    // Only the Hidden bit is rewritten, so ticks survive a refilter; without a filter every given
    // record loses Hidden.
    void applyFilterTo(const QList<int> &records)
    {
        // One list refilled for each record: no allocation per record on every keystroke.
        const int n = int(fields.size());
        // Empty without a filter: nothing is copied out of the store then.
        QVariantList values(filter ? n : 0);
        for (int r : records) {
            if (filter)
                for (int f = 0; f < n; ++f)
                    values[f] = cells.value(r, f);
            const bool hide = filter && !filter(values);
            flags[size_t(r)] = quint8((flags[size_t(r)] & ~Hidden) | (hide ? Hidden : 0));
        }
    }

    // --- running sums of the shown records
    void invalidateSums()
    {
        for (RunningSum &s : sums)
            s.valid = false;
    }

    // Subtracts the old summand and adds the new one, each only when fieldorder::summandOf accepts
    // it. Example: total 100, a cell changed from 30 to 45 gives 115; changed from 30 to NULL (if
    // NULL is no summand) gives 70.
    void adjustSum(int field, const QVariant &before, const QVariant &after)
    {
        if (field < 0 || field >= sums.size() || !sums[field].valid)
            return;
        double x = 0;
        if (fieldorder::summandOf(before, &x))
            sums[field].total -= x;
        if (fieldorder::summandOf(after, &x))
            sums[field].total += x;
    }

    void adjustSums(const QVariantList &before, const QVariantList &after)
    {
        for (int f = 0; f < sums.size(); ++f)
            if (sums[f].valid)
                adjustSum(f, before.value(f), after.value(f));
    }

    // sign -1 removes a record's values from every valid sum, +1 adds them.
    void addToSums(int r, int sign)
    {
        for (int f = 0; f < sums.size(); ++f) {
            double x = 0;
            if (sums[f].valid && cells.summand(r, f, &x))
                sums[f].total += sign * x;
        }
    }

    // Example: "Name DESC, [Work Day]" gives (Name, descending) and (Work Day, ascending); a last
    // word ASC or DESC (any case) is the direction, the rest is the name. An unknown name throws
    // from fieldOrThrow, and the callers restore or clear the sort.
    void parseSort()
    {
        sortKeys.clear();
        for (const QString &part : sort.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // simplified() collapses runs of whitespace, so "Name   DESC" splits into two words.
            QStringList words = part.simplified().split(QLatin1Char(' '));
            if (words.isEmpty() || words.first().isEmpty())
                continue;
            bool desc = false;
            if (words.size() > 1) {
                desc = words.last().compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
                if (desc || words.last().compare(QLatin1String("ASC"), Qt::CaseInsensitive) == 0)
                    words.removeLast();
            }
            QString name = words.join(QLatin1Char(' '));
            if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
                name = name.mid(1, name.size() - 2);
            sortKeys.append({fieldOrThrow(name), desc});
        }
    }

    // Only strings and dates are compared; dates by Julian day. Any other pair counts as
    // different.
    static bool sameInput(const QVariant &a, const QVariant &b)
    {
        if (a.typeId() != b.typeId())
            return false;
        if (a.typeId() == QMetaType::QString)
            return *static_cast<const QString *>(a.constData()) == *static_cast<const QString *>(b.constData());
        return a.typeId() == QMetaType::QDate
               && static_cast<const QDate *>(a.constData())->toJulianDay() == static_cast<const QDate *>(b.constData())->toJulianDay();
    }

    // Converts a value for storing in a field. Texts into text fields pass unchanged; values other
    // than texts and dates are converted each time; texts and dates go through the field's
    // one-entry cache, keyed by input, field kind and engine. Example: setting "12.5" into a Money
    // field for a thousand records parses it once.
    QVariant convertForField(int index, const QVariant &value) const
    {
        // NULL and invalid values both become an invalid QVariant, which setValueAt stores as the
        // column's NULL.
        if (value.isNull() || !value.isValid())
            return QVariant();
        const FieldKind kind = fields[index].kind;
        const bool embedded = connection && connection->isEmbedded();
        const int type = value.typeId();
        if (type == QMetaType::QString && (kind == FieldKind::Text || kind == FieldKind::Unknown))
            return value;
        if (type != QMetaType::QString && type != QMetaType::QDate)
            return convertAnew(kind, embedded, value);
        // Resized after a reopen with another field count, which also drops earlier entries.
        if (lastConverted.size() != size_t(fields.size()))
            lastConverted.assign(size_t(fields.size()), Converted());
        Converted &last = lastConverted[size_t(index)];
        if (last.kind != kind || last.embedded != embedded || !sameInput(last.from, value)) {
            last.to = convertAnew(kind, embedded, value);
            last.from = value;
            last.kind = kind;
            last.embedded = embedded;
        }
        return last.to;
    }

    // On the embedded engine a date or date-time becomes its stored text form; on ODBC it passes
    // as it is. Texts for number and boolean fields are trimmed and parsed: blank gives NULL,
    // unparsable text is kept as given, Integer and Boolean truncate toward zero ("3.9" gives 3)
    // and Float and Money keep the double ("12.50" gives 12.5). Texts for date fields are
    // reformatted only on the embedded engine.
    static QVariant convertAnew(FieldKind kind, bool embedded, const QVariant &value)
    {
        // The embedded engine keeps dates as text in one stored form; so does the client row.
        if (value.typeId() == QMetaType::QDateTime)
            return embedded ? QVariant(sql::storedDate(value.toDateTime())) : value;
        if (value.typeId() == QMetaType::QDate)
            return embedded ? QVariant(sql::storedDateOnly(value.toDate())) : value;
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString();
            switch (kind) {
            case FieldKind::Integer:
            case FieldKind::Float:
            case FieldKind::Money:
            case FieldKind::Boolean: {
                if (s.trimmed().isEmpty())
                    return QVariant();
                bool ok = false;
                const double d = s.trimmed().toDouble(&ok);
                if (!ok)
                    return value;
                if (kind == FieldKind::Integer || kind == FieldKind::Boolean)
                    return QVariant(qlonglong(d));
                return QVariant(d);
            }
            case FieldKind::DateTime: {
                if (s.trimmed().isEmpty())
                    return QVariant();
                QDateTime parsed;
                if (embedded && sql::parseDateText(s.trimmed(), &parsed))
                    return sql::storedDate(parsed);
                return value;
            }
            default:
                return value;
            }
        }
        return value;
    }

    // The record's store row and flags stay; the row is simply no longer listed.
    void removeFromLists(int r)
    {
        view.removeOne(r);
        sorted.removeOne(r);
        order.removeOne(r);
    }

    // Empties the store and every list; the caller sets state and emits.
    void clearRows()
    {
        view.clear();
        sorted.clear();
        order.clear();
        cells.reset(0);
        flags.clear();
        sums.clear();
        current = -1;
        bof = eof = true;
    }

    // The shown records changed: the current record stays when it is still shown.
    void refiltered()
    {
        // Example: when the current record becomes hidden, the first shown record becomes current;
        // when it stays shown, current follows it to its new index.
        const int cur = currentRecord();
        rebuildView();
        invalidateSums();
        // indexOf finds the record in the rebuilt view; with an empty view current becomes -1.
        current = cur >= 0 && !hidden(cur) ? int(view.indexOf(cur)) : (view.isEmpty() ? -1 : 0);
        bof = current <= 0;
        eof = view.isEmpty();
        if (viewsLive())
            emit q->rowsReset();
        else
            viewsStale = true;
        emit q->afterScroll();
        emit q->dataChanged();
    }

    void resetDirty()
    {
        // resize() and fill() reuse the buffer, so an edit allocates only when the field count
        // changed.
        dirty.resize(fields.size());   // no new allocation per edit
        dirty.fill(false);
        if (backup.size() != fields.size())
            backup = QVariantList(fields.size());
    }

    // Field setters by index (no name lookup on every value of a record-by-record run).
    void setValueAt(int i, const QVariant &value)
    {
        if (state == Browse)
            q->edit();
        if (state != Edit && state != Insert)
            throw DbError(QStringLiteral("数据集不在编辑状态"), commandText);
        const int r = currentRecord();
        if (r < 0)
            return;
        const QVariant converted = convertForField(i, value);
        // The value before is needed for a footer sum kept up to date, and by an edit's first
        // change of the field (to cancel it); a new record's fields need neither.
        const bool keepBefore = state == Edit && !dirty[i];
        // The value before is read out only when an edit's first change needs it for cancel() or a
        // valid footer sum needs it.
        if (keepBefore || (i < sums.size() && sums[i].valid)) {
            QVariant before = cells.value(r, i);
            adjustSum(i, before, converted);
            if (keepBefore)
                backup[i] = std::move(before);
        }
        // The field is marked changed even when the new value equals the old, so post() writes it.
        dirty[i] = true;
        // An emptied field holds the column's NULL, as one read from the database does.
        if (converted.isValid())
            cells.setValue(r, i, converted);
        else
            cells.setNull(r, i);
        // With no listeners or with controls disabled the change is only recorded for
        // enableControls().
        if (listeners && viewsLive()) {
            emit q->rowChanged(current);
            emit q->dataChanged();
        } else {
            missedRowChange(current);
        }
    }

    // Reopens with the master's new position, so bindParams() takes the master's current values.
    void onMasterMoved()
    {
        if (state == Inactive)
            return;
        q->requery();
    }
};

// ---------------------------------------------------------------- Field

QString Field::name() const { return isValid() ? m_dataset->d->fields.value(m_index).name : QString(); }
// Kind, label and value go through the dataset by index; an invalid Field gives empty results
// instead of throwing.
FieldKind Field::kind() const { return isValid() ? m_dataset->fieldKind(m_index) : FieldKind::Unknown; }
QString Field::displayLabel() const { return isValid() ? m_dataset->displayLabel(m_index) : QString(); }
void Field::setDisplayLabel(const QString &caption) const
{
    if (isValid())
        m_dataset->setDisplayLabel(name(), caption);
}

// The column check covers a Field kept across a reopen that left fewer columns.
QVariant Field::value() const
{
    if (!isValid())
        return {};
    const Dataset::Private &d = *m_dataset->d;
    const int r = d.currentRecord();
    return r >= 0 && m_index < d.cells.columnCount() ? d.cells.value(r, m_index) : QVariant();
}

bool Field::isNull() const { return value().isNull(); }

QString Field::asString() const
{
    const QVariant v = value();
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// Reads a packed number straight from the store; other cells go through the QVariant.
double Field::asFloat() const
{
    // Money and float columns read as doubles: no copy of the value on a record-by-record run.
    if (isValid())
        if (const int r = m_dataset->d->currentRecord(); r >= 0 && m_index < m_dataset->d->cells.columnCount()) {
            const DatasetStore &cells = m_dataset->d->cells;
            if (cells.packing(m_index) == DatasetStore::Packing::Number && !cells.isNull(r, m_index)
                && !cells.isOdd(r, m_index))
                return cells.numberAt(r, m_index);
        }
    const QVariant v = value();
    bool ok = false;
    const double d = v.toDouble(&ok);
    // A value that is neither a number nor a numeric text reads as 0.
    return ok ? d : 0.0;
}

int Field::asInteger() const { return int(asLargeInt()); }

// Tries an integer first, then a double truncated toward zero: "12.7" fails as an integer and
// gives 12; anything unparsable gives 0.
qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    bool ok = false;
    const qlonglong i = v.toLongLong(&ok);
    if (ok)
        return i;
    const double d = v.toDouble(&ok);
    return ok ? qint64(d) : 0;
}

// NULL is false; a text is true for "true", "yes", "是" or a nonzero number ("2" true, "0" and
// "abc" false); other values are true when nonzero as a double.
bool Field::asBoolean() const
{
    const QVariant v = value();
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s == QLatin1String("是") || s.toDouble() != 0;
    }
    return v.toDouble() != 0;
}

QDateTime Field::asDateTime() const { return parseDateTime(value()); }
QDate Field::asDate() const { return asDateTime().date(); }

// A blob is returned as it is; any other non-NULL value as its text in UTF-8.
QByteArray Field::asBytes() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return v.isNull() ? QByteArray() : v.toString().toUtf8();
}

// Goes through setValueAt, so it may start an edit; a Field not bound to a dataset throws.
void Field::setValue(const QVariant &value) const
{
    if (!isValid())
        throw DbError(QStringLiteral("无效的字段"), QString());
    m_dataset->d->setValueAt(m_index, value);
}

// Stores NULL through the same path as any other value.
void Field::clear() const { setValue(QVariant()); }

// ---------------------------------------------------------------- Dataset

Dataset::Dataset(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

Dataset::Dataset(Connection *connection, const QString &commandText, QObject *parent) : Dataset(parent)
{
    setConnection(connection);
    setCommandText(commandText);
}

// The master links capture this, so they are cut before the dataset goes away.
Dataset::~Dataset()
{
    for (const auto &c : d->masterLinks)
        disconnect(c);
}

// Counts every connection to the dataset's signals; listeners decides whether emits are worth
// making.
void Dataset::connectNotify(const QMetaMethod &) { ++d->listeners; }

void Dataset::disconnectNotify(const QMetaMethod &signal)
{
    // An invalid method: every signal of a receiver; the count then stays on the safe side.
    if (signal.isValid() && d->listeners > 0)
        --d->listeners;
}

// The writer's description belongs to the old connection, so it is reset; a destroyed connection
// resets it too.
void Dataset::setConnection(Connection *connection)
{
    if (d->connection == connection)
        return;
    d->writer.reset();
    d->connection = connection;
    if (connection)
        connect(connection, &QObject::destroyed, this, [this] { d->writer.reset(); });
}

Connection *Dataset::connection() const { return d->connection; }
void Dataset::setCommandText(const QString &sql) { d->commandText = sql; }
QString Dataset::commandText() const { return d->commandText; }

// Strips a leading colon and replaces an existing value of the same name (any case) rather than
// adding a second one.
void Dataset::setParam(const QString &name, const QVariant &value)
{
    const QString key = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    for (auto &p : d->params)
        if (p.first.compare(key, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    d->params.append({key, value});
}

QVariant Dataset::param(const QString &name) const
{
    const QString key = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    for (const auto &p : d->params)
        if (p.first.compare(key, Qt::CaseInsensitive) == 0)
            return p.second;
    return {};
}

void Dataset::clearParams() { d->params.clear(); }
QStringList Dataset::paramNames() const { return sql::parameterNames(d->commandText); }

// Replaces earlier links. A scroll of the master, a change of its dataset, or the master's dataset
// closing each reopen this dataset.
void Dataset::setMasterSource(DataSource *master)
{
    for (const auto &c : d->masterLinks)
        disconnect(c);
    d->masterLinks.clear();
    d->master = master;
    if (!master)
        return;
    d->masterLinks << connect(master, &DataSource::afterScroll, this, [this] { d->onMasterMoved(); });
    // Opening the master is followed by an afterScroll, which already reopens; only a close is
    // handled here.
    d->masterLinks << connect(master, &DataSource::activeChanged, this, [this] {
        // Opening is followed by a scroll; only a close needs its own reopen (to empty).
        if (!d->master || !d->master->dataSet() || !d->master->dataSet()->isActive())
            d->onMasterMoved();
    });
    d->masterLinks << connect(master, &DataSource::dataSetChanged, this, [this] { d->onMasterMoved(); });
}

DataSource *Dataset::masterSource() const { return d->master; }

// The writer's description depends on the base table, so it is reset.
void Dataset::setBaseTable(const QString &table)
{
    d->baseTableSet = table;
    d->writer.reset();
}

QString Dataset::baseTable() const
{
    return d->baseTableSet.isEmpty() ? singleFromTable(d->commandText) : d->baseTableSet;
}

void Dataset::setKeyFields(const QStringList &fields)
{
    d->keyFieldsSet = fields;
    d->writer.reset();
}

// Explicit key fields win; otherwise the key the writer found when describing the base table.
QStringList Dataset::keyFields() const
{
    if (!d->keyFieldsSet.isEmpty())
        return d->keyFieldsSet;
    return d->writer.keyColumns();
}

void Dataset::setReadOnly(bool readOnly) { d->readOnly = readOnly; }
bool Dataset::isReadOnly() const { return d->readOnly; }

// Does nothing when already open. The rows go into a local store first; clearRows() runs after
// queryInto returns, so a throwing query leaves the dataset as it was.
void Dataset::open()
{
    if (d->state != Inactive)
        return;
    if (!d->connection)
        throw DbError(QStringLiteral("数据集没有数据库连接"), d->commandText);
    // Rows go straight into the packed columns as they are read.
    DatasetStore cells;
    const QStringList columns = d->connection->queryInto(d->commandText, d->bindParams(), cells);
    d->clearRows();
    d->generation = nextGeneration();
    d->fields.clear();
    d->fieldByLower.clear();
    // Duplicate names keep the first column in fieldByLower; later ones are reached by index only.
    for (int i = 0; i < columns.size(); ++i) {
        DatasetFieldInfo f;
        f.name = columns[i];
        d->fields.append(f);
        if (!d->fieldByLower.contains(f.name.toLower()))
            d->fieldByLower.insert(f.name.toLower(), i);
    }
    // Describe the base table: which fields are written back, their declared kinds, the key.
    const QString table = baseTable();
    // The writer learns which fields map to base columns, their declared types and the key; fields
    // with no declared type get Unknown here.
    d->writer.describe(d->connection, table, columns, d->keyFieldsSet);
    for (int i = 0; i < d->fields.size(); ++i) {
        d->fields[i].baseColumn = d->writer.baseColumnOfField(i);
        d->fields[i].kind = kindFromDeclared(d->writer.declaredType(i));
    }
    const int rows = cells.rowCount();
    d->cells = std::move(cells);
    d->flags.clear();
    d->flags.resize(size_t(rows));
    // Read order is the store rows 0, 1, 2 … as read.
    d->order.resize(rows);
    for (int r = 0; r < rows; ++r)
        d->order[r] = r;
    // Fields outside the base table take their kind from the first value present.
    for (int i = 0; i < d->fields.size(); ++i) {
        if (d->fields[i].kind != FieldKind::Unknown)
            continue;
        for (int r : std::as_const(d->order)) {
            if (!d->cells.isNull(r, i)) {
                d->fields[i].kind = kindFromValue(d->cells.value(r, i));
                break;
            }
        }
        if (d->fields[i].kind == FieldKind::Unknown)
            d->fields[i].kind = FieldKind::Text;
    }
    // A sort naming a field this result lacks is dropped, not thrown, so reopening with other
    // columns still succeeds.
    try {
        d->parseSort();
    } catch (const DbError &) {
        d->sort.clear();
        d->sortKeys.clear();
    }
    d->sums = QVector<RunningSum>(d->fields.size());
    // The filter is applied before sorting, so the view built by applySort() already leaves hidden
    // records out.
    d->applyFilterTo(d->order);
    d->applySort();
    d->current = d->view.isEmpty() ? -1 : 0;
    d->bof = true;
    d->eof = d->view.isEmpty();
    d->setState(Browse);
    if (d->viewsLive())
        emit rowsReset();
    else
        d->viewsStale = true;
    emit afterOpen();
    emit afterScroll();
    emit dataChanged();
}

// A pending edit or new record is cancelled, not posted; afterwards the writer is finished and
// every row dropped.
void Dataset::close()
{
    if (d->state == Inactive)
        return;
    emit beforeClose();
    if (d->state == Edit || d->state == Insert)
        cancel();
    d->clearRows();
    d->writer.finish();
    d->setState(Inactive);
    if (d->viewsLive())
        emit rowsReset();
    else
        d->viewsStale = true;
    emit afterClose();
}

// Parameters and master values are read again in open(), so this picks up a moved master.
void Dataset::requery()
{
    close();
    open();
}

void Dataset::setActive(bool active)
{
    if (active)
        open();
    else
        close();
}

bool Dataset::isActive() const { return d->state != Inactive; }
Dataset::State Dataset::state() const { return d->state; }
bool Dataset::isEmpty() const { return d->view.isEmpty(); }

// True only while an edit or insert has at least one changed field.
bool Dataset::modified() const
{
    return (d->state == Edit || d->state == Insert) && std::find(d->dirty.begin(), d->dirty.end(), true) != d->dirty.end();
}

int Dataset::recordCount() const { return d->view.size(); }
// One-based; 0 when no record is current.
int Dataset::recNo() const { return d->current + 1; }
void Dataset::setRecNo(int recNo) { moveTo(recNo - 1); }
int Dataset::currentRow() const { return d->current; }

// An out-of-range row returns false before anything is posted. A pending edit is posted first;
// post() emits signals whose handlers may change the view, so the bound is checked again.
bool Dataset::moveTo(int row)
{
    d->checkActive();
    if (row < 0 || row >= d->view.size())
        return false;
    checkBrowseMode();
    if (row >= d->view.size())
        return false;
    d->current = row;
    d->bof = d->eof = false;
    emit afterScroll();
    return true;
}

// Clamps at both ends and sets bof or eof only when the move runs past one. Example: current 3 of
// 5 shown records, moveBy(5) lands on 4 with eof true; moveBy(-9) lands on 0 with bof true.
void Dataset::moveBy(int distance)
{
    d->checkActive();
    checkBrowseMode();
    if (d->view.isEmpty()) {
        d->bof = d->eof = true;
        if (d->listeners)
            emit afterScroll();
        return;
    }
    const int target = d->current + distance;
    if (target >= d->view.size()) {
        d->current = d->view.size() - 1;
        d->eof = true;
        d->bof = false;
    } else if (target < 0) {
        d->current = 0;
        d->bof = true;
        d->eof = false;
    } else {
        d->current = target;
        d->bof = d->eof = false;
    }
    if (d->listeners)
        emit afterScroll();
}

// bof is true even though a record is current; eof only when nothing is shown.
void Dataset::first()
{
    d->checkActive();
    checkBrowseMode();
    d->current = d->view.isEmpty() ? -1 : 0;
    d->bof = true;
    d->eof = d->view.isEmpty();
    if (d->listeners)
        emit afterScroll();
}

// On an empty view current becomes -1 and both bof and eof are true.
void Dataset::last()
{
    d->checkActive();
    checkBrowseMode();
    d->current = d->view.size() - 1;
    d->eof = true;
    d->bof = d->view.isEmpty();
    emit afterScroll();
}

void Dataset::next() { moveBy(1); }
void Dataset::prior() { moveBy(-1); }
// An empty view is at both ends whatever the flags say.
bool Dataset::eof() const { return d->eof || d->view.isEmpty(); }
bool Dataset::bof() const { return d->bof || d->view.isEmpty(); }

int Dataset::fieldCount() const { return d->fields.size(); }

QStringList Dataset::fieldNames() const
{
    QStringList out;
    for (const DatasetFieldInfo &f : d->fields)
        out.append(f.name);
    return out;
}

int Dataset::fieldIndex(const QString &name) const { return d->fieldByLower.value(name.toLower(), -1); }

// An index out of range gives an invalid Field rather than throwing.
Field Dataset::field(int index) const
{
    if (index < 0 || index >= d->fields.size())
        return {};
    return Field(this, index);
}

// Throws for an unknown name, unlike findField(), which returns an invalid Field.
Field Dataset::fieldByName(const QString &name) const { return Field(this, d->fieldOrThrow(name)); }

Field Dataset::findField(const QString &name) const
{
    const int i = fieldIndex(name);
    return i < 0 ? Field() : Field(this, i);
}

QVariant Dataset::value(const QString &name) const
{
    const int i = d->fieldOrThrow(name);
    const int r = d->currentRecord();
    return r >= 0 ? d->cells.value(r, i) : QVariant();
}

void Dataset::setValue(const QString &name, const QVariant &value) { d->setValueAt(d->fieldOrThrow(name), value); }

// row is a view index, so it follows the current sort and filter.
QVariant Dataset::value(int row, int column) const
{
    if (row < 0 || row >= d->view.size() || column < 0 || column >= d->fields.size())
        return {};
    return d->cells.value(d->view[row], column);
}

FieldKind Dataset::fieldKind(int column) const
{
    return column >= 0 && column < d->fields.size() ? d->fields[column].kind : FieldKind::Unknown;
}

// The caption set for the field (by lower-cased name), else the field name.
QString Dataset::displayLabel(int column) const
{
    if (column < 0 || column >= d->fields.size())
        return {};
    const QString name = d->fields[column].name;
    return d->labels.value(name.toLower(), name);
}

// Keyed by lower-cased name, so it can be set before open() and survives a reopen.
void Dataset::setDisplayLabel(const QString &fieldName, const QString &caption)
{
    d->labels.insert(fieldName.toLower(), caption);
}

// With nothing shown, edit() starts a new record instead.
void Dataset::edit()
{
    d->checkActive();
    if (d->state == Edit || d->state == Insert)
        return;
    if (d->readOnly)
        throw DbError(QStringLiteral("数据集是只读的，不能修改"), d->commandText);
    if (d->view.isEmpty()) {
        append();
        return;
    }
    d->resetDirty();
    d->setState(Edit);
}

void Dataset::append()
{
    startNewRecord(false);
}

void Dataset::insert()
{
    startNewRecord(true);
}

// append() places the new record last, insert() before the current one.
void Dataset::startNewRecord(bool beforeCurrent)
{
    d->checkActive();
    if (d->readOnly)
        throw DbError(QStringLiteral("数据集是只读的，不能新增"), d->commandText);
    // A pending edit is posted before the new record starts.
    checkBrowseMode();
    // A new record's fields are NULL until set.
    const int r = d->cells.appendRow();
    // A new record's cells start as NULL in a newly appended store row.
    for (int i = 0; i < d->fields.size(); ++i)
        d->cells.setNull(r, i);
    d->flags.push_back(0);
    int at;
    if (beforeCurrent) {
        // insert() places the record before the current one in view, and before that same record
        // in sorted and order, so a later sort or refilter keeps it there.
        at = d->current < 0 ? 0 : d->current;
        const int before = d->view.value(at, -1);
        d->view.insert(at, r);
        d->sorted.insert(before >= 0 ? d->sorted.indexOf(before) : d->sorted.size(), r);
        d->order.insert(before >= 0 ? d->order.indexOf(before) : d->order.size(), r);
    } else {
        // Record after record in a big table: without a sort or a filter the three lists are
        // one shared list, which stays shared. A list of its own grows in place (its reserve()
        // would copy it), so a new record is not a copy of millions of row numbers.
        const bool sortedIsOrder = d->sorted.constData() == d->order.constData() && d->sorted.size() == d->order.size();
        // When view, sorted and order share one buffer, view and sorted let go of it first, so
        // order.append() grows that buffer in place instead of copying it; the other lists then
        // share it again.
        const bool viewIsSorted = d->view.constData() == d->sorted.constData() && d->view.size() == d->sorted.size();
        if (viewIsSorted)
            d->view = QList<int>();
        if (sortedIsOrder)
            d->sorted = QList<int>();
        d->order.append(r);
        if (sortedIsOrder)
            d->sorted = d->order;
        else
            d->sorted.append(r);
        if (viewIsSorted)
            d->view = d->sorted;
        else
            d->view.append(r);
        at = d->view.size() - 1;
    }
    d->current = at;
    d->bof = d->eof = false;
    d->resetDirty();
    // While controls are disabled a record added at the end is told later by rowsAppended; one
    // placed elsewhere needs a reset.
    if (d->viewsLive())
        emit rowInserted(at);
    else if (at != d->view.size() - 1)
        d->viewsStale = true;
    d->setState(Insert);
    emit newRecord();
    emit afterScroll();
    if (d->viewsLive())
        emit dataChanged();
}

// A new record goes to writer.insertRow(), which fills stored with the row as the database keeps
// it; an edit with changes goes to writer.updateRow() with the locating fields' stored values and
// the changed values. An edit without changes only ends. With no current record nothing is
// written.
void Dataset::post()
{
    if (d->state != Edit && d->state != Insert)
        return;
    if (d->listeners)
        emit beforePost();
    const int r = d->currentRecord();
    if (r < 0)
        return;
    if (d->state == Insert) {
        const QVariantList entered = d->rowValues(r);
        QVariantList stored = entered;
        d->writer.insertRow(stored, d->dirty);
        d->setChangedFields(r, entered, stored);
        // The footer sums follow the stored values, so an auto-number or a default counts as the
        // database keeps it.
        d->adjustSums(entered, stored);   // identity and defaults as the database stored them
    } else if (std::find(d->dirty.begin(), d->dirty.end(), true) != d->dirty.end()) {
        // Only what the statement reads is taken out of the store: the changed fields, and the
        // fields that find the record (their values as the database holds them).
        const int n = int(d->fields.size());
        if (d->postValues.size() != n) {
            d->postValues = QVariantList(n);
            d->postOriginal = QVariantList(n);
        }
        for (int f = 0; f < n; ++f)
            if (d->dirty[f])
                d->postValues[f] = d->cells.value(r, f);
        for (int f : d->writer.locating())
            if (f < n)
                d->postOriginal[f] = d->storedValue(r, f);
        const int affected = d->writer.updateRow(StoredRow{d->postOriginal}, d->postValues, d->dirty);
        // A keyless table changed every identical row in the database; show the same here.
        if (affected > 1 && !d->writer.hasKey()) {
            const QVariantList oldOriginal = d->storedValues(r);
            const QVariantList now = d->rowValues(r);
            for (int other : std::as_const(d->order)) {
                if (other == r || d->rowValues(other) != oldOriginal)
                    continue;
                if (!d->hidden(other))
                    d->adjustSums(oldOriginal, now);
                d->setRow(other, now);
                if (d->viewsLive() && !d->hidden(other))
                    emit rowChanged(d->view.indexOf(other));
                else if (!d->hidden(other))
                    d->viewsStale = true;
            }
        }
    }
    // The backup is dropped only after the writer succeeded; a throwing write leaves the edit
    // pending with its values.
    d->endEdit();
    d->setState(Browse);
    if (!d->viewsLive())
        d->missedRowChange(d->current);
    if (d->listeners) {
        if (d->viewsLive())
            emit rowChanged(d->current);
        emit afterPost();
        if (d->viewsLive())
            emit dataChanged();
    }
}

// A new record is taken out of the lists and the sums; its store row stays unused. An edit puts
// back the backed-up value of each changed field and adjusts the sums the other way.
void Dataset::cancel()
{
    if (d->state != Edit && d->state != Insert)
        return;
    const int r = d->currentRecord();
    if (d->state == Insert && r >= 0) {
        const int row = d->current;
        d->addToSums(r, -1);
        d->removeFromLists(r);
        // Removing the last shown record moves current back one; an emptied view gives -1.
        if (d->current >= d->view.size())
            d->current = d->view.size() - 1;
        d->endEdit();
        if (d->viewsLive())
            emit rowRemoved(row);
        else
            d->viewsStale = true;
        d->setState(Browse);
        emit afterScroll();
    } else {
        if (r >= 0) {
            for (int f = 0; f < d->dirty.size(); ++f)
                if (d->dirty[f]) {
                    d->adjustSum(f, d->cells.value(r, f), d->backup[f]);
                    d->cells.setValue(r, f, d->backup[f]);
                }
        }
        d->endEdit();
        d->setState(Browse);
        if (d->viewsLive() && r >= 0)
            emit rowChanged(d->current);
        else if (r >= 0)
            d->missedRowChange(d->current);
    }
    emit dataChanged();
}

// On a new record this only cancels it and returns 0; a pending edit is cancelled first, so the
// record is deleted with the values the database holds. Returns the rows the database deleted.
int Dataset::remove()
{
    d->checkActive();
    if (d->state == Insert) {
        cancel();
        return 0;
    }
    if (d->state == Edit)
        cancel();
    const int r = d->currentRecord();
    if (r < 0)
        throw DbError(QStringLiteral("数据集为空，不能删除"), d->commandText);
    if (d->readOnly)
        throw DbError(QStringLiteral("数据集是只读的，不能删除"), d->commandText);
    emit beforeDelete();
    const QVariantList oldOriginal = d->rowValues(r);
    const int deleted = d->writer.deleteRow(StoredRow{oldOriginal});
    QList<int> gone{r};
    // Without a key the delete reached every row equal to this one; up to that count, other equal
    // records are taken out here as well.
    if (deleted > 1 && !d->writer.hasKey()) {
        for (int other : std::as_const(d->order))
            if (other != r && gone.size() < deleted && d->rowValues(other) == oldOriginal)
                gone.append(other);
    }
    const int row = d->current;
    for (int g : std::as_const(gone)) {
        const bool shown = !d->hidden(g);
        const int at = shown ? int(d->view.indexOf(g)) : -1;
        if (shown)
            d->addToSums(g, -1);
        d->removeFromLists(g);
        if (d->viewsLive() && shown)
            emit rowRemoved(at);
        else if (shown)
            d->viewsStale = true;
    }
    // Current keeps its index, clamped to the new end. Example: deleting the last of 5 shown
    // records at index 4 leaves current at 3.
    d->current = std::min(row, int(d->view.size()) - 1);
    if (d->current < 0) {
        d->bof = d->eof = true;
    } else {
        d->bof = d->eof = false;
    }
    emit afterDelete(deleted);
    emit afterScroll();
    emit dataChanged();
    return deleted;
}

// Sets a cell as the database holds it, without starting an edit and without calling the writer;
// refused for the record being edited.
void Dataset::setStoredValue(int row, int column, const QVariant &value)
{
    if (row < 0 || row >= d->view.size() || column < 0 || column >= d->fields.size())
        return;
    const int r = d->view[row];
    if (d->state != Browse && r == d->currentRecord())
        throw DbError(QStringLiteral("记录正在编辑，不能写入数据库中的值"), d->commandText);
    const QVariant converted = d->convertForField(column, value);
    d->adjustSum(column, d->cells.value(r, column), converted);
    d->cells.setValue(r, column, converted);
    if (!d->viewsLive())
        d->missedRowChange(row);
    if (d->listeners) {
        if (d->viewsLive())
            emit rowChanged(row);
        emit dataChanged();
    }
}

// Posts a pending edit or new record; called before moving, sorting or filtering.
void Dataset::checkBrowseMode()
{
    if (d->state == Edit || d->state == Insert)
        post();
}

// "a;b" names several fields and takes value as a list. A NULL matches only NULL; partialKey
// matches text prefixes; numbers and dates compare by value through compareValues; other values
// compare as text. Moves to the first match in view order.
bool Dataset::locate(const QString &fieldName, const QVariant &value, bool caseInsensitive, bool partialKey)
{
    d->checkActive();
    const QStringList names = fieldName.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (names.size() > 1)
        return locate(names, value.toList());
    const int col = d->fieldOrThrow(fieldName);
    const FieldKind kind = d->fields[col].kind;
    const QString wanted = value.toString();
    for (int row = 0; row < d->view.size(); ++row) {
        const QVariant v = d->cells.value(d->view[row], col);
        bool match;
        if (value.isNull() || v.isNull())
            match = value.isNull() && v.isNull();
        else if (partialKey)
            match = v.toString().startsWith(wanted, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        else if (isNumber(value) || kind == FieldKind::DateTime || value.typeId() == QMetaType::QDateTime
                 || value.typeId() == QMetaType::QDate)
            match = compareValues(v, value, kind) == 0;
        else
            match = v.toString().compare(wanted, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
        if (match)
            return moveTo(row);
    }
    return false;
}

// Every listed field must match; for fields that are neither numbers nor dates the texts must also
// be equal, not just compare equal.
bool Dataset::locate(const QStringList &fieldNames, const QVariantList &values)
{
    d->checkActive();
    QList<int> cols;
    for (const QString &n : fieldNames)
        cols.append(d->fieldOrThrow(n.trimmed()));
    for (int row = 0; row < d->view.size(); ++row) {
        bool all = true;
        for (int k = 0; k < cols.size() && all; ++k) {
            const QVariant v = d->cells.value(d->view[row], cols[k]);
            const QVariant w = values.value(k);
            if (v.isNull() || w.isNull())
                all = v.isNull() && w.isNull();
            else
                all = compareValues(v, w, d->fields[cols[k]].kind) == 0
                      && (isNumber(w) || d->fields[cols[k]].kind == FieldKind::DateTime
                          || v.toString() == w.toString());
        }
        if (all)
            return moveTo(row);
    }
    return false;
}

// recordId is the store row plus one, tied to this opening by generation; the key values (or,
// without a key, the whole row) are taken as stored, so a pending edit does not change them.
Bookmark Dataset::bookmark() const
{
    Bookmark b;
    const int r = d->currentRecord();
    if (r < 0)
        return b;
    b.recordId = quint64(r) + 1;
    b.generation = d->generation;
    b.row = d->current;
    const QList<int> keyCols = d->writer.keyFieldIndexes();
    const QVariantList vals = d->storedValues(r);
    if (keyCols.isEmpty())
        b.keyValues = vals;
    else
        for (int c : keyCols)
            b.keyValues.append(vals.value(c));
    return b;
}

// In the same opening the record must still be shown; a bookmark of an earlier opening is accepted
// here and settled by gotoBookmark().
bool Dataset::bookmarkValid(const Bookmark &bookmark) const
{
    if (!bookmark.isValid() || d->state == Inactive)
        return false;
    if (bookmark.generation == d->generation) {
        for (int r : std::as_const(d->view))
            if (quint64(r) + 1 == bookmark.recordId)
                return true;
        return false;
    }
    return true;
}

// In the same opening the record is found by its store row. After a reopen the key values, or all
// values without a key, are compared, and of several equal records the one nearest the old row
// wins. Example: old row 10, matches at 4 and 12, row 12 is chosen.
bool Dataset::gotoBookmark(const Bookmark &bookmark)
{
    if (!bookmark.isValid() || d->state == Inactive)
        return false;
    if (bookmark.generation == d->generation) {
        for (int row = 0; row < d->view.size(); ++row)
            if (quint64(d->view[row]) + 1 == bookmark.recordId)
                return moveTo(row);
        return false;
    }
    // After a reopen: the same key, or the same values; of equal candidates the nearest row.
    const QList<int> keyCols = d->writer.keyFieldIndexes();
    int best = -1;
    for (int row = 0; row < d->view.size(); ++row) {
        const int r = d->view[row];
        bool same = true;
        if (keyCols.isEmpty()) {
            const QVariantList vals = d->rowValues(r);
            // Values of a differing column count cannot match any record.
            if (vals.size() != bookmark.keyValues.size())
                return false;
            for (int c = 0; c < vals.size() && same; ++c)
                same = compareValues(vals[c], bookmark.keyValues[c], d->fields[c].kind) == 0;
        } else {
            if (keyCols.size() != bookmark.keyValues.size())
                return false;
            for (int k = 0; k < keyCols.size() && same; ++k)
                same = keyCols[k] >= 0 && keyCols[k] < d->fields.size()
                       && compareValues(d->cells.value(r, keyCols[k]), bookmark.keyValues[k], d->fields[keyCols[k]].kind) == 0;
        }
        if (same && (best < 0 || std::abs(row - bookmark.row) < std::abs(best - bookmark.row)))
            best = row;
    }
    return best >= 0 && moveTo(best);
}

// While closed the text is only stored and parsed at open(). An unknown field restores the
// previous sort and rethrows; otherwise the current record stays current at its new index.
void Dataset::setSort(const QString &sort)
{
    const QString previous = d->sort;
    d->sort = sort.trimmed();
    if (d->state == Inactive)
        return;
    checkBrowseMode();
    try {
        d->parseSort();
    } catch (...) {
        d->sort = previous;
        d->parseSort();
        throw;
    }
    const int cur = d->currentRecord();
    d->applySort();
    d->current = cur >= 0 ? int(d->view.indexOf(cur)) : -1;
    if (d->viewsLive())
        emit rowsReset();
    else
        d->viewsStale = true;
    emit afterScroll();
}

QString Dataset::sort() const { return d->sort; }

// Every record is evaluated again, including ones the previous filter hid.
void Dataset::setFilter(RecordFilter filter)
{
    if (d->state != Inactive)
        checkBrowseMode();
    d->filter = std::move(filter);
    if (d->state == Inactive)
        return;
    d->applyFilterTo(d->order);
    d->refiltered();
}

// Only the shown records are evaluated, for a filter that can only hide more than the previous one
// (such as a longer search text); records already hidden stay hidden.
void Dataset::narrowFilter(RecordFilter filter)
{
    if (d->state != Inactive)
        checkBrowseMode();
    d->filter = std::move(filter);
    if (d->state == Inactive)
        return;
    if (d->filter)
        d->applyFilterTo(d->view);
    else
        d->applyFilterTo(d->order);
    d->refiltered();
}

bool Dataset::isFiltered() const { return bool(d->filter); }

// Out-of-range fields give 0; an invalid sum is added up again over the shown records and then
// kept up to date by edits.
double Dataset::fieldSum(int field) const
{
    if (field < 0 || field >= d->sums.size())
        return 0;
    RunningSum &s = d->sums[field];
    if (!s.valid) {
        s.total = 0;
        double x = 0;
        for (int r : std::as_const(d->view))
            if (d->cells.summand(r, field, &x))
                s.total += x;
        s.valid = true;
    }
    return double(s.total);
}

// Only the outermost call takes the snapshot of the shown count and clears the stale mark.
void Dataset::disableControls()
{
    if (d->disableCount++ == 0) {
        d->shownAtDisable = int(d->view.size());
        d->viewsStale = false;
    }
}

// Only the outermost call tells the views. Example: 100 records shown at disable, 150 now and
// nothing stale gives rowsAppended(100, 149); fewer than before, or any stale change, gives one
// reset.
void Dataset::enableControls()
{
    if (d->disableCount == 0)
        return;
    if (--d->disableCount == 0) {
        // New records at the end are told as such: a reset would make the views measure
        // every row again, which costs more than the records themselves in a big table.
        const int shown = d->shownAtDisable, now = int(d->view.size());
        if (d->viewsStale || now < shown)
            emit rowsReset();
        else if (now > shown)
            emit rowsAppended(shown, now - 1);
        emit controlsEnabled();
    }
}

bool Dataset::controlsDisabled() const { return d->disableCount > 0; }

// The tick lives on the store row, so it follows the record through sorting and filtering; setting
// the same state again does nothing.
void Dataset::setTicked(int row, bool ticked)
{
    if (row < 0 || row >= d->view.size() || bool(d->flags[size_t(d->view[row])] & Ticked) == ticked)
        return;
    quint8 &f = d->flags[size_t(d->view[row])];
    f = quint8(ticked ? (f | Ticked) : (f & ~Ticked));
    if (d->viewsLive())
        emit rowChanged(row);
    else
        d->missedRowChange(row);
    emit tickedChanged();
}

bool Dataset::isTicked(int row) const { return row >= 0 && row < d->view.size() && (d->flags[size_t(d->view[row])] & Ticked); }

// Returns view indexes, which change with the next sort or filter.
QList<int> Dataset::tickedRows() const
{
    QList<int> out;
    for (int row = 0; row < d->view.size(); ++row)
        if (d->flags[size_t(d->view[row])] & Ticked)
            out.append(row);
    return out;
}

int Dataset::tickedCount() const
{
    return int(std::count_if(d->view.begin(), d->view.end(), [this](int r) { return (d->flags[size_t(r)] & Ticked) != 0; }));
}

// Only shown records change; hidden ones keep their ticks.
void Dataset::tickAll(bool ticked)
{
    for (int r : std::as_const(d->view)) {
        quint8 &f = d->flags[size_t(r)];
        f = quint8(ticked ? (f | Ticked) : (f & ~Ticked));
    }
    if (d->viewsLive())
        emit rowsReset();
    else
        d->viewsStale = true;
    emit tickedChanged();
}

} // namespace wage
