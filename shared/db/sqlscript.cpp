/*
 * Parses a T-SQL script into batches of step trees, then runs those steps one at a time against a
 * host that executes plain SQL, emulating variables, IF/WHILE, BEGIN/END blocks, transaction
 * nesting and PRINT. ScriptParser moves a single token cursor through the text, uses extent() to
 * find where each statement ends, and builds ScriptStep nodes, refusing constructs it cannot
 * emulate. parseScript also marks whether any batch writes to a table whose name does not start
 * with '#'. runScript hands each batch to one Runner, which keeps declared variables in a hash and
 * passes them to the host as named parameters built by variableParameter. isTsqlScript tells a
 * caller whether the text needs this runner at all.
 */
#include "db/sqlscript.h"

#include "db/sqldates.h"
#include "db/sqltoken.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace wage::sql {

// One parsed statement; its kind decides which of the fields below are filled, and Block, If and
// While own their child steps in body.
struct ScriptStep {
    enum Kind { Sql, Declare, Assign, SelectAssign, If, While, Block, Break, Continue, Return, BeginTran, Commit, Rollback, Print, Nothing };
    Kind kind = Nothing;
    QString text;              // Sql; If/While: the condition's query; Assign, Print: the value's query; SelectAssign: the select
    bool query = false;        // Sql: a SELECT whose rows the client sees
    QStringList variables;     // Declare, Assign, SelectAssign (lower case, with @)
    QStringList types;         // Declare
    QStringList values;        // Declare: the initial value's query or empty
    QList<ScriptStep> body;    // Block; If: then [, else]; While: body
    QStringList uses;          // variables that `text` reads (lower case)
    int line = 0;              // where the step starts in the script (1 = first line)
};

// Builds the parameter name a variable's value is passed under: lower case, leading '@' signs
// stripped, and the prefix chosen from the original text, so "@Total" gives "wage_v_total" and
// "@@ROWCOUNT" gives "wage_g_rowcount", the same name params() uses for the row count.
QString variableParameter(const QString &variable)
{
    QString name = variable.toLower();
    while (name.startsWith(QLatin1Char('@'))) name.remove(0, 1);
    return (variable.startsWith(QLatin1String("@@")) ? QStringLiteral("wage_g_") : QStringLiteral("wage_v_")) + name;
}

namespace {

// True when the token matches any of the listed words through Token::is.
bool isWord(const Token &t, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (t.is(w)) return true;
    return false;
}

// Words that can only begin a statement at the top level of a batch.
bool startsStatement(const Token &t)
{
    // extent() uses this to end a statement that has no ';', and readStep() uses it to tell a
    // transaction name after BEGIN TRAN or COMMIT from the next statement.
    return isWord(t, {"if", "while", "declare", "begin", "end", "else", "print", "return", "break", "continue", "commit",
                      "rollback", "truncate", "create", "drop", "alter", "exec", "execute", "insert", "delete", "update",
                      "merge", "raiserror", "throw", "waitfor", "goto", "set", "select", "with", "use", "save"});
}


// Recursive-descent reader over the token list; m_i is the one cursor that every read method
// advances past what it consumed, and the loops rely on the list ending in a Tok::End token.
class ScriptParser {
public:
    ScriptParser(const QString &sql) : m_sql(sql), m_t(tokenize(sql, false)) {}

    // Semicolons between statements are dropped, and each batch separator closes the current
    // batch. The last batch is appended even when it is empty, so a script always has at least one
    // batch.
    Script parse()
    {
        Script s;
        QList<ScriptStep> batch;
        while (m_t[m_i].type != Tok::End) {
            if (m_t[m_i].isOp(";")) { ++m_i; continue; }
            if (isBatchSeparator(m_sql, m_t[m_i])) {
                ++m_i;
                s.batches.append(batch);
                batch.clear();
                continue;
            }
            batch.append(step());
        }
        s.batches.append(batch);
        return s;
    }

    // Whether the text holds more than one statement without ";" between them, or any of the
    // batch runner's own constructs.
    bool needsRunner()
    {
        // Any @variable anywhere in the text makes the runner necessary, because only it supplies
        // variable values.
        for (const Token &t : m_t)
            if (t.type == Tok::Variable) return true;
        int i = 0;
        while (m_t[i].isOp(";")) ++i;
        const Token &first = m_t[i];
        if (isWord(first, {"if", "while", "declare", "begin", "print", "return", "commit", "rollback", "truncate", "break"}))
            return true;
        // These SET options are the only ones that leave a single statement plain SQL; any other
        // SET, such as SET @a = 1, needs the runner.
        if (first.is("set") && !isWord(m_t[i + 1], {"nocount", "ansi_nulls", "quoted_identifier", "xact_abort"}))
            return true;
        // statements one after the other without ";"
        while (m_t[i].type != Tok::End) {
            if (m_t[i].isOp(";") || isBatchSeparator(m_sql, m_t[i])) { ++i; continue; }
            // If the statement ends at anything other than ';', a separator or the end, another
            // statement follows directly. For example, "UPDATE t SET a = 1 SELECT * FROM t" stops
            // at SELECT, so this returns true.
            const int end = extent(i);
            if (m_t[end].type != Tok::End && !m_t[end].isOp(";") && !isBatchSeparator(m_sql, m_t[end]))
                return true;
            i = end;
        }
        return false;
    }

private:
    QString m_sql;
    QList<Token> m_t;
    int m_i = 0;
    // m_line and m_linePos let step() count newlines only from the previous step's start rather
    // than from the top of the text.
    int m_line = 1;     // line of m_linePos
    int m_linePos = 0;
    int m_depth = 0;   // BEGIN/IF/WHILE open around the step being read

    // Throws for a T-SQL construct the built-in database cannot run, giving the line of the
    // current token; nothing in the script has run yet at this point.
    [[noreturn]] void refuse(const QString &construct) const
    {
        DbError e(QStringLiteral("内置数据库不能执行 T-SQL 的 %1，脚本未执行").arg(construct), m_sql);
        e.setLine(lineAt(m_t[m_i].pos));
        throw e;
    }

    // Throws a syntax error that quotes up to 20 characters of source starting at the current
    // token.
    [[noreturn]] void fail(const QString &what) const
    {
        const int pos = m_t[m_i].pos;
        DbError e(QStringLiteral("T-SQL 脚本语法错误：%1（在“%2”附近）").arg(what, m_sql.mid(pos, 20)), m_sql);
        e.setLine(lineAt(pos));
        throw e;
    }

    int lineAt(int pos) const { return 1 + int(std::count(m_sql.constBegin(), m_sql.constBegin() + qMin(pos, int(m_sql.size())), QLatin1Char('\n'))); }

    // Returns the original source between the start of token from and the start of token to, so
    // the host gets the text as written rather than re-joined tokens.
    QString textBetween(int from, int to) const
    {
        return m_sql.mid(m_t[from].pos, m_t[to].pos - m_t[from].pos).trimmed();
    }

    // The index of the token after the statement (or condition) that starts at `from`.
    int extent(int from, bool condition = false) const
    {
        const Token &head = m_t[from];
        int depth = 0, cases = 0;
        bool sawSelect = head.is("select") && !condition, sawSet = false, sawMain = false, sawValues = false;
        // In condition mode the scan starts at from itself, since no keyword has to be skipped. In
        // "IF @a > 1 SELECT 1" it starts at @a and returns the index of SELECT.
        for (int j = condition ? from : from + 1; m_t[j].type != Tok::End; ++j) {
            const Token &t = m_t[j];
            if (t.isOp("(")) { ++depth; continue; }
            if (t.isOp(")")) { --depth; continue; }
            if (depth > 0) continue;
            if (t.is("case")) { ++cases; continue; }
            if (t.is("end") && cases > 0) { --cases; continue; }
            if (cases > 0) continue;
            if (t.isOp(";") || isBatchSeparator(m_sql, t)) return j;
            if (t.is("values")) sawValues = true;
            if (!startsStatement(t)) continue;
            const Token &prev = m_t[j - 1];
            if (t.is("select")) {
                if (isWord(prev, {"union", "all", "except", "intersect"})) continue;
                // INSERT ... SELECT, unless the rows came from VALUES: then a new statement
                if (head.is("insert") && !sawSelect && !sawValues) { sawSelect = true; continue; }
                if (head.is("with") && !sawMain) { sawMain = true; continue; }
                return j;
            }
            if (head.is("with") && !sawMain && isWord(t, {"insert", "update", "delete"})) { sawMain = true; continue; }
            if (t.is("set") && head.is("update") && !sawSet) { sawSet = true; continue; }
            if (t.is("with") && (m_t[j + 1].isOp("(") || m_t[j + 1].is("ties"))) continue;
            if (t.is("if") && isWord(prev, {"table", "index", "view"})) continue;
            if (t.is("update") && prev.is("for")) continue;
            if (head.is("alter") && isWord(t, {"drop", "alter"})) continue;   // ALTER TABLE t DROP / ALTER COLUMN
            // A statement word as the very first token of a condition does not end the condition.
            if (condition && j == from) continue;
            return j;
        }
        // With no stop found, the statement runs to the end, and the End token's index is
        // returned.
        int end = from;
        while (m_t[end].type != Tok::End) ++end;
        return end;
    }

    // Takes the whole statement as one step of the given kind and moves the cursor past it.
    ScriptStep simple(ScriptStep::Kind kind)
    {
        const int end = extent(m_i);
        ScriptStep s;
        s.kind = kind;
        s.text = textBetween(m_i, end);
        m_i = end;
        return s;
    }

    // Wraps readStep with the nesting guard, the step's starting line and the list of variables it
    // reads.
    ScriptStep step()
    {
        // Parsing, running and freeing a step all recurse into its body.
        if (m_depth >= kMaxScriptNesting)
            fail(QStringLiteral("BEGIN/IF/WHILE 嵌套超过 %1 层").arg(kMaxScriptNesting));
        ++m_depth;
        // The guard lowers the depth on a normal return and also when readStep throws.
        struct Leave { int &d; ~Leave() { --d; } } leave{m_depth};
        const int pos = m_t[m_i].pos;
        // Works only because steps are read in source order, so each count starts where the
        // previous step started.
        m_line += int(std::count(m_sql.constBegin() + m_linePos, m_sql.constBegin() + pos, QLatin1Char('\n')));
        m_linePos = pos;
        const int line = m_line;
        ScriptStep s = readStep();
        s.line = line;
        // Collects each non-global variable the step's query reads, lower-cased and without
        // repeats. For Declare the initial-value queries are scanned instead, since its text is
        // empty. For a compound SET the target itself is in the text and is collected too.
        for (const Token &t : tokenize(s.text, false))
            if (t.type == Tok::Variable && !t.text.startsWith(QLatin1String("@@")) && !s.uses.contains(t.text.toLower()))
                s.uses.append(t.text.toLower());
        for (const QString &v : s.values)
            for (const Token &t : tokenize(v, false))
                if (t.type == Tok::Variable && !t.text.startsWith(QLatin1String("@@")) && !s.uses.contains(t.text.toLower()))
                    s.uses.append(t.text.toLower());
        return s;
    }

    ScriptStep readStep()
    {
        const Token &t = m_t[m_i];
        // BEGIN starts a transaction, a refused TRY/CATCH/DISTRIBUTED form, or a statement block.
        if (t.is("begin")) {
            const Token &n = m_t[m_i + 1];
            if (n.is("tran") || n.is("transaction")) {
                m_i += 2;
                // An optional transaction name is skipped: a variable, or a word that cannot start
                // a statement.
                if ((m_t[m_i].type == Tok::Word && !startsStatement(m_t[m_i])) || m_t[m_i].type == Tok::Variable) ++m_i;
                ScriptStep s;
                s.kind = ScriptStep::BeginTran;
                return s;
            }
            if (n.is("try") || n.is("catch")) refuse(QStringLiteral("BEGIN TRY/CATCH"));
            if (n.is("distributed")) refuse(QStringLiteral("BEGIN DISTRIBUTED TRANSACTION"));
            // Block: reads child steps until the matching END, skipping semicolons; reaching the
            // End token first is a syntax error.
            ++m_i;
            ScriptStep block;
            block.kind = ScriptStep::Block;
            while (!m_t[m_i].is("end")) {
                if (m_t[m_i].type == Tok::End) fail(QStringLiteral("BEGIN 缺少对应的 END"));
                if (m_t[m_i].isOp(";")) { ++m_i; continue; }
                block.body.append(step());
            }
            ++m_i;
            return block;
        }
        // IF and WHILE take exactly one body step each, so several statements need BEGIN ... END.
        if (t.is("if") || t.is("while")) {
            ScriptStep s;
            s.kind = t.is("if") ? ScriptStep::If : ScriptStep::While;
            ++m_i;
            const int end = extent(m_i, true);
            // The condition is empty only when ';', a separator or the end comes straight after
            // IF/WHILE.
            if (end == m_i) fail(QStringLiteral("%1 缺少条件").arg(t.text.toUpper()));
            // The condition becomes a query that yields 1 or 0. "IF @n > 0" becomes "SELECT CASE
            // WHEN @n > 0 THEN 1 ELSE 0 END", which condition() reads as an int.
            s.text = QStringLiteral("SELECT CASE WHEN ") + textBetween(m_i, end) + QStringLiteral(" THEN 1 ELSE 0 END");
            m_i = end;
            while (m_t[m_i].isOp(";")) ++m_i;
            if (m_t[m_i].type == Tok::End || m_t[m_i].is("else")) fail(QStringLiteral("%1 后缺少语句").arg(t.text.toUpper()));
            s.body.append(step());
            if (s.kind == ScriptStep::If) {
                // Semicolons are looked past on a copy of the cursor, so they are consumed only
                // when an ELSE actually follows.
                int k = m_i;
                while (m_t[k].isOp(";")) ++k;
                if (m_t[k].is("else")) {
                    m_i = k + 1;
                    s.body.append(step());
                }
            }
            return s;
        }
        if (t.is("declare")) return declare();
        if (t.is("set")) return set();
        if (t.is("select")) return select();
        if (isWord(t, {"insert", "update", "delete", "create", "drop", "alter", "truncate", "with"}))
            return simple(ScriptStep::Sql);
        // "PRINT 'done'" becomes the step text "SELECT 'done'", evaluated later through value().
        if (t.is("print")) {
            const int end = extent(m_i);
            ScriptStep s;
            // A bare PRINT, which stored scripts may hold, prints nothing.
            s.kind = end > m_i + 1 ? ScriptStep::Print : ScriptStep::Nothing;
            if (s.kind == ScriptStep::Print)
                s.text = QStringLiteral("SELECT ") + textBetween(m_i + 1, end);
            m_i = end;
            return s;
        }
        // The extent of RETURN is consumed so that a return value is not parsed as the next
        // statement, but the text is cleared, so that value is never evaluated.
        if (t.is("return")) {
            ScriptStep s = simple(ScriptStep::Return);
            s.text.clear();
            return s;
        }
        if (t.is("break") || t.is("continue")) {
            ScriptStep s;
            s.kind = t.is("break") ? ScriptStep::Break : ScriptStep::Continue;
            ++m_i;
            return s;
        }
        // Accepts COMMIT/ROLLBACK with an optional TRAN, TRANSACTION or WORK and then an optional
        // name, as BEGIN TRAN does.
        if (t.is("commit") || t.is("rollback")) {
            ScriptStep s;
            s.kind = t.is("commit") ? ScriptStep::Commit : ScriptStep::Rollback;
            ++m_i;
            if (isWord(m_t[m_i], {"tran", "transaction", "work"})) ++m_i;
            if ((m_t[m_i].type == Tok::Word && !startsStatement(m_t[m_i])) || m_t[m_i].type == Tok::Variable) ++m_i;
            return s;
        }
        if (t.is("exec") || t.is("execute")) refuse(QStringLiteral("EXEC（存储过程或动态 SQL）"));
        if (isWord(t, {"merge", "raiserror", "throw", "waitfor", "goto", "use", "save"}))
            refuse(t.text.toUpper());
        if (isWord(t, {"open", "fetch", "close", "deallocate"})) refuse(QStringLiteral("游标（%1）").arg(t.text.toUpper()));
        if (t.is("else")) fail(QStringLiteral("ELSE 前没有 IF"));
        if (t.is("end")) fail(QStringLiteral("END 前没有 BEGIN"));
        // A word directly followed by ':' is read as a statement label.
        if (t.type == Tok::Word && m_t[m_i + 1].isOp(":")) refuse(QStringLiteral("语句标签（GOTO）"));
        fail(QStringLiteral("无法识别的语句"));
    }

    // DECLARE @a int [= value], @b varchar(10) ...
    ScriptStep declare()
    {
        // The end of the whole DECLARE is fixed first, and each variable is read within it.
        // "DECLARE @a decimal(10,2) = 1.5, @b int" gives variables [@a, @b], types
        // ["decimal(10,2)", "int"] and values ["SELECT 1.5", ""].
        ScriptStep s;
        s.kind = ScriptStep::Declare;
        const int end = extent(m_i);
        ++m_i;
        while (m_i < end) {
            if (m_t[m_i].type != Tok::Variable) {
                // "DECLARE c CURSOR" has no '@' name but is refused as a cursor rather than
                // reported as bad syntax.
                if (m_t[m_i + 1].is("cursor") || m_t[m_i].is("cursor")) refuse(QStringLiteral("游标（DECLARE CURSOR）"));
                fail(QStringLiteral("DECLARE 后应为变量名"));
            }
            const QString name = m_t[m_i].text.toLower();
            ++m_i;
            accept("as");
            if (m_t[m_i].is("table")) refuse(QStringLiteral("表变量（DECLARE %1 TABLE）").arg(name));
            if (m_t[m_i].is("cursor")) refuse(QStringLiteral("游标（DECLARE CURSOR）"));
            const int typeStart = m_i;
            int depth = 0;
            // The type runs to the first '=' or ',' outside parentheses, which keeps the comma in
            // decimal(10,2) inside the type.
            while (m_i < end && (depth > 0 || !(m_t[m_i].isOp("=") || m_t[m_i].isOp(",")))) {
                if (m_t[m_i].isOp("(")) ++depth;
                if (m_t[m_i].isOp(")")) --depth;
                ++m_i;
            }
            if (m_i == typeStart) fail(QStringLiteral("变量 %1 缺少数据类型").arg(name));
            QString value;
            const QString type = textBetween(typeStart, m_i);
            if (m_i < end && m_t[m_i].isOp("=")) {
                const int from = ++m_i;
                depth = 0;
                // The initial value runs to the next top-level ',', so a function call with
                // several arguments stays whole.
                while (m_i < end && (depth > 0 || !m_t[m_i].isOp(","))) {
                    if (m_t[m_i].isOp("(")) ++depth;
                    if (m_t[m_i].isOp(")")) --depth;
                    ++m_i;
                }
                value = QStringLiteral("SELECT ") + textBetween(from, m_i);
            }
            s.variables.append(name);
            s.types.append(type);
            s.values.append(value);
            if (m_i < end && m_t[m_i].isOp(",")) ++m_i;
        }
        m_i = end;
        return s;
    }

    // Consumes the current token only when it is the given word, and says whether it did.
    bool accept(const char *word)
    {
        if (!m_t[m_i].is(word)) return false;
        ++m_i;
        return true;
    }

    // SET @v = value (also +=, -=, *=, /=); SET options that change nothing here pass.
    ScriptStep set()
    {
        // n is the token after SET. Listed session options become a Nothing step that swallows the
        // whole statement, except IMPLICIT_TRANSACTIONS ON, which falls through and is refused
        // like any other option.
        const Token &n = m_t[m_i + 1];
        if (n.type != Tok::Variable) {
            if (isWord(n, {"nocount", "ansi_nulls", "ansi_warnings", "ansi_padding", "quoted_identifier", "xact_abort", "arithabort",
                           "concat_null_yields_null", "deadlock_priority", "lock_timeout", "transaction", "implicit_transactions"})
                && !(n.is("implicit_transactions") && m_t[m_i + 2].is("on"))) {
                ScriptStep s = simple(ScriptStep::Nothing);
                s.text.clear();
                return s;
            }
            refuse(QStringLiteral("SET %1").arg(n.text.toUpper()));
        }
        const int end = extent(m_i);
        ScriptStep s;
        s.kind = ScriptStep::Assign;
        s.variables.append(n.text.toLower());
        int k = m_i + 2;
        QString op;
        if (m_t[k].type == Tok::Op && QStringLiteral("+-*/%").contains(m_t[k].text) && m_t[k + 1].isOp("=")) {
            op = m_t[k].text;
            ++k;
        }
        if (!m_t[k].isOp("=")) fail(QStringLiteral("SET %1 后应为 =").arg(n.text));
        ++k;
        if (k >= end) fail(QStringLiteral("SET %1 缺少值").arg(n.text));
        const QString value = textBetween(k, end);
        s.text = op.isEmpty() ? QStringLiteral("SELECT ") + value
                              : QStringLiteral("SELECT %1 %2 (%3)").arg(n.text, op, value);
        m_i = end;
        return s;
    }

    // SELECT: a query, or SELECT @a = x, @b = y FROM ... that sets variables from its last row.
    ScriptStep select()
    {
        // DISTINCT/ALL and TOP n, TOP (expr) or TOP ... PERCENT are skipped only to find the first
        // select-list item; an "@v =" there makes this an assigning SELECT.
        const int end = extent(m_i);
        int k = m_i + 1;
        if (m_t[k].is("distinct") || m_t[k].is("all")) ++k;
        if (m_t[k].is("top")) {
            ++k;
            if (m_t[k].isOp("(")) { int depth = 0; do { if (m_t[k].isOp("(")) ++depth; if (m_t[k].isOp(")")) --depth; ++k; } while (depth > 0 && k < end); }
            else ++k;
            if (m_t[k].is("percent")) ++k;
        }
        if (!(m_t[k].type == Tok::Variable && m_t[k + 1].isOp("="))) {
            // a query whose rows the client sees, unless it fills a table (SELECT ... INTO)
            bool into = false;
            // Only an INTO outside parentheses counts, so a subquery that mentions INTO does not
            // hide the result.
            for (int j = m_i, depth = 0; j < end && !into; ++j) {
                if (m_t[j].isOp("(")) ++depth;
                else if (m_t[j].isOp(")")) --depth;
                else if (depth == 0 && m_t[j].is("into")) into = true;
            }
            ScriptStep q = simple(ScriptStep::Sql);
            q.query = !into;
            return q;
        }
        ScriptStep s;
        s.kind = ScriptStep::SelectAssign;
        // The assigning query keeps the prefix as written, up to the first item, and each item
        // contributes only the expression after its "@v =".
        QString text = m_sql.mid(m_t[m_i].pos, m_t[k].pos - m_t[m_i].pos);
        int depth = 0, cases = 0;
        int itemStart = k;
        // Items are split at top-level commas; the list ends at the first clause keyword outside
        // parentheses and CASE, or at the statement's end. "SELECT @a = MAX(x) FROM t" gives
        // variables [@a] and text "SELECT MAX(x) FROM t".
        for (int j = k; j <= end; ++j) {
            const Token &t = m_t[j];
            const bool top = depth == 0 && cases == 0;
            const bool listEnd = j == end || (top && isWord(t, {"from", "where", "group", "having", "order", "union", "into", "except", "intersect"}));
            if (listEnd || (top && t.isOp(","))) {
                // Every item must assign a variable, because a mix would both set variables and
                // return rows.
                if (m_t[itemStart].type != Tok::Variable || !m_t[itemStart + 1].isOp("="))
                    fail(QStringLiteral("给变量赋值的 SELECT 不能同时返回数据"));
                s.variables.append(m_t[itemStart].text.toLower());
                text += m_sql.mid(m_t[itemStart + 2].pos, m_t[j].pos - m_t[itemStart + 2].pos);
                if (listEnd) {
                    // The rest of the statement, from FROM or WHERE and so on, is copied
                    // unchanged.
                    text += m_sql.mid(m_t[j].pos, m_t[end].pos - m_t[j].pos);
                    break;
                }
                itemStart = j + 1;
                continue;
            }
            if (t.isOp("(")) ++depth;
            else if (t.isOp(")")) --depth;
            else if (t.is("case")) ++cases;
            else if (t.is("end") && cases > 0) --cases;
        }
        s.text = text.trimmed();
        m_i = end;
        return s;
    }
};

// ---- running -----------------------------------------------------------------------------------

struct Variable {
    // The declared type as written, which convert() reads on each assignment, and the current
    // value.
    QString type;
    QVariant value;
};

// How a step ended. Break, Continue and Return pass up through Block and If until a WHILE or the
// batch loop handles them.
enum class Flow { Normal, Break, Continue, Return };

// Runs the batches of one script in turn. The variables and the transaction bookkeeping are reset
// for each batch, while the first-result capture and the affected count carry over from one batch
// to the next.
class Runner {
public:
    Runner(const QString &original, ScriptHost &host, const SqlParams &params, QueryResult *first,
           const std::function<void(const QueryResult &)> &each)
        : m_sql(original), m_host(host), m_params(params), m_first(first), m_each(each) {}

    int runBatch(const QList<ScriptStep> &steps)
    {
        // Variables last for one batch only, and m_trancount starts at 1 when the host is already
        // in a transaction.
        m_vars.clear();
        m_ownTransaction = false;
        m_trancount = m_host.inTransaction() ? 1 : 0;
        try {
            for (const ScriptStep &s : steps)
                if (run(s) == Flow::Return) break;
        } catch (...) {
            // the first error is the one to report; an interrupted statement may have ended
            // the transaction already
            try {
                // Only a transaction this batch began is rolled back. A failure in the rollback
                // itself is swallowed, so the rethrown error is the one from the script.
                if (m_ownTransaction && m_host.inTransaction()) m_host.rollback();
            } catch (...) {
            }
            throw;
        }
        // A transaction begun by the batch and still open at its end is rolled back and reported
        // as an error.
        if (m_ownTransaction && m_host.inTransaction()) {
            m_host.rollback();
            throw DbError(QStringLiteral("脚本结束时事务仍未提交（缺少 COMMIT），已全部回滚"), m_sql);
        }
        // m_affected is never reset here, so it holds the count from the most recently run Sql
        // step, which may come from an earlier batch.
        return m_affected;
    }

private:
    QString m_sql;
    ScriptHost &m_host;
    SqlParams m_params;
    QueryResult *m_first;
    std::function<void(const QueryResult &)> m_each;
    // Set once the first client-visible result has been copied into m_first, so later queries in
    // any batch do not overwrite it.
    bool m_haveFirst = false;
    QHash<QString, Variable> m_vars;
    // m_rowcount and m_trancount are passed to statements as the @@ROWCOUNT and @@TRANCOUNT
    // parameters.
    qint64 m_rowcount = 0;
    int m_affected = 0;
    int m_trancount = 0;
    // True while a transaction begun by BEGIN TRAN in this runner is open on the host.
    bool m_ownTransaction = false;

    // Throws without a line; run() adds the line of the failing step.
    [[noreturn]] void fail(const QString &what) const { throw DbError(what, m_sql); }

    // The caller's parameters plus one parameter per declared variable, named through
    // variableParameter, plus the two global counters. Parameters are rebuilt for every statement,
    // so each one sees the latest values.
    SqlParams params() const
    {
        SqlParams p = m_params;
        for (auto it = m_vars.constBegin(); it != m_vars.constEnd(); ++it)
            p.append({variableParameter(it.key()), it.value().value});
        p.append({QStringLiteral("wage_g_rowcount"), m_rowcount});
        p.append({QStringLiteral("wage_g_trancount"), m_trancount});
        return p;
    }

    // A variable the batch never declared is an error before the statement runs.
    void checkDeclared(const QStringList &uses) const
    {
        // Checked before the host runs anything, so an undeclared variable stops the step without
        // side effects.
        for (const QString &v : uses)
            if (!m_vars.contains(v))
                fail(QStringLiteral("必须声明标量变量 \"%1\"。").arg(v));
    }

    // Runs a single-value query and returns the first column of the first row, or a null QVariant
    // when there are no rows.
    QVariant value(const QString &select)
    {
        QueryResult r;
        m_host.run(select, params(), &r);
        return r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
    }

    // A null or non-numeric result reads as 0, so the condition is false.
    bool condition(const QString &select)
    {
        return value(select).toInt() != 0;
    }

    // The value converted to the variable's declared type, as an assignment on the server does.
    QVariant convert(const QString &variable, const QVariant &v) const
    {
        const QString type = m_vars.value(variable).type.toLower().simplified();
        if (v.isNull()) return QVariant();
        const bool number = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double;
        auto toNumber = [&](const char *target) {
            bool ok = number;
            // A number is used as it is; a string is trimmed and parsed, and a failed parse is
            // reported as a conversion error.
            const double d = number ? v.toDouble() : v.toString().trimmed().toDouble(&ok);
            if (!ok) fail(QStringLiteral("在将 varchar 值 '%1' 转换成数据类型 %2 时失败。").arg(v.toString(), QLatin1String(target)));
            return d;
        };
        if (type.contains(QLatin1String("char")) || type.contains(QLatin1String("text")) || type == QLatin1String("uniqueidentifier")) {
            QString s = number && v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 15) : v.toString();
            const int open = type.indexOf(QLatin1Char('('));
            // The length comes from the parentheses: "varchar(3)" turns "abcdef" into "abc", a
            // char type with no length keeps 1 character, and text types or (max) keep everything.
            const int length = open < 0 ? (type.contains(QLatin1String("text")) ? -1 : 1)
                                        : type.mid(open + 1, type.indexOf(QLatin1Char(')')) - open - 1).trimmed().toInt();
            if (length > 0 && !type.contains(QLatin1String("max"))) s = s.left(length);
            return s;
        }
        if (type.contains(QLatin1String("date")) || type.contains(QLatin1String("time"))) {
            QDateTime d;
            bool timed = false;
            if (!parseDateText(v.toString(), &d, &timed))
                fail(QStringLiteral("从字符串转换日期和/或时间时，转换失败：'%1'").arg(v.toString()));
            // A "date" type, or a value with no time part, is stored date-only; otherwise the full
            // date and time are kept.
            return type == QLatin1String("date") || !timed ? storedDateOnly(d.date()) : storedDate(d);
        }
        if (type.contains(QLatin1String("int")) || type == QLatin1String("bit")) {
            if (!number) {
                bool ok = false;
                const qint64 i = v.toString().trimmed().toLongLong(&ok);
                if (!ok) fail(QStringLiteral("在将 varchar 值 '%1' 转换成数据类型 int 时失败。").arg(v.toString()));
                // A string must parse as a whole integer, so '1.5' fails; bit maps any nonzero
                // value to 1.
                return type == QLatin1String("bit") ? qint64(i != 0) : i;
            }
            // A double is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2; an integer
            // value passes through unchanged.
            const qint64 i = qint64(std::trunc(v.toDouble()));
            return type == QLatin1String("bit") ? qint64(i != 0) : (v.typeId() == QMetaType::Double ? i : v.toLongLong());
        }
        // Money keeps four decimals: 1.23456 becomes 1.2346.
        if (type.contains(QLatin1String("money"))) return std::round(toNumber("money") * 10000.0) / 10000.0;
        if (type.startsWith(QLatin1String("dec")) || type.startsWith(QLatin1String("numeric"))) {
            const int comma = type.indexOf(QLatin1Char(','));
            // The scale is the number after the comma, so decimal(10,2) rounds 3.14159 to 3.14;
            // with no comma the scale is 0 and the value is rounded to a whole number.
            const int scale = comma < 0 ? 0 : type.mid(comma + 1, type.indexOf(QLatin1Char(')')) - comma - 1).trimmed().toInt();
            const double p = std::pow(10.0, scale);
            return std::round(toNumber("numeric") * p) / p;
        }
        if (type.contains(QLatin1String("float")) || type.contains(QLatin1String("real"))) return toNumber("float");
        return v;
    }

    // Every store into a variable goes through convert(), so a value always has its declared type.
    void assign(const QString &variable, const QVariant &v)
    {
        auto it = m_vars.find(variable);
        if (it == m_vars.end()) fail(QStringLiteral("必须声明标量变量 \"%1\"。").arg(variable));
        it->value = convert(variable, v);
    }

    // A failure names the line of the innermost step it came from.
    Flow run(const ScriptStep &s)
    {
        try {
            return runStep(s);
        } catch (DbError &e) {
            if (e.line() == 0) e.setLine(s.line);
            throw;
        }
    }

    Flow runStep(const ScriptStep &s)
    {
        switch (s.kind) {
        case ScriptStep::Nothing:
            return Flow::Normal;
        // rowcount is reset to 0 whether or not the message is produced.
        case ScriptStep::Print:
            // Only a caller that shows messages (the command line) has the text worked out; the
            // host's user scripts had their PRINT lines pass unread and still do.
            if (m_each) {
                checkDeclared(s.uses);
                const QVariant v = value(s.text);
                QueryResult message;   // no columns: a line of text
                message.rows.append(QVariantList{v.isNull() ? QString() : v.toString()});
                m_each(message);
            }
            m_rowcount = 0;
            return Flow::Normal;
        case ScriptStep::Sql: {
            checkDeclared(s.uses);
            QueryResult rows;
            // A query's rows are fetched only when someone wants them: the first-result slot if it
            // is still empty, or the per-result callback.
            const bool first = s.query && m_first && !m_haveFirst;
            const bool keep = first || (s.query && m_each);
            const int n = m_host.run(s.text, params(), keep ? &rows : nullptr);
            if (first) { *m_first = rows; m_haveFirst = true; }
            if (s.query && m_each) m_each(rows);
            // The host's return value becomes both @@ROWCOUNT and the count the runner finally
            // returns.
            m_rowcount = n;
            m_affected = n;
            return Flow::Normal;
        }
        case ScriptStep::Declare:
            for (int i = 0; i < s.variables.size(); ++i) {
                // The initial value may use only variables declared earlier, and that includes
                // earlier ones in the same DECLARE: "DECLARE @a int = 1, @b int = @a" works, while
                // "DECLARE @a int = @a" fails here.
                for (const Token &t : tokenize(s.values[i], false))
                    if (t.type == Tok::Variable && !t.text.startsWith(QLatin1String("@@")) && !m_vars.contains(t.text.toLower()))
                        fail(QStringLiteral("必须声明标量变量 \"%1\"。").arg(t.text));
                if (m_vars.contains(s.variables[i]))
                    fail(QStringLiteral("变量名 '%1' 已声明。变量名在查询批次或存储过程内部必须唯一。").arg(s.variables[i]));
                // The initial value is evaluated before the variable exists, and it is then stored
                // through assign() so that it gets the declared type.
                const QVariant init = s.values[i].isEmpty() ? QVariant() : value(s.values[i]);
                m_vars.insert(s.variables[i], Variable{s.types[i], QVariant()});
                assign(s.variables[i], init);
            }
            return Flow::Normal;
        case ScriptStep::Assign:
            checkDeclared(s.uses);
            // @@ROWCOUNT becomes 1 after a SET.
            assign(s.variables.first(), value(s.text));
            m_rowcount = 1;
            return Flow::Normal;
        case ScriptStep::SelectAssign: {
            checkDeclared(s.uses);
            // Target variables are checked separately because the step's text, and so its uses
            // list, holds only the assigned expressions.
            for (const QString &v : s.variables)
                if (!m_vars.contains(v)) fail(QStringLiteral("必须声明标量变量 \"%1\"。").arg(v));
            QueryResult r;
            m_host.run(s.text, params(), &r);
            // The last row wins, and with no rows every target keeps its old value; @@ROWCOUNT
            // becomes the number of rows.
            if (!r.rows.isEmpty())
                for (int i = 0; i < s.variables.size(); ++i) assign(s.variables[i], r.rows.last().value(i));
            m_rowcount = r.rows.size();
            return Flow::Normal;
        }
        case ScriptStep::If:
            checkDeclared(s.uses);
            // body[0] is the THEN step and body[1], when present, the ELSE step; the flow of
            // either is passed up so that Break or Return reaches the loop or batch.
            if (condition(s.text)) return run(s.body.first());
            if (s.body.size() > 1) return run(s.body.at(1));
            return Flow::Normal;
        case ScriptStep::While:
            checkDeclared(s.uses);
            // The condition is run again before each pass; Continue simply goes on to that check,
            // Break leaves the loop, and Return is passed up.
            while (condition(s.text)) {
                const Flow f = run(s.body.first());
                if (f == Flow::Break) break;
                if (f == Flow::Return) return f;
            }
            return Flow::Normal;
        case ScriptStep::Block:
            // The first step that does not end normally stops the block, and its flow is passed
            // up.
            for (const ScriptStep &k : s.body) {
                const Flow f = run(k);
                if (f != Flow::Normal) return f;
            }
            return Flow::Normal;
        case ScriptStep::Break: return Flow::Break;
        case ScriptStep::Continue: return Flow::Continue;
        case ScriptStep::Return: return Flow::Return;
        case ScriptStep::BeginTran:
            // Only the outermost BEGIN TRAN opens a host transaction; nested ones only raise the
            // count.
            if (!m_host.inTransaction()) {
                m_host.begin();
                m_ownTransaction = true;
            }
            ++m_trancount;
            m_rowcount = 0;
            return Flow::Normal;
        case ScriptStep::Commit:
            if (m_trancount <= 0) fail(QStringLiteral("COMMIT TRANSACTION 请求没有对应的 BEGIN TRANSACTION。"));
            // The host commits only when the count returns to zero. This includes a transaction
            // the host already had open when the batch started, because that one counted as 1.
            if (--m_trancount == 0 && m_host.inTransaction()) {
                m_host.commit();
                m_ownTransaction = false;
            }
            m_rowcount = 0;
            return Flow::Normal;
        case ScriptStep::Rollback:
            // ROLLBACK undoes the whole transaction at any nesting depth and sets the count to 0.
            if (m_trancount <= 0 || !m_host.inTransaction()) fail(QStringLiteral("ROLLBACK TRANSACTION 请求没有对应的 BEGIN TRANSACTION。"));
            m_host.rollback();
            m_trancount = 0;
            m_ownTransaction = false;
            return Flow::Normal;
        }
        return Flow::Normal;
    }
};

} // namespace

// True when the text needs the step runner rather than being passed to the host as one statement;
// see needsRunner().
bool isTsqlScript(const QString &sql)
{
    ScriptParser p(sql);
    return p.needsRunner();
}

namespace {

// The table a data or schema statement writes to, as written; empty when it is not one.
QString writtenTable(const QString &statement)
{
    // Returns the target table's token text, "?" for a statement that writes something other than
    // a named table, and empty for a plain SELECT.
    const QList<Token> t = tokenize(statement, false);
    auto nameAt = [&](int i) { return i < t.size() && t[i].type != Tok::End ? t[i].text : QString(); };
    if (t.isEmpty()) return {};
    const Token &head = t.first();
    // "INSERT INTO t" and "INSERT t" both give "t"; DELETE treats FROM the same way.
    if (head.is("insert")) return nameAt(t.value(1).is("into") ? 2 : 1);
    if (head.is("update")) return nameAt(1);
    if (head.is("delete")) return nameAt(t.value(1).is("from") ? 2 : 1);
    // "TRUNCATE TABLE t" has the name as its third token.
    if (head.is("truncate")) return nameAt(2);
    if (head.is("create") || head.is("drop") || head.is("alter")) {
        if (!t.value(1).is("table")) return QStringLiteral("?");   // index, view ...: the file's schema
        int i = 2;
        // "DROP TABLE IF EXISTS #x" skips two words and gives "#x"; "CREATE TABLE IF NOT EXISTS t"
        // skips three words and gives "t".
        if (t.value(i).is("if")) i += t.value(i + 1).is("not") ? 3 : 2;
        return nameAt(i);
    }
    if (head.is("select") || head.is("with")) {
        // For SELECT or WITH, a top-level INTO names the table that is filled, and a top-level
        // UPDATE or DELETE after a CTE counts as an unnamed write.
        for (int i = 1, depth = 0; i < t.size(); ++i) {
            if (t[i].isOp("(")) ++depth;
            else if (t[i].isOp(")")) --depth;
            else if (depth == 0 && t[i].is("into")) return nameAt(i + 1);
            else if (depth == 0 && (t[i].is("update") || t[i].is("delete"))) return QStringLiteral("?"); // WITH ... UPDATE
        }
        return {};
    }
    return QStringLiteral("?");
}

// Searches the steps and all their nested bodies for a non-query Sql step whose target is not a
// '#' temporary table; an unnamed "?" target counts as a write.
bool writesFile(const QList<ScriptStep> &steps)
{
    for (const ScriptStep &s : steps) {
        if (s.kind == ScriptStep::Sql && !s.query) {
            const QString table = writtenTable(s.text);
            if (!table.isEmpty() && !table.startsWith(QLatin1Char('#'))) return true;
        }
        if (writesFile(s.body)) return true;
    }
    return false;
}

} // namespace

// Parses the whole text, marks whether any batch writes to a table, and returns the script as
// shared and read-only.
std::shared_ptr<const Script> parseScript(const QString &sql)
{
    ScriptParser p(sql);
    auto script = std::make_shared<Script>(p.parse());
    for (const QList<ScriptStep> &batch : script->batches)
        script->writesFile = script->writesFile || writesFile(batch);
    return script;
}

// All batches run on one Runner, so the first result is captured only once for the whole script,
// and the returned count comes from the last Sql step that ran.
int runScript(const Script &script, const QString &original, ScriptHost &host, const SqlParams &params, QueryResult *firstResult,
              const std::function<void(const QueryResult &)> &eachResult)
{
    Runner r(original, host, params, firstResult, eachResult);
    int affected = 0;
    for (const QList<ScriptStep> &batch : script.batches)
        affected = r.runBatch(batch);
    return affected;
}

} // namespace wage::sql
