/*
 * Implements Connection with Qt's SQL module in one of two ways: an embedded SQLite file, whose
 * statements are first translated from the Access or MSSQL dialect and cached, or an ODBC link,
 * whose statements go to the server as written. Private holds all state: the QSqlDatabase, the raw
 * sqlite3 handle, the translation, shape and prepared-statement caches, the column types the
 * translator asks for, and the deadline that the progress handler checks. Every public statement
 * call goes through Private::run. It picks the cached translation, wraps a command of several
 * statements in a Unit (a transaction or a savepoint), arms the time limit, and turns any failure
 * into a DbError through fail(). One of openFile, openOdbc or openDescription must succeed before
 * a statement runs, and close() drops every cache.
 */
#include "db/connection.h"

#include "db/datasetrows.h"
#include "db/datasetstore.h"
#include "db/sqldates.h"
#include "db/sqlitefunctions.h"
#include "db/sqlrender.h"
#include "db/sqlscript.h"
#include "db/sqlshape.h"
#include "db/sqltoken.h"
#include "db/sqltranslate.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <sqlite3.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace wage {

Dialect dialectFromName(const QString &name)
{
    // Only "MSSQL" (trimmed, any case) gives MsSql; every other name, the empty one included,
    // means Access.
    return name.trimmed().compare(QLatin1String("MSSQL"), Qt::CaseInsensitive) == 0 ? Dialect::MsSql
                                                                                     : Dialect::Access;
}

QString dialectName(Dialect dialect)
{
    return dialect == Dialect::MsSql ? QStringLiteral("MSSQL") : QStringLiteral("ACCESS");
}

// Linear search without regard to case; the first of two equal names wins, and -1 means absent.
int QueryResult::column(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant QueryResult::value(int row, const QString &columnName) const
{
    const int c = column(columnName);
    // An unknown column or a row out of range gives an invalid QVariant; nothing is raised.
    if (c < 0 || row < 0 || row >= rows.size())
        return {};
    return rows[row].value(c);
}

namespace {

// Once this many translations are cached, remember() clears the caches all at once instead of
// evicting single entries.
constexpr int kCacheLimit = 4000;

// Deadline of the running statement, checked by SQLite's progress handler.
struct Deadline {
    qint64 until = 0; // msecs since epoch; 0 = none
    bool expired = false;
};

// SQLite calls this every 2000 virtual-machine steps (see openFile). A nonzero return interrupts
// the statement, and `expired` makes fail() report a time-out instead of the engine's interrupt
// message.
int progressCheck(void *arg)
{
    auto *d = static_cast<Deadline *>(arg);
    if (d->until && QDateTime::currentMSecsSinceEpoch() > d->until) {
        d->expired = true;
        return 1;
    }
    return 0;
}

// Line where the index-th of the ";"-separated statements of `sql` starts (1 = first line); 0
// when the text does not hold `count` of them.
int statementLine(const QString &sql, bool jet, int index, int count)
{
    // Each statement's start is the first token at the beginning of the text or after a ";".
    QList<int> starts;
    bool next = true;
    for (const sql::Token &t : sql::tokenize(sql, jet)) {
        if (t.type == sql::Tok::End)
            break;
        if (t.isOp(";")) {
            next = true;
        } else if (next) {
            starts.append(t.pos);
            next = false;
        }
    }
    // If the tokenizer counts a different number of statements than the translation produced, no
    // line is claimed.
    if (starts.size() != count || index < 0 || index >= count)
        return 0;
    // The line is 1 plus the line breaks before the start: for "SELECT 1;\nUPDATE t SET a=1",
    // index 1 gives 2.
    return 1 + int(std::count(sql.constBegin(), sql.constBegin() + starts[index], QLatin1Char('\n')));
}

bool isJetFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The signature sits at bytes 4 to 18 of the header. A file that is shorter or cannot be read
    // does not count as Jet.
    const QByteArray head = f.read(32);
    return head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB";
}

// The text collation once ordered by code point; files made then carry text indexes in that
// order, which lookups in pinyin order would miss. They are rebuilt once, and the file marked.
constexpr int kTextOrderVersion = 3;

void reindexTextOnce(sqlite3 *handle, int busyMs)
{
    sqlite3_stmt *stmt = nullptr;
    int version = 0;
    // A failed prepare or step leaves the version at 0, so the rebuild is tried.
    if (sqlite3_prepare_v2(handle, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (version >= kTextOrderVersion)
        return;
    // The busy time-out lets BEGIN IMMEDIATE wait up to busyMs for other writers before giving up.
    sqlite3_busy_timeout(handle, busyMs);
    // a read-only or locked file keeps its mark and is tried again at the next opening
    const QByteArray sql = QByteArrayLiteral("BEGIN IMMEDIATE; REINDEX ") + sql::kTextCollation
                           + QByteArrayLiteral("; PRAGMA user_version=") + QByteArray::number(kTextOrderVersion) + QByteArrayLiteral("; COMMIT;");
    // On failure the script may have stopped after BEGIN; ROLLBACK ends that transaction so the
    // connection is not left inside it. Errors are not reported.
    if (sqlite3_exec(handle, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace

// All state of one connection. It also serves the translator as its SchemaInfo, answering column
// names and types from the open SQLite file.
struct Connection::Private : sql::SchemaInfo {
    // A unique name under which Qt registers the database, so two Connection objects never share
    // one Qt connection.
    QString name = QStringLiteral("wage_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db;
    Dialect dialect = Dialect::Access;
    bool embedded = false;
    QString path;
    sqlite3 *handle = nullptr;
    bool inTransaction = false;
    bool tracing = false;
    QStringList trace;
    QVariant lastId;
    // Milliseconds SQLite waits on a lock while no statement limit is armed; setLockTimeout
    // changes it.
    int busyMs = 30000;
    // Seconds for the query calls; execute and executeAll take their own limit.
    int commandTimeout = 30;
    Deadline deadline;
    // Translations by statement text. Keys starting with \x01 are single statements of a batch,
    // and keys starting with \x03 are literal-free shapes.
    mutable QHash<QString, QList<sql::SqliteStatement>> cache;
    mutable QHash<QString, QHash<QString, QString>> schema; // table -> column -> declared type
    mutable QHash<QString, QStringList> columnOrder;        // table -> columns in order

    QStringList columnNames(const QString &table) const override
    {
        // Called for its side effect: asking for any column loads the table's schema and column
        // order together.
        columnType(table, QString());
        return columnOrder.value(table.toLower());
    }

    QString columnType(const QString &table, const QString &column) const override
    {
        const QString key = table.toLower();
        auto it = schema.find(key);
        if (it == schema.end()) {
            QHash<QString, QString> cols;
            QStringList &order = columnOrder[key];
            order.clear();
            sqlite3_stmt *stmt = nullptr;
            QString quoted = table;
            // Doubled quotes let a table name that contains a quote be queried.
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            const QByteArray sql = QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted).toUtf8();
            if (handle && sqlite3_prepare_v2(handle, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
                    const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2));
                    // Names are lower-cased for lookup, while `order` keeps their spelling.
                    cols.insert(QString::fromUtf8(name).toLower(), QString::fromUtf8(type ? type : ""));
                    order.append(QString::fromUtf8(name));
                }
            }
            sqlite3_finalize(stmt);
            it = schema.insert(key, cols);
        }
        auto c = it->constFind(column.toLower());
        return c == it->constEnd() ? QString() : c.value();
    }

    // Types of `table` changed: its columns are read again, and the translations that may name
    // it are made again (all of them when the table is not known).
    // `keep`: the cache key of the statement that made the change, whose own translation does
    // not depend on the table it creates or drops.
    void schemaChanged(const QString &table = QString(), const QString &keep = QString())
    {
        // Prepared statements may hold a changed table's old shape, so all of them go on any
        // change.
        prepared.clear();
        if (table.isEmpty()) {
            schema.clear();
            columnOrder.clear();
            cache.clear();
            namedIn.clear();
            return;
        }
        const QString key = table.toLower();
        schema.remove(key);
        columnOrder.remove(key);
        // Only translations that contain the table's name as a word are dropped. The `keep` one
        // survives and is filed under the name again, so the next change of that table finds it.
        for (const QString &sql : namedIn.take(key))
            if (sql != keep) cache.remove(sql);
        if (!keep.isEmpty()) namedIn[key].append(keep);
    }

    // cached statement texts by the names they contain, lower-cased
    mutable QHash<QString, QStringList> namedIn;
    // Splits the text into words of letters, digits, _, # and $ and files the text under each
    // word, lower-cased. "SELECT a FROM Emp" is filed under select, a and emp, so a change of emp
    // drops it.
    void rememberNames(const QString &sql) const
    {
        QString word;
        auto flush = [&]() {
            if (!word.isEmpty()) {
                QStringList &list = namedIn[word.toLower()];
                // Only the list's last entry is compared, which is enough to stop a word that
                // repeats within one text from filing that text twice.
                if (list.isEmpty() || list.last() != sql)
                    list.append(sql);
                word.clear();
            }
        };
        for (const QChar ch : sql) {
            if (ch.isLetterOrNumber() || ch == u'_' || ch == u'#' || ch == u'$')
                word += ch;
            else
                flush();
        }
        flush();
    }

    // T-SQL batches by their text, parsed once
    mutable QHash<QString, std::shared_ptr<const sql::Script>> scripts;

    // Only one plain SELECT, INSERT, UPDATE, DELETE or WITH statement may be shared between
    // literal variants or kept prepared. Scripts and schema changes without an INTO target may
    // not.
    static bool shareable(const QList<sql::SqliteStatement> &out)
    {
        if (out.size() != 1 || out.first().script || (out.first().changesSchema && out.first().intoTable.isEmpty()))
            return false;
        const QString &t = out.first().text;
        return t.startsWith(QLatin1String("SELECT ")) || t.startsWith(QLatin1String("INSERT ")) || t.startsWith(QLatin1String("UPDATE "))
               || t.startsWith(QLatin1String("DELETE ")) || t.startsWith(QLatin1String("WITH "));
    }

    void remember(const QString &key, const QList<sql::SqliteStatement> &out) const
    {
        // At the limit, the translations, their name index and the parsed batches all go at once;
        // prepared statements have their own bound.
        if (cache.size() >= kCacheLimit) {
            cache.clear();
            namedIn.clear();
            scripts.clear();
        }
        cache.insert(key, out);
        // DROP reads no column types: a change of the table it names leaves it as it is
        bool dropOnly = !out.isEmpty();
        // A translation made only of DROP statements is not filed under its names, so no later
        // change of a table evicts it.
        for (const sql::SqliteStatement &st : out) dropOnly = dropOnly && st.text.startsWith(QLatin1String("DROP "));
        if (!dropOnly) rememberNames(key);
    }

    // `part`: one statement of a batch, never a batch itself (cached apart from the same text
    // written alone). With `literals`, a statement that differs from an earlier one only in its
    // literal values takes that one's translation, its values coming back as parameters.
    QList<sql::SqliteStatement> statements(const QString &sql, bool part = false, SqlParams *literals = nullptr,
                                           QString *usedKey = nullptr) const
    {
        // Over ODBC the server runs the text as written: nothing is translated or cached.
        if (!embedded) {
            sql::SqliteStatement st;
            st.text = sql;
            return {st};
        }
        // \x01 keeps a batch's single statement apart from the same text sent alone, which may
        // translate differently.
        const QString key = part ? QLatin1Char('\x01') + sql : sql;
        if (usedKey) *usedKey = key;
        auto it = cache.constFind(key);
        if (it != cache.constEnd())
            return it.value();
        QString shape;
        QList<sql::LiteralSlot> literalList;
        // statementShape replaces the literal values with slots, so "SELECT * FROM t WHERE id=5"
        // and the same text with id=7 share one shape entry. Their 5 and 7 come back as
        // parameters.
        if (literals && sql::statementShape(sql, dialect == Dialect::Access, &shape, &literalList)) {
            const QString shapeKey = QLatin1Char('\x03') + key.left(part ? 1 : 0) + shape;
            auto found = cache.constFind(shapeKey);
            if (found == cache.constEnd()) {
                QList<sql::SqliteStatement> out;
                if (part || dialect != Dialect::MsSql || !sql::isTsqlScript(sql)) {
                    QHash<int, int> positions;
                    for (int i = 0; i < literalList.size(); ++i) positions.insert(literalList[i].pos, i);
                    bool dependent = false;
                    out = sql::translateShape(sql, dialect, this, positions, &dependent);
                    if (dependent || !shareable(out)) out.clear(); // this shape is cached by its text
                }
                // Cached even when empty. A later text of this shape then skips translateShape and
                // goes on to be translated by its own text.
                remember(shapeKey, out);
                found = cache.constFind(shapeKey);
            }
            if (!found->isEmpty()) {
                if (usedKey) *usedKey = shapeKey;
                // The values are appended in slot order, each named sql::literalParameter(i), and
                // are bound after the caller's parameters.
                for (int i = 0; i < literalList.size(); ++i) literals->append({sql::literalParameter(i), literalList[i].value});
                return found.value();
            }
        }
        QList<sql::SqliteStatement> out;
        // A T-SQL batch is parsed, not translated. The one placeholder statement marks it as a
        // script, and the parsed form is kept in `scripts`.
        if (!part && dialect == Dialect::MsSql && sql::isTsqlScript(sql)) {
            scripts.insert(sql, sql::parseScript(sql));
            sql::SqliteStatement st;
            st.script = true;
            out.append(st);
        } else {
            out = sql::translate(sql, dialect, this);
        }
        remember(key, out);
        // remember() may have cleared `scripts` when the cache was full, so the parsed batch is
        // stored again.
        if (out.first().script && !scripts.contains(sql)) scripts.insert(sql, sql::parseScript(sql));
        return out;
    }

    // Prepared statements by their SQLite text: a statement run again is bound and run, not
    // prepared again. Each is reset (finish) after use so that it holds no lock.
    QHash<QString, QSqlQuery> prepared;
    // When off, run() passes no literals pointer to statements() and never uses the
    // prepared-statement cache.
    bool sharing = true;
    static constexpr int kPreparedLimit = 256;

    // Hands back a copy of the cached query, whose prepared statement it shares. When prepare
    // fails, `q` gets the failing query so that its lastError can be reported.
    bool preparedQuery(QSqlQuery &q, const QString &text)
    {
        auto it = prepared.find(text);
        if (it == prepared.end()) {
            // At 256 entries the whole cache is emptied before the new one is added.
            if (prepared.size() >= kPreparedLimit) prepared.clear();
            QSqlQuery p(db);
            p.setForwardOnly(true);
            if (!p.prepare(text)) {
                q = p;
                return false;
            }
            it = prepared.insert(text, p);
        }
        q = it.value();
        return true;
    }

    // Runs the statements of a batch through this connection.
    struct BatchHost : sql::ScriptHost {
        Private *d;
        int seconds;
        BatchHost(Private *p, int s) : d(p), seconds(s) {}
        // Runs one statement of a T-SQL batch for sql::runScript, under the batch's time limit.
        int run(const QString &sql, const SqlParams &params, QueryResult *rows) override
        {
            QSqlQuery q(d->db);
            // part=true: a batch statement is translated and cached apart from the same text run
            // alone.
            int n = d->run(q, sql, params, seconds, nullptr, true);
            // A statement that is not a query returns its affected count and is finished, so it
            // holds no lock.
            if (!q.isSelect()) {
                q.finish();
                return n;
            }
            // For a query, the result becomes the number of rows read. Rows are collected only
            // when `rows` is given, and its columns are appended.
            n = 0;
            const QSqlRecord rec = q.record();
            if (rows)
                for (int i = 0; i < rec.count(); ++i) rows->columns.append(rec.fieldName(i));
            // the batch's own time limit stays armed: its rows are part of the one command
            while (q.next()) {
                ++n;
                if (!rows) continue;
                QVariantList row;
                row.reserve(rec.count());
                for (int i = 0; i < rec.count(); ++i) row.append(q.value(i));
                rows->rows.append(row);
            }
            const QSqlError error = q.lastError();
            q.finish();
            if (error.isValid() && error.type() != QSqlError::NoError)
                d->fail(error, sql, seconds);
            return n;
        }
        // Either the caller's transaction or the script's own savepoint counts.
        bool inTransaction() const override { return d->inTransaction || d->scriptTransaction; }
        // The script's own transaction is a savepoint inside the batch's unit.
        void begin() override
        {
            // The batch already runs inside its unit's transaction or savepoint, so the script's
            // own transaction nests as a savepoint. The second argument is the statement an error
            // names.
            d->exec(QStringLiteral("SAVEPOINT wage_script_tran"), QStringLiteral("BEGIN TRANSACTION"));
            d->scriptTransaction = true;
        }
        void commit() override
        {
            d->scriptTransaction = false;
            d->exec(QStringLiteral("RELEASE wage_script_tran"), QStringLiteral("COMMIT"));
        }
        void rollback() override
        {
            // With no script transaction open, the script's rollback goes back to the unit's
            // savepoint wage_unit.
            if (d->scriptTransaction) {
                d->scriptTransaction = false;
                d->exec(QStringLiteral("ROLLBACK TO wage_script_tran"), QStringLiteral("ROLLBACK"));
                d->exec(QStringLiteral("RELEASE wage_script_tran"), QStringLiteral("ROLLBACK"));
            } else {
                d->exec(QStringLiteral("ROLLBACK TO wage_unit"), QStringLiteral("ROLLBACK"));
            }
            // Rolled-back statements may have made or dropped tables, so every cached schema and
            // translation is dropped.
            d->schemaChanged();
        }
    };

    // Reads every row of an active query into a QueryResult; a fetch error raises DbError naming
    // `original`.
    QueryResult readAll(QSqlQuery &q, const QString &original, int seconds)
    {
        QueryResult r;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            r.columns.append(rec.fieldName(i));
        while (q.next()) {
            QVariantList row;
            row.reserve(rec.count());
            for (int i = 0; i < rec.count(); ++i)
                row.append(q.value(i));
            r.rows.append(row);
        }
        if (q.lastError().isValid() && q.lastError().type() != QSqlError::NoError)
            fail(q.lastError(), original, seconds);
        return r;
    }

    // Runs a control statement (transaction, savepoint) under the limit already armed. `original`
    // is the statement an error names.
    void exec(const QString &text, const QString &original)
    {
        QSqlQuery q(db);
        if (!q.exec(text))
            fail(q.lastError(), original, 0);
    }

    // A command of several statements (a T-SQL batch, statements separated by ";") is one
    // unit, as on a server: all of it is kept or none of it, and one time limit covers all of
    // it, loops included. Outside a transaction of the caller it is a transaction of its own
    // (taking the write lock at once when it writes to the file: no deadlock half-way); inside
    // one, a savepoint.
    int unitDepth = 0;
    // The seconds of the current unit, shown in its time-out message.
    int unitSeconds = 0;
    // The deadline in msecs since epoch that every statement inside the unit shares; 0 outside a
    // unit.
    qint64 unitUntil = 0;
    bool scriptTransaction = false;

    // Scope guard: the constructor opens the transaction or savepoint and arms the unit's clock,
    // keep() commits, and the destructor rolls back what was not kept. An exception anywhere
    // inside therefore undoes the whole command.
    class Unit {
    public:
        // `own` is true when neither the caller's transaction nor an open SQLite transaction is in
        // force. The unit then starts with BEGIN (BEGIN IMMEDIATE when it writes); otherwise it is
        // a savepoint.
        Unit(Private *p, int seconds, bool writes, const QString &original)
            : d(p), own(!p->inTransaction && (!p->handle || sqlite3_get_autocommit(p->handle)))
        {
            d->unitSeconds = seconds;
            d->unitUntil = seconds > 0 ? QDateTime::currentMSecsSinceEpoch() + qint64(seconds) * 1000 : 0;
            ++d->unitDepth;
            // A script transaction from an earlier command never carries over into this unit.
            d->scriptTransaction = false;
            try {
                d->armTimeout(seconds, original);
                d->exec(own ? (writes ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")) : QStringLiteral("SAVEPOINT wage_unit"),
                        original);
            } catch (...) {
                // A constructor that throws gets no destructor call, so the depth and the clock
                // are restored here.
                leave();
                throw;
            }
            open = true;
        }
        ~Unit()
        {
            undo();
            leave();
        }
        // Commits the unit. After a successful keep(), the destructor has nothing left to undo.
        void keep(const QString &original)
        {
            try {
                d->exec(own ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE wage_unit"), original);
            } catch (...) {
                // A failed COMMIT or RELEASE is rolled back before the exception goes on, so no
                // transaction stays half open.
                undo();
                leave();
                throw;
            }
            open = false;
            leave();
        }
        void undo()
        {
            // Does nothing after keep() or an earlier undo(), so the destructor's call does no
            // harm.
            if (!open)
                return;
            open = false;
            // Results are not checked: undo runs from the destructor and while an exception is
            // already in flight.
            QSqlQuery q(d->db);
            if (own) {
                q.exec(QStringLiteral("ROLLBACK"));
            } else {
                q.exec(QStringLiteral("ROLLBACK TO wage_unit"));
                q.exec(QStringLiteral("RELEASE wage_unit"));
            }
            d->scriptTransaction = false;
            d->schemaChanged(); // tables it made or changed are back as they were
        }

    private:
        // The `entered` flag makes the depth drop exactly once, whichever of the constructor,
        // keep() or the destructor gets here first.
        void leave()
        {
            if (!entered)
                return;
            entered = false;
            --d->unitDepth;
            // There is only one unit clock, and leaving any unit clears it.
            d->unitUntil = 0;
            d->disarm();
        }
        Private *d;
        bool own;
        bool open = false;
        bool entered = true;
    };

    // Arms the time limit of a statement about to run; inside a unit, the unit's limit, which
    // may already have passed (a loop of quick statements).
    void armTimeout(int seconds, const QString &original)
    {
        // Without an SQLite handle (ODBC) nothing is armed here.
        if (!handle)
            return;
        deadline.expired = false;
        qint64 until = 0;
        // Inside a unit every statement takes the unit's deadline, not a fresh `seconds`.
        if (unitDepth > 0)
            until = unitUntil;
        else if (seconds > 0)
            until = QDateTime::currentMSecsSinceEpoch() + qint64(seconds) * 1000;
        // With no deadline, locks are waited for up to busyMs.
        int lockWait = busyMs;
        if (until) {
            const qint64 left = until - QDateTime::currentMSecsSinceEpoch();
            // Already past: fail() reports the time-out before the statement runs. A loop of quick
            // statements that has used up its 30 s stops at the next one.
            if (left <= 0) {
                deadline.expired = true;
                fail(QSqlError(), original, seconds);
            }
            // The lock wait is cut to the time left, and min keeps a far deadline within int.
            lockWait = int(std::min<qint64>(left, std::numeric_limits<int>::max()));
        }
        // a lock never holds a statement past its limit
        sqlite3_busy_timeout(handle, lockWait);
        deadline.until = until;
    }

    // Inside a unit the deadline stays armed for the statements still to come.
    void disarm()
    {
        if (unitDepth == 0)
            deadline.until = 0;
    }

    // Always throws DbError. The message is picked in this order: time-out of a unit, time-out of
    // a single statement, a lock, a lost ODBC link, and any other engine text.
    [[noreturn]] void fail(const QSqlError &error, const QString &original, int seconds) const
    {
        if (deadline.expired && unitDepth > 0)
            throw DbError(QStringLiteral("执行超时（超过 %1 秒），整批语句已中止，所做的修改已全部撤销").arg(unitSeconds), original);
        if (deadline.expired)
            throw DbError(QStringLiteral("执行超时（超过 %1 秒），语句已中止").arg(seconds), original);
        // The engine's own text comes first; Qt's combined text is used when the engine gave none.
        QString text = error.databaseText().trimmed();
        if (text.isEmpty())
            text = error.text().trimmed();
        const QString low = text.toLower();
        if (low.contains(QLatin1String("database is locked")) || low.contains(QLatin1String("database table is locked")))
            throw DbError(QStringLiteral("数据库被其他程序锁定，等待后仍无法访问：%1").arg(text), original);
        // Over ODBC, a lost link is recognised by the driver attribute, by the words in the text,
        // or by a native code in SQLSTATE class 08 (connection exception).
        if (!embedded && (odbcConnectionDead() || low.contains(QLatin1String("communication link"))
                          || error.nativeErrorCode().startsWith(QLatin1String("08"))))
            throw DbError(QStringLiteral("数据库连接已断开：%1").arg(text), original);
        throw DbError(QStringLiteral("数据库错误：%1").arg(text), original);
    }

    // The driver's own view of the link: dead, or no longer connected at all.
    bool odbcConnectionDead() const
    {
        if (embedded || !db.isValid())
            return false;
        const QVariant h = db.driver()->handle();
        // The handle is read as an SQLHANDLE only when the driver is QODBC and the value has an
        // SQLHANDLE's size.
        if (!h.isValid() || db.driverName() != QLatin1String("QODBC") || h.metaType().sizeOf() != sizeof(SQLHANDLE))
            return false;
        SQLHANDLE hdbc = *static_cast<SQLHANDLE const *>(h.constData());
        SQLUINTEGER dead = SQL_CD_FALSE;
        const SQLRETURN r = SQLGetConnectAttr(hdbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
        // An attribute query that fails also counts as a dead link.
        return !SQL_SUCCEEDED(r) || dead == SQL_CD_TRUE;
    }

    void bind(QSqlQuery &q, const sql::SqliteStatement &st, const SqlParams &params) const
    {
        // Names looked up in a table made once: a statement with hundreds of parameters (a list
        // of keys) binds in linear time. The first of two equal names wins, as before.
        QHash<QString, int> byName;
        // Each parameter is looked up without ':' and without regard to case: ":EmpId" in `params`
        // answers "empid" in the statement.
        byName.reserve(params.size());
        for (int i = 0; i < params.size(); ++i) {
            const QString &k = params.at(i).first;
            const QString name = (k.startsWith(QLatin1Char(':')) ? k.mid(1) : k).toLower();
            if (!byName.contains(name))
                byName.insert(name, i);
        }
        auto find = [&](const QString &name) -> QVariant {
            const int i = byName.value(name.toLower(), -1);
            return i < 0 ? QVariant() : params.at(i).second;
        };
        // Translated statements list their own parameters; for ODBC the names are scanned from the
        // text.
        QStringList names = st.params;
        if (names.isEmpty() && !embedded)
            names = sql::parameterNames(st.text);
        for (const QString &n : names) {
            QVariant v = find(n);
            // For an embedded file, dates are converted to the stored form through
            // sql::storedDateOnly or storedDate. A name missing from `params` binds an empty
            // QVariant.
            if (embedded && v.typeId() == QMetaType::QDate)
                v = sql::storedDateOnly(v.toDate());
            else if (embedded && v.typeId() == QMetaType::QDateTime)
                v = sql::storedDate(v.toDateTime());
            q.bindValue(QLatin1Char(':') + n, v);
        }
    }

    // Runs every statement; the last one's query stays in `q` for reading. A T-SQL batch runs
    // through the batch runner, its first query's rows going to `batchRows`.
    int run(QSqlQuery &q, const QString &original, const SqlParams &params, int seconds, QueryResult *batchRows = nullptr,
            bool part = false, const std::function<void(const QueryResult &)> &eachResult = {})
    {
        if (!db.isOpen())
            throw DbError(QStringLiteral("数据库未打开"), original);
        SqlParams literals;
        QString key;
        // With sharing on, literal values lifted from the text come back in `literals`. `key`
        // names the cache entry used, which schemaChanged is told to keep.
        const QList<sql::SqliteStatement> sts = statements(original, part, sharing ? &literals : nullptr, &key);
        // A T-SQL batch runs whole through sql::runScript inside one unit. If the cache was
        // cleared meanwhile, the text is parsed again.
        if (sts.size() == 1 && sts.first().script) {
            auto script = scripts.value(original);
            if (!script) script = sql::parseScript(original);
            Unit unit(this, seconds, script->writesFile, original);
            BatchHost host(this, seconds);
            QueryResult rows;
            const int n = sql::runScript(*script, original, host, params, &rows, eachResult);
            // Reached only when the script did not throw; otherwise the Unit's destructor rolls
            // the batch back.
            unit.keep(original);
            if (batchRows) *batchRows = rows;
            return n;
        }
        std::optional<Unit> unit;
        // Several translated statements outside any unit form one unit. A single statement, or one
        // run inside a unit, runs as it is.
        if (embedded && sts.size() > 1 && unitDepth == 0) {
            // Any statement that starts with neither SELECT nor WITH, or has an INTO target,
            // counts as writing, and the unit then begins with BEGIN IMMEDIATE.
            bool writes = false;
            for (const sql::SqliteStatement &st : sts)
                writes = writes || !(st.text.startsWith(QLatin1String("SELECT ")) || st.text.startsWith(QLatin1String("WITH ")))
                         || !st.intoTable.isEmpty();
            unit.emplace(this, seconds, writes, original);
        }
        // Inside a unit this arms the unit's deadline, otherwise the statement's own.
        armTimeout(seconds, original);
        int affected = 0;
        int current = 0;
        try {
            for (int i = 0; i < sts.size(); ++i) {
                current = i;
                const sql::SqliteStatement &st = sts[i];
                q.setForwardOnly(true);
                if (!st.intoTable.isEmpty()) {
                    // Literal values follow the caller's parameters, and bind() takes the first of
                    // two equal names.
                    affected = selectInto(q, st, original, literals.isEmpty() ? params : params + literals, seconds, sts.size() == 1 ? key : QString());
                    continue;
                }
                bool ok;
                const bool hasParams = !st.params.isEmpty() || (!embedded && !params.isEmpty());
                // Shareable statements run from the prepared-statement cache. Other statements
                // with parameters are prepared each time, and statements without parameters run
                // directly.
                if (embedded && sharing && shareable({st})) {
                    ok = preparedQuery(q, st.text);
                    if (ok) {
                        bind(q, st, literals.isEmpty() ? params : params + literals);
                        ok = q.exec();
                    }
                } else if (hasParams) {
                    ok = q.prepare(st.text);
                    if (ok) {
                        bind(q, st, params);
                        ok = q.exec();
                    }
                } else {
                    ok = q.exec(st.text);
                }
                if (!ok) {
                    // Disarmed before fail() throws. Outside a unit this clears the deadline,
                    // while inside one it stays for the unit.
                    disarm();
                    fail(q.lastError(), original, seconds);
                }
                affected = q.numRowsAffected();
                // Kept across statements because lastInsertId() uses it over ODBC.
                const QVariant id = q.lastInsertId();
                if (id.isValid())
                    lastId = id;
                // A statement that changes the schema drops what is cached about its table. Its
                // own translation is kept only when it is the whole command.
                if (st.changesSchema)
                    schemaChanged(st.schemaTable, sts.size() == 1 ? key : QString());
                // Each statement but the last is finished so that it holds no lock, after its rows
                // go to eachResult when given. The last stays open in `q` for the caller.
                if (i + 1 < sts.size()) {
                    if (eachResult && q.isSelect())
                        eachResult(readAll(q, original, seconds));
                    q.finish();
                }
            }
        } catch (DbError &e) {
            // which of the statements it was, for the administrator
            if (!part && sts.size() > 1 && e.line() == 0)
                e.setLine(statementLine(original, dialect == Dialect::Access, current, int(sts.size())));
            throw;
        }
        // Commits only after every statement ran. An exception leaves the optional Unit to roll
        // back in its destructor.
        if (unit) unit->keep(original);
        disarm();
        return affected;
    }

    // SELECT ... INTO: a new table with the select's columns (declared types kept, texts with
    // the engine's text collation), filled by the select; nothing is left behind when it fails.
    // Returns the rows it filled in.
    int selectInto(QSqlQuery &q, const sql::SqliteStatement &st, const QString &original, const SqlParams &params, int seconds,
                   const QString &key)
    {
        // The bare SELECT is prepared and never stepped, only to learn its column names and
        // declared types. The target is then created and filled by INSERT INTO … SELECT.
        const QByteArray text = st.text.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
            const QString err = QString::fromUtf8(sqlite3_errmsg(handle));
            sqlite3_finalize(stmt);
            disarm();
            throw DbError(QStringLiteral("数据库错误：%1").arg(err), original);
        }
        QStringList defs, seen;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            QString name = QString::fromUtf8(sqlite3_column_name(stmt, i));
            const QString base = name;
            // Duplicate names get a number, compared without regard to case: two columns named
            // "id" become "id" and "id1".
            for (int k = 1; seen.contains(name, Qt::CaseInsensitive); ++k) name = base + QString::number(k);
            seen.append(name);
            const char *decl = sqlite3_column_decltype(stmt, i);
            QString type = decl ? QString::fromUtf8(decl) : QString();
            // The source's collation is dropped and sqliteColumnType gives the new column's type.
            // A column with no declared type, such as an expression, gets only the text collation.
            const int collate = type.indexOf(QLatin1String(" COLLATE "), 0, Qt::CaseInsensitive);
            if (collate >= 0) type.truncate(collate);
            QString quoted = name;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            defs.append(QLatin1Char('"') + quoted + QStringLiteral("\" ") + (type.isEmpty() ? QStringLiteral("COLLATE ") + QLatin1String(sql::kTextCollation) : sql::sqliteColumnType(type)));
        }
        sqlite3_finalize(stmt);
        // one unit: the new table exists filled, or not at all
        if (!q.exec(QStringLiteral("SAVEPOINT wage_select_into"))) {
            disarm();
            fail(q.lastError(), original, seconds);
        }
        // Rolls back to the savepoint taken just before, which nests inside any transaction or
        // unit around it.
        auto undo = [&]() {
            QSqlQuery back(db);
            back.exec(QStringLiteral("ROLLBACK TO wage_select_into"));
            back.exec(QStringLiteral("RELEASE wage_select_into"));
            // The rollback may have removed the table that CREATE made, so its cached schema goes
            // as well.
            schemaChanged(st.intoTable, key);
            disarm();
        };
        QString target = st.intoTable;
        target.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        target = QLatin1Char('"') + target + QLatin1Char('"');
        // #name: a temporary table of this connection, gone when it closes
        const QString create = st.intoTable.startsWith(QLatin1Char('#')) ? QStringLiteral("CREATE TEMP TABLE %1 (%2)") : QStringLiteral("CREATE TABLE %1 (%2)");
        if (!q.exec(create.arg(target, defs.join(QLatin1Char(','))))) {
            const QSqlError error = q.lastError();
            undo();
            fail(error, original, seconds);
        }
        // The new table's columns exist only now, so translations that name it are dropped before
        // the fill runs.
        schemaChanged(st.intoTable, key);
        sql::SqliteStatement fill;
        fill.text = QStringLiteral("INSERT INTO %1 %2").arg(target, st.text);
        fill.params = st.params;
        // The select's parameters are bound into the INSERT; the comma operator binds first and
        // then runs exec.
        bool ok = fill.params.isEmpty() ? q.exec(fill.text) : (q.prepare(fill.text) && (bind(q, fill, params), q.exec()));
        if (!ok) {
            const QSqlError error = q.lastError();
            undo();
            fail(error, original, seconds);
        }
        const int filled = q.numRowsAffected();
        // Releasing the savepoint merges the new table into the surrounding transaction, or
        // commits it when there is none.
        q.exec(QStringLiteral("RELEASE wage_select_into"));
        return filled;
    }

    // Every public statement call starts here, so the trace and the statementRun signal see the
    // text as the caller wrote it, before translation.
    void record(const QString &sql, Connection *owner)
    {
        if (tracing)
            trace.append(sql);
        emit owner->statementRun(sql);
    }
};

Connection::Connection(QObject *parent) : QObject(parent), d(new Private) {}

Connection::~Connection()
{
    // close() removes the Qt connection before the Private that holds its name is freed.
    close();
    delete d;
}

void Connection::openFile(const QString &path, Dialect dialect)
{
    close();
    // A Jet or ACE file is refused before QSQLITE opens it, so the file is not touched.
    if (QFileInfo::exists(path) && isJetFile(path))
        throw DbError(QStringLiteral("“%1”是 Access（Jet/ACE）数据库文件，本程序的内置数据库引擎不能打开它；文件未作任何改动。")
                          .arg(QDir::toNativeSeparators(path)),
                      QString());
    d->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->name);
    d->db.setDatabaseName(path);
    if (!d->db.open()) {
        const QString text = d->db.lastError().text();
        d->db = QSqlDatabase();
        QSqlDatabase::removeDatabase(d->name);
        throw DbError(QStringLiteral("无法打开数据库文件“%1”：%2").arg(QDir::toNativeSeparators(path), text), QString());
    }
    // The raw sqlite3 handle comes from the driver, and the type-name check guards the cast.
    const QVariant h = d->db.driver()->handle();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
        d->handle = *static_cast<sqlite3 *const *>(h.constData());
    // A failed registration closes the connection again, so a half-prepared connection does not
    // stay open.
    if (!d->handle || !sql::registerSqliteFunctions(d->handle, dialect == Dialect::MsSql)) {
        close();
        throw DbError(QStringLiteral("无法在数据库连接上注册函数"), QString());
    }
    // A double-quoted name that matches no column must be an error, never a text.
    sqlite3_db_config(d->handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(d->handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // The Bloom filter that guards automatic indexes hashes text bytes, so two texts that the
    // text collation finds equal ("G01 " and "G01") would miss each other in joins. Off.
    sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, d->handle, 0x00080000 /* SQLITE_BloomFilter */);
    // The Deadline lives in Private, so the pointer the handler gets stays valid for as long as
    // the handle is open.
    sqlite3_progress_handler(d->handle, 2000, progressCheck, &d->deadline);
    // May wait up to busyMs for the write lock. A failure is not reported, and the file stays
    // unmarked.
    reindexTextOnce(d->handle, d->busyMs);
    d->dialect = dialect;
    d->embedded = true;
    // Stored absolute, so databasePath() does not depend on the working directory.
    d->path = QFileInfo(path).absoluteFilePath();
}

void Connection::openOdbc(const QString &odbcConnectionString, Dialect dialect)
{
    close();
    d->db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), d->name);
    d->db.setDatabaseName(odbcConnectionString);
    if (!d->db.open()) {
        const QString text = d->db.lastError().text();
        d->db = QSqlDatabase();
        QSqlDatabase::removeDatabase(d->name);
        throw DbError(QStringLiteral("无法连接数据库：%1").arg(text), QString());
    }
    d->dialect = dialect;
    d->embedded = false;
}

// The word before the first '#' picks the target. "ODBC#<string>" opens that connection string as
// given, and "MSSQL#file:<path>" opens an embedded file with MSSQL translation.
// "MSSQL#host[,port]#database#user#password" builds a FreeTDS connection string, and any other
// word opens accessPath as an Access file.
void Connection::openDescription(const QString &connectionstr, const QString &accessPath)
{
    const QString text = connectionstr.trimmed();
    const int hash = text.indexOf(QLatin1Char('#'));
    const QString word = (hash < 0 ? text : text.left(hash)).trimmed().toUpper();
    const QString rest = hash < 0 ? QString() : text.mid(hash + 1);
    if (word == QLatin1String("ODBC")) {
        openOdbc(rest, Dialect::MsSql);
        return;
    }
    if (word == QLatin1String("MSSQL")) {
        const QStringList parts = rest.split(QLatin1Char('#'));
        const QString first = parts.value(0).trimmed();
        if (first.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            openFile(first.mid(5), Dialect::MsSql);
            return;
        }
        const QString server = first;
        const int comma = server.indexOf(QLatin1Char(','));
        const QString host = comma < 0 ? server : server.left(comma).trimmed();
        // A server "db1, 1500" gives host "db1" and port "1500"; without a comma the port is 1433.
        const QString port = comma < 0 ? QStringLiteral("1433") : server.mid(comma + 1).trimmed();
        QString odbc = QStringLiteral("DRIVER={FreeTDS};Server=%1;Port=%2;Database=%3;UID=%4;PWD=%5;TDS_Version=7.4;ClientCharset=UTF-8")
                           .arg(host, port, parts.value(1).trimmed(), parts.value(2).trimmed(), parts.value(3));
        openOdbc(odbc, Dialect::MsSql);
        return;
    }
    openFile(accessPath, Dialect::Access);
}

void Connection::close()
{
    // Prepared queries refer to the database, so they go before removeDatabase.
    d->prepared.clear();
    // Works on a connection that was never opened: the database is then invalid, and only the
    // fields are reset.
    if (d->db.isValid()) {
        if (d->db.isOpen())
            d->db.close();
        d->db = QSqlDatabase();
        QSqlDatabase::removeDatabase(d->name);
    }
    d->handle = nullptr;
    d->embedded = false;
    d->inTransaction = false;
    d->path.clear();
    // Translations depend on the file's tables, so every cache is cleared.
    d->schemaChanged();
}

bool Connection::isOpen() const { return d->db.isValid() && d->db.isOpen(); }
Dialect Connection::dialect() const { return d->dialect; }
bool Connection::isEmbedded() const { return d->embedded; }
QString Connection::databasePath() const { return d->path; }

int Connection::execute(const QString &sql, const SqlParams &params, int timeoutSeconds)
{
    d->record(sql, this);
    QSqlQuery q(d->db);
    const int n = d->run(q, sql, params, timeoutSeconds);
    // The last statement is finished so that no lock stays after the call.
    q.finish();
    return n;
}

QueryResult Connection::query(const QString &sql, const SqlParams &params)
{
    // -1 means no row limit.
    return queryRows(sql, -1, params);
}

QueryResult Connection::queryRows(const QString &sql, int maxRows, const SqlParams &params)
{
    d->record(sql, this);
    QSqlQuery q(d->db);
    QueryResult r;
    d->run(q, sql, params, d->commandTimeout, &r);
    // run() has already put a batch's rows into `r`, and an inactive query has nothing left to
    // read.
    if (!r.columns.isEmpty() || !q.isActive()) {
        // a T-SQL batch: the rows of its first query
        if (maxRows >= 0 && r.rows.size() > maxRows) r.rows.resize(maxRows);
        // maxRows 0 leaves only the column names.
        return r;
    }
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        r.columns.append(rec.fieldName(i));
    // The time limit ended with the first row, as a provider's command time-out does: reading
    // a long result is never cut short.
    if (maxRows < 0 && d->embedded) {
        // Every row: straight from the engine's statement (a result kept whole is a small one:
        // its texts are not shared).
        QString error;
        // Embedded with no limit: readQueryRows reads the rows from the query using the file's
        // sqlite3 handle.
        const bool ok = readQueryRows(q, d->handle, int(rec.count()), [&r](QVariantList &row) { r.rows.append(std::move(row)); },
                                      &error, false);
        const QSqlError driverError = q.lastError();
        q.finish();
        if (!ok)
            d->fail(error.isEmpty() ? driverError : QSqlError(error, error), sql, d->commandTimeout);
        return r;
    }
    // The limit is checked before each fetch, so no row beyond maxRows is fetched; maxRows 0 reads
    // none.
    while ((maxRows < 0 || r.rows.size() < maxRows) && q.next()) {
        QVariantList row;
        row.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            row.append(q.value(i));
        r.rows.append(row);
    }
    const bool failed = q.lastError().isValid() && q.lastError().type() != QSqlError::NoError;
    const QSqlError error = q.lastError();
    q.finish();
    if (failed)
        d->fail(error, sql, d->commandTimeout);
    return r;
}

QStringList Connection::queryEach(const QString &sql, const SqlParams &params,
                                  const std::function<void(QVariantList &row)> &row)
{
    d->record(sql, this);
    QSqlQuery q(d->db);
    QueryResult batch;
    d->run(q, sql, params, d->commandTimeout, &batch);
    if (!batch.columns.isEmpty() || !q.isActive()) {
        // a T-SQL batch has already run: hand on the rows of its first query
        for (QVariantList &r : batch.rows)
            row(r);
        return batch.columns;
    }
    QStringList names;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        names.append(rec.fieldName(i));
    // no time limit while the rows are read (see queryRows)
    QString error;
    // The sqlite3 handle is passed only for an embedded file; over ODBC a null handle is passed.
    const bool ok = readQueryRows(q, d->embedded ? d->handle : nullptr, int(names.size()), row, &error);
    if (!ok)
        d->fail(error.isEmpty() ? q.lastError() : QSqlError(error, error), sql, d->commandTimeout);
    return names;
}

int Connection::executeAll(const QString &sql, const std::function<void(const QueryResult &)> &result, int timeoutSeconds)
{
    d->record(sql, this);
    QSqlQuery q(d->db);
    const int n = d->run(q, sql, {}, timeoutSeconds, nullptr, false, result);
    // An inactive query has nothing to read: a script, or a statement that gives no rows.
    if (!q.isActive())
        return n;
    // one statement, or a batch a server runs: each of its results in turn
    do {
        // Only a server returns further result sets. For an embedded command, run() has already
        // handed the earlier statements' rows to `result`.
        if (q.isSelect())
            result(d->readAll(q, sql, timeoutSeconds));
    } while (!d->embedded && q.nextResult());
    q.finish();
    return n;
}

QStringList Connection::queryInto(const QString &sql, const SqlParams &params, DatasetStore &store)
{
    d->record(sql, this);
    QSqlQuery q(d->db);
    QueryResult batch;
    d->run(q, sql, params, d->commandTimeout, &batch);
    if (!batch.columns.isEmpty() || !q.isActive()) {
        // a T-SQL batch has already run: its first query's rows
        store.reset(int(batch.columns.size()));
        // Values past the batch's column count are ignored.
        for (const QVariantList &r : std::as_const(batch.rows)) {
            const int row = store.appendRow();
            for (int i = 0; i < r.size() && i < batch.columns.size(); ++i)
                store.setValue(row, i, r.at(i));
        }
        return batch.columns;
    }
    QStringList names;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        names.append(rec.fieldName(i));
    const int columns = int(names.size());
    store.reset(columns);
    // The time-out ran out with the first row: the driver fetched it when the query ran, and
    // it is taken from there.
    if (!q.next()) {
        // An empty result still leaves the store reset to the query's columns.
        const QSqlError error = q.lastError();
        if (error.isValid() && error.type() != QSqlError::NoError)
            d->fail(error, sql, d->commandTimeout);
        return names;
    }
    int row = store.appendRow();
    for (int i = 0; i < columns; ++i)
        store.setValue(row, i, q.value(i));
    // statementOf gives the engine statement behind the query. Without one (ODBC, or none found),
    // the driver's row loop reads the rest.
    sqlite3_stmt *stmt = d->embedded ? statementOf(q) : nullptr;
    if (!stmt) {
        while (q.next()) {
            row = store.appendRow();
            for (int i = 0; i < columns; ++i)
                store.setValue(row, i, q.value(i));
        }
        const QSqlError error = q.lastError();
        if (error.isValid() && error.type() != QSqlError::NoError)
            d->fail(error, sql, d->commandTimeout);
        return names;
    }
    // Past the driver: each value goes from the statement into its column without a QVariant.
    for (;;) {
        clearUpperVectorState();
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            const QString error = QString::fromUtf8(sqlite3_errmsg(d->handle));
            // Reset before failing, so the statement holds no lock.
            sqlite3_reset(stmt);
            d->fail(QSqlError(error, error), sql, d->commandTimeout);
        }
        row = store.appendRow();
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                store.setInteger(row, i, sqlite3_column_int64(stmt, i));
                break;
            case SQLITE_FLOAT:
                store.setDouble(row, i, sqlite3_column_double(stmt, i));
                break;
            case SQLITE_NULL:
                store.setNull(row, i);
                break;
            case SQLITE_BLOB:
                store.setValue(row, i, QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)),
                                                           sqlite3_column_bytes(stmt, i))));
                break;
            // What is left is text, handed over as UTF-8 bytes with their length.
            default: {
                const char *s = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                store.setText(row, i, s, size_t(sqlite3_column_bytes(stmt, i)));
                break;
            }
            }
        }
    }
    // Reached only at SQLITE_DONE; finishing releases the query.
    q.finish();
    return names;
}

QStringList Connection::columns(const QString &sql)
{
    d->record(sql, this);
    if (!isOpen())
        throw DbError(QStringLiteral("数据库未打开"), sql);
    if (d->embedded) {
        // Only the last statement's columns count, and for an embedded file nothing is run. A
        // T-SQL batch has to run to show its columns, hence queryRows with no rows.
        const QList<sql::SqliteStatement> sts = d->statements(sql);
        if (sts.last().script)
            return queryRows(sql, 0).columns;
        const QByteArray text = sts.last().text.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(d->handle, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
            const QString err = QString::fromUtf8(sqlite3_errmsg(d->handle));
            sqlite3_finalize(stmt);
            throw DbError(QStringLiteral("数据库错误：%1").arg(err), sql);
        }
        QStringList names;
        for (int i = 0; stmt && i < sqlite3_column_count(stmt); ++i)
            names.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
        sqlite3_finalize(stmt);
        return names;
    }
    QSqlQuery q(d->db);
    // Over ODBC the statement runs so that its record can be read.
    d->run(q, sql, {}, d->commandTimeout);
    QStringList names;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        names.append(rec.fieldName(i));
    return names;
}

void Connection::beginTransaction()
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库未打开"), QString());
    // Nested transactions are refused; units and batches nest through savepoints instead.
    if (d->inTransaction)
        throw DbError(QStringLiteral("事务已经开始"), QString());
    if (!d->db.transaction())
        d->fail(d->db.lastError(), QStringLiteral("BEGIN TRANSACTION"), 0);
    d->inTransaction = true;
}

void Connection::commit()
{
    if (!d->inTransaction)
        throw DbError(QStringLiteral("没有进行中的事务"), QString());
    if (!d->db.commit())
        d->fail(d->db.lastError(), QStringLiteral("COMMIT"), 0);
    d->inTransaction = false;
}

void Connection::rollback()
{
    if (!d->inTransaction)
        return;
    // Cleared before the call, so the connection no longer counts as in a transaction even when
    // the rollback fails.
    d->inTransaction = false;
    if (!d->db.rollback())
        d->fail(d->db.lastError(), QStringLiteral("ROLLBACK"), 0);
}

bool Connection::inTransaction() const { return d->inTransaction; }

QStringList Connection::tableNames()
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库未打开"), QString());
    QStringList names;
    if (d->embedded) {
        QSqlQuery q(d->db);
        // SQLite's own sqlite_ tables are left out, and the backslash escapes the '_' wildcard.
        if (!q.exec(QStringLiteral("select name from sqlite_master where type='table' and name not like 'sqlite\\_%' escape '\\'")))
            d->fail(q.lastError(), QString(), 0);
        while (q.next())
            names.append(q.value(0).toString());
    } else {
        names = d->db.tables(QSql::Tables);
        // An error counts only when no names came back.
        if (d->db.lastError().isValid() && d->db.lastError().type() != QSqlError::NoError && names.isEmpty())
            d->fail(d->db.lastError(), QString(), 0);
    }
    // Sorted without regard to case, whichever engine listed the tables.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QVariant Connection::lastInsertId()
{
    // Embedded: the engine's last rowid on this handle, whichever statement made it.
    if (d->embedded && d->handle)
        return QVariant(qlonglong(sqlite3_last_insert_rowid(d->handle)));
    // Over ODBC, the id the driver reported for the last statement that gave one comes first. Only
    // after that are the two queries tried, in order.
    if (d->lastId.isValid())
        return d->lastId;
    // the server's identity, else what other ODBC sources call it
    for (const char *sql : {"select @@IDENTITY", "select last_insert_rowid()"}) {
        QSqlQuery q(d->db);
        if (q.exec(QLatin1String(sql)) && q.next() && !q.value(0).isNull())
            return q.value(0);
    }
    return {};
}

// Shows what would run: the translated statements joined by ";\n". Over ODBC the text comes back
// unchanged, and a T-SQL batch's placeholder gives an empty text.
QString Connection::translate(const QString &sql) const
{
    QStringList texts;
    for (const auto &st : d->statements(sql))
        texts.append(st.text);
    return texts.join(QStringLiteral(";\n"));
}

QSqlDatabase Connection::database() const { return d->db; }

void Connection::setTracing(bool on) { d->tracing = on; }
QStringList Connection::trace() const { return d->trace; }
void Connection::clearTrace() { d->trace.clear(); }

void Connection::setCommandTimeout(int seconds) { d->commandTimeout = seconds; }
int Connection::commandTimeout() const { return d->commandTimeout; }
void Connection::setLockTimeout(int milliseconds) { d->busyMs = milliseconds; }

sqlite3 *Connection::sqliteHandle() const { return d->handle; }

void Connection::setStatementSharing(bool on)
{
    d->sharing = on; // what is cached stays valid either way
}

} // namespace wage
