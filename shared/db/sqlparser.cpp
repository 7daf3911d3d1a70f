/*
 * Parses one tokenised SQL statement into a Statement tree for the built-in database, reading both
 * Jet and T-SQL spellings, with msSql choosing where they differ. parseStatement builds a Parser
 * over the tokens and the original text. statement() picks a method by the first word. Expressions
 * descend by precedence from orExpr through andExpr, notExpr, predicate, concatenation, additive
 * and multiplicative to unary and primary, and each binary level nests to the left. Deeper guards
 * count nesting and tree depth against fixed bounds, and fail throws a DbError quoting the text
 * near the current token. UPDATE and DELETE that join other tables are rewritten so that the
 * written table stands alone and the join conditions move into WHERE.
 */
#include "db/sqlparser.h"

#include "db/connection.h"

#include <functional>

namespace wage::sql {

namespace {

// Words that end an expression or a name and are never aliases.
const char *const kReserved[] = {
    "select", "from", "where", "group", "order", "having", "union", "except", "intersect", "into",
    "on", "join", "inner", "left", "right", "full", "outer", "cross", "and", "or", "not", "as",
    "set", "values", "by", "when", "then", "else", "end", "case", "is", "in", "like", "between",
    "limit", "top", "with", "distinct", "all", "asc", "desc", "null", "exists", "over", "escape",
    "collate", "go", nullptr};

// Only Word tokens can be reserved, so a Tok::Name token that spells a keyword still counts as a
// name. The scan stops at the nullptr that ends kReserved.
bool reserved(const Token &t)
{
    if (t.type != Tok::Word)
        return false;
    for (const char *const *w = kReserved; *w; ++w)
        if (t.is(*w))
            return true;
    return false;
}

// Keeps the token list by reference and m_i as its read position. Every parsing method consumes
// tokens from that position and leaves it on the first token it did not use.
class Parser {
public:
    Parser(const QList<Token> &t, const QString &original, bool msSql) : m_t(t), m_sql(original), m_ms(msSql) {}

    Statement statement();

private:
    const QList<Token> &m_t;
    QString m_sql;
    bool m_ms;
    int m_i = 0;
    int m_depth = 0;     // levels of the tree being built
    int m_nesting = 0;   // of them brackets, calls, subqueries, signs and NOT

    // Every later pass walks the tree by recursion, so bounds here keep all of them off the end
    // of the stack. A bracket, call or subquery costs the parser itself a dozen frames, an
    // operator of a chain (`a or b or c` nests to the left) only a level of the tree: the two
    // have their own bounds.
    class Deeper {
    public:
        // `nested`: the construct is a nesting level (bracket, call...); else a chain whose
        // operators count each with more().
        explicit Deeper(Parser &p, bool nested = true) : m_p(p)
        {
            // A nested construct counts once against kMaxSqlNesting and once, through more(),
            // against kMaxSqlDepth. A chain guard adds nothing here and grows only through more(),
            // once per operator, so `a or b or c` raises the depth by two while it is parsed.
            if (nested) {
                if (m_p.m_nesting >= kMaxSqlNesting)
                    m_p.fail(QStringLiteral("嵌套过深（括号、函数或子查询超过 %1 层）").arg(kMaxSqlNesting));
                ++m_p.m_nesting;
                m_nested = true;
                more();
            }
        }
        // Removes exactly what this guard added, on every way out of the scope including a throw
        // from fail, so the counts of finished siblings never pile up.
        ~Deeper()
        {
            m_p.m_depth -= m_n;
            if (m_nested)
                --m_p.m_nesting;
        }
        void more()
        {
            if (m_p.m_depth >= kMaxSqlDepth)
                m_p.fail(QStringLiteral("表达式嵌套过深（嵌套与连续的运算合计超过 %1 层）").arg(kMaxSqlDepth));
            ++m_p.m_depth;
            ++m_n;
        }
        Deeper(const Deeper &) = delete;
        Deeper &operator=(const Deeper &) = delete;

    private:
        Parser &m_p;
        int m_n = 0;
        bool m_nested = false;
    };

    // Lookahead is clamped to the last token, so peeking past the end keeps returning that token
    // instead of leaving the list.
    const Token &peek(int k = 0) const { return m_t[qMin(m_i + k, int(m_t.size()) - 1)]; }
    // Never moves past an End token; for this reason every loop that skips tokens tests atEnd.
    const Token &next() { const Token &t = peek(); if (t.type != Tok::End) ++m_i; return t; }
    bool atEnd() const { return peek().type == Tok::End; }
    bool accept(const char *word) { if (peek().is(word)) { ++m_i; return true; } return false; }
    bool acceptOp(const char *op) { if (peek().isOp(op)) { ++m_i; return true; } return false; }
    // Quotes up to 20 characters of the original text from the token's position: for "select from
    // t", which fails at from, the message quotes “from t”.
    [[noreturn]] void fail(const QString &what) const
    {
        const Token &t = peek();
        const QString near = t.type == Tok::End ? QStringLiteral("语句末尾") : QStringLiteral("“%1”").arg(m_sql.mid(t.pos, 20));
        throw DbError(QStringLiteral("SQL 语法错误：%1（在%2附近）").arg(what, near), m_sql);
    }
    void expect(const char *word) { if (!accept(word)) fail(QStringLiteral("缺少 %1").arg(QString::fromLatin1(word).toUpper())); }
    void expectOp(const char *op) { if (!acceptOp(op)) fail(QStringLiteral("缺少“%1”").arg(QLatin1String(op))); }

    bool isName(const Token &t) const { return t.type == Tok::Name || (t.type == Tok::Word && !reserved(t)); }
    // Unlike isName, this takes any Word, reserved or not, so keywords can serve as names wherever
    // name() is called. fail never returns, so no value is needed after it.
    QString name()
    {
        const Token &t = peek();
        if (t.type == Tok::Name || t.type == Tok::Word) { ++m_i; return t.text; }
        fail(QStringLiteral("缺少名称"));
    }
    // a.b.c: the parts of a dotted name
    QStringList dottedName()
    {
        QStringList parts{name()};
        while (peek().isOp(".") && (peek(1).type == Tok::Name || peek(1).type == Tok::Word)) {
            ++m_i;
            parts.append(name());
        }
        return parts;
    }
    QString tableName()
    {
        // For dbo.emp or srv.db.dbo.emp the result is emp.
        const QStringList parts = dottedName();
        return parts.last(); // server.database.owner prefixes have no meaning in one file
    }
    QString typeText();

    QueryP query();
    SelectCore core();
    QList<FromItem> fromList();
    TableRef tableRef();
    QString optionalAlias();
    QList<OrderItem> orderList();

    // Every full expression, including each function argument and each bracketed one, counts as
    // one nesting level.
    NodeP expr() { Deeper d(*this); return orExpr(); }
    NodeP orExpr();
    NodeP andExpr();
    NodeP notExpr();
    NodeP predicate();
    NodeP additive();
    NodeP concatenation();
    NodeP multiplicative();
    NodeP unary();
    NodeP primary();
    NodeP functionCall(const QString &fname);

    Statement selectStatement();
    Statement insertStatement();
    Statement updateStatement();
    Statement deleteStatement();
    Statement createStatement();
    Statement alterStatement();
    Statement dropStatement();
    ColumnDef columnDef();
};

NodeP make(NK kind)
{
    auto n = std::make_shared<Node>();
    n->kind = kind;
    return n;
}

// Callers pass the running left side as a, which is what makes each chain nest to the left.
NodeP binary(const QString &op, NodeP a, NodeP b)
{
    NodeP n = make(NK::Binary);
    n->text = op;
    n->kids = {std::move(a), std::move(b)};
    return n;
}

// Inside the brackets only Number and Word tokens are kept and commas drop out, so decimal(18, 2)
// becomes decimal(18,2) and varchar(max) stays as it is. The words precision and varying are
// joined on with a space, as in double precision.
QString Parser::typeText()
{
    // int, nvarchar(20), decimal(18, 2), [int], double precision, varchar(max)
    QString t = name();
    while (peek().type == Tok::Word && (peek().is("precision") || peek().is("varying")))
        t += QLatin1Char(' ') + next().text;
    if (peek().isOp("(")) {
        next();
        QStringList args;
        while (!peek().isOp(")")) {
            // next() does not move past End, so without this check an unclosed bracket would keep
            // the loop spinning.
            if (atEnd()) fail(QStringLiteral("类型缺少“)”"));
            const Token &a = next();
            if (a.type == Tok::Number || a.type == Tok::Word)
                args.append(a.text);
        }
        next();
        t += QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return t;
}

// After AS, a string, a Name or any Word (even a reserved one) is taken. Without AS, only a Name
// or a non-reserved Word is taken, and in T-SQL mode also a bare string, as in select x 'total'.
// Otherwise the alias is empty and nothing is consumed.
QString Parser::optionalAlias()
{
    if (accept("as")) {
        const Token &t = peek();
        if (t.type == Tok::String || t.type == Tok::Name || t.type == Tok::Word) { ++m_i; return t.text; }
        fail(QStringLiteral("AS 后缺少别名"));
    }
    if (isName(peek()) || peek().type == Tok::Name)
        return next().text;
    if (m_ms && peek().type == Tok::String)
        return next().text;
    return QString();
}

// Each item's direction stays empty when neither ASC nor DESC follows.
QList<OrderItem> Parser::orderList()
{
    QList<OrderItem> out;
    do {
        OrderItem o;
        o.expr = expr();
        if (accept("asc")) o.direction = QStringLiteral("ASC");
        else if (accept("desc")) o.direction = QStringLiteral("DESC");
        out.append(o);
    } while (acceptOp(","));
    return out;
}

// Reads an optional WITH list, accepting and dropping RECURSIVE. Then come select cores joined by
// UNION, EXCEPT or INTERSECT, each with optional ALL, so setOps always holds one entry fewer than
// cores. A final ORDER BY belongs to the whole query.
QueryP Parser::query()
{
    Deeper d(*this);
    auto q = std::make_shared<Query>();
    if (accept("with")) {
        accept("recursive");
        do {
            Cte c;
            c.name = name();
            if (acceptOp("(")) {
                do c.columns.append(name()); while (acceptOp(","));
                expectOp(")");
            }
            expect("as");
            expectOp("(");
            c.query = query();
            expectOp(")");
            q->ctes.append(c);
        } while (acceptOp(","));
    }
    for (;;) {
        // A bracketed plain core is merged as it is. One that carries its own ORDER BY, WITH or
        // set operators is wrapped as select * from that subquery, so in (select a from t order by
        // a) union select b from u the first core becomes a select * over the bracketed query.
        if (peek().isOp("(") && peek(1).is("select")) {
            // (select ...) union (select ...): a parenthesised core
            next();
            QueryP inner = query();
            expectOp(")");
            if (inner->cores.size() == 1 && inner->orderBy.isEmpty() && inner->ctes.isEmpty()) {
                q->cores.append(inner->cores.first());
            } else {
                SelectCore wrap;
                SelectItem all;
                all.expr = make(NK::Star);
                wrap.items.append(all);
                FromItem f;
                f.ref.subquery = inner;
                wrap.from.append(f);
                q->cores.append(wrap);
            }
        } else {
            q->cores.append(core());
        }
        if (peek().is("union") || peek().is("except") || peek().is("intersect")) {
            QString op = next().text.toUpper();
            if (accept("all")) op += QStringLiteral(" ALL");
            q->setOps.append(op);
            continue;
        }
        break;
    }
    if (accept("order")) {
        expect("by");
        q->orderBy = orderList();
    }
    return q;
}

// DISTINCTROW is recognised only outside T-SQL mode, and a bare ALL is accepted and dropped. TOP
// takes a bracketed expression or a bare number or parameter, then optional PERCENT and WITH TIES.
SelectCore Parser::core()
{
    SelectCore c;
    expect("select");
    if (accept("distinct")) c.distinct = true;
    else if (!m_ms && accept("distinctrow")) c.distinctRow = true;
    else accept("all");
    if (accept("top")) {
        if (acceptOp("(")) { c.top = expr(); expectOp(")"); }
        else {
            NodeP n = make(NK::Literal);
            if (peek().type != Tok::Number && peek().type != Tok::Param) fail(QStringLiteral("TOP 后缺少数量"));
            if (peek().type == Tok::Param) { n = make(NK::Param); n->text = next().text; }
            else n->token = next();
            c.top = n;
        }
        if (accept("percent")) c.topPercent = true;
        if (accept("with")) { expect("ties"); c.topTies = true; }
    }
    do {
        // Only in T-SQL mode does name = expression make an alias, as in select total = a + b. In
        // Jet mode the same text parses as a comparison whose result is selected.
        SelectItem it;
        // T-SQL: alias = expression
        if (m_ms && (peek().type == Tok::Word || peek().type == Tok::Name || peek().type == Tok::String)
            && !reserved(peek()) && peek(1).isOp("=")) {
            it.alias = next().text;
            next();
            it.expr = expr();
        } else {
            it.expr = expr();
            it.alias = optionalAlias();
        }
        c.items.append(it);
    } while (acceptOp(","));
    // SELECT ... INTO keeps only the last part of the target name.
    if (accept("into"))
        c.into = tableName();
    if (accept("from"))
        c.from = fromList();
    if (accept("where"))
        c.where = expr();
    if (accept("group")) {
        expect("by");
        do c.groupBy.append(expr()); while (acceptOp(","));
    }
    if (accept("having"))
        c.having = expr();
    return c;
}

// A bracket followed by SELECT, WITH or another bracketed SELECT is a derived table. Any other
// bracket holds a join list, which is returned at once with no alias or hints.
TableRef Parser::tableRef()
{
    Deeper d(*this);
    TableRef r;
    if (peek().isOp("(")) {
        next();
        if (peek().is("select") || peek().is("with") || (peek().isOp("(") && peek(1).is("select"))) {
            r.subquery = query();
            expectOp(")");
        } else {
            r.nested = fromList();
            expectOp(")");
            return r;
        }
    } else {
        r.name = tableName();
    }
    r.alias = optionalAlias();
    // Table hints are skipped token by token up to their closing bracket and are kept nowhere.
    if (peek().is("with") && peek(1).isOp("(")) { // table hints: WITH (NOLOCK)
        next(); next();
        while (!atEnd() && !peek().isOp(")")) next();
        expectOp(")");
    }
    return r;
}

// Comma-separated items get an empty join text, and INNER JOIN is stored as plain JOIN. OUTER
// after LEFT, RIGHT or FULL is dropped. ON is optional, so a CROSS JOIN leaves on null.
QList<FromItem> Parser::fromList()
{
    QList<FromItem> items;
    FromItem first;
    first.ref = tableRef();
    items.append(first);
    for (;;) {
        FromItem f;
        if (acceptOp(",")) {
            f.ref = tableRef();
            items.append(f);
            continue;
        }
        QString join;
        if (accept("inner")) join = QStringLiteral("JOIN");
        else if (accept("left")) { accept("outer"); join = QStringLiteral("LEFT JOIN"); }
        else if (accept("right")) { accept("outer"); join = QStringLiteral("RIGHT JOIN"); }
        else if (accept("full")) { accept("outer"); join = QStringLiteral("FULL JOIN"); }
        else if (accept("cross")) join = QStringLiteral("CROSS JOIN");
        else if (peek().is("join")) join = QStringLiteral("JOIN");
        else break;
        expect("join");
        f.join = join;
        f.ref = tableRef();
        if (accept("on"))
            f.on = expr();
        items.append(f);
    }
    return items;
}

// a or b or c becomes OR(OR(a, b), c). andExpr binds tighter, so a or b and c becomes OR(a, AND(b,
// c)).
NodeP Parser::orExpr()
{
    NodeP l = andExpr();
    Deeper d(*this, false);
    while (accept("or")) {
        d.more();
        l = binary(QStringLiteral("OR"), l, andExpr());
    }
    return l;
}

NodeP Parser::andExpr()
{
    NodeP l = notExpr();
    Deeper d(*this, false);
    while (accept("and")) {
        d.more();
        l = binary(QStringLiteral("AND"), l, notExpr());
    }
    return l;
}

// Each NOT counts as a nesting level and recurses, so NOT NOT x gives two Unary nodes; the
// innermost operand is a whole predicate.
NodeP Parser::notExpr()
{
    if (accept("not")) {
        Deeper d(*this);
        NodeP n = make(NK::Unary);
        n->text = QStringLiteral("NOT");
        n->kids = {notExpr()};
        return n;
    }
    return predicate();
}

// Comparisons chain to the left at one level, and their negative spellings are normalised: !=
// becomes <>, !< becomes >= and !> becomes <=. NOT is taken here only directly before BETWEEN, IN
// or LIKE, where it sets that node's flag.
NodeP Parser::predicate()
{
    NodeP l = concatenation();
    Deeper d(*this, false);
    for (;;) {
        const Token &t = peek();
        if (t.type == Tok::Op && (t.text == QLatin1String("=") || t.text == QLatin1String("<>") || t.text == QLatin1String("!=")
                                  || t.text == QLatin1String("<") || t.text == QLatin1String(">") || t.text == QLatin1String("<=")
                                  || t.text == QLatin1String(">=") || t.text == QLatin1String("!<") || t.text == QLatin1String("!>"))) {
            QString op = next().text;
            if (op == QLatin1String("!=")) op = QStringLiteral("<>");
            if (op == QLatin1String("!<")) op = QStringLiteral(">=");
            if (op == QLatin1String("!>")) op = QStringLiteral("<=");
            d.more();
            l = binary(op, l, concatenation());
            continue;
        }
        bool negate = false;
        if (t.is("not") && (peek(1).is("between") || peek(1).is("in") || peek(1).is("like"))) {
            next();
            negate = true;
        }
        // flag marks IS NOT NULL; the node's single kid is the tested expression.
        if (accept("is")) {
            d.more();
            NodeP n = make(NK::IsNull);
            n->flag = accept("not");
            expect("null");
            n->kids = {l};
            l = n;
            continue;
        }
        if (accept("between")) {
            d.more();
            NodeP n = make(NK::Between);
            n->flag = negate;
            // The bounds are read at the concatenation level, so the AND between them is not taken
            // as a logical AND. x between 1 and 5 and y = 2 gives Between(x, 1, 5), joined by AND
            // with y = 2.
            NodeP lo = concatenation();
            expect("and");
            n->kids = {l, lo, concatenation()};
            l = n;
            continue;
        }
        if (accept("in")) {
            d.more();
            NodeP n = make(NK::In);
            n->flag = negate;
            n->kids = {l};
            // kids[0] is the tested expression. A SELECT or WITH inside the brackets fills query
            // instead of adding more kids.
            expectOp("(");
            if (peek().is("select") || peek().is("with")) {
                n->query = query();
            } else {
                do n->kids.append(expr()); while (acceptOp(","));
            }
            expectOp(")");
            l = n;
            continue;
        }
        if (accept("like")) {
            d.more();
            NodeP n = make(NK::Like);
            n->flag = negate;
            n->kids = {l, concatenation()};
            // An ESCAPE expression becomes a third kid.
            if (accept("escape"))
                n->kids.append(concatenation());
            l = n;
            continue;
        }
        if (negate)
            fail(QStringLiteral("NOT 用法错误"));
        return l;
    }
}

// Jet's `&` joins texts after `+` and `-` have done their work ('a' & 1+2 is "a3"); in T-SQL
// `&` is the bitwise and of the additive level.
NodeP Parser::concatenation()
{
    NodeP l = additive();
    Deeper d(*this, false);
    // In T-SQL mode this loop never runs, which leaves & to additive as a bitwise operator at the
    // same level as + and -.
    while (!m_ms && peek().isOp("&")) {
        d.more();
        next();
        l = binary(QStringLiteral("&"), l, additive());
    }
    return l;
}

NodeP Parser::additive()
{
    NodeP l = multiplicative();
    Deeper d(*this, false);
    for (;;) {
        const Token &t = peek();
        // All these operators share one level and nest to the left: a - b + c gives (a - b) + c.
        if (t.isOp("+") || t.isOp("-") || t.isOp("||") || (m_ms && t.isOp("&")) || t.isOp("|") || t.isOp("^")) {
            d.more();
            const QString op = next().text;
            l = binary(op, l, multiplicative());
        } else {
            return l;
        }
    }
}

NodeP Parser::multiplicative()
{
    NodeP l = unary();
    Deeper d(*this, false);
    for (;;) {
        const Token &t = peek();
        if (t.isOp("*") || t.isOp("/") || t.isOp("%") || t.isOp("\\") || t.is("mod")) {
            d.more();
            QString op = next().text;
            // The word MOD is stored as %, so later passes see one spelling; a backslash keeps its
            // own text.
            if (op.compare(QLatin1String("mod"), Qt::CaseInsensitive) == 0) op = QStringLiteral("%");
            l = binary(op, l, unary());
        } else {
            return l;
        }
    }
}

NodeP Parser::unary()
{
    // Each sign or ~ counts as a nesting level and applies to another unary, so - - x gives two
    // nodes.
    if (peek().isOp("-") || peek().isOp("+") || peek().isOp("~")) {
        Deeper d(*this);
        NodeP n = make(NK::Unary);
        n->text = next().text;
        n->kids = {unary()};
        return n;
    }
    NodeP p = primary();
    // Any number of COLLATE clauses are read, and each is dropped together with its name.
    while (accept("collate"))
        name(); // the engine's own text collation applies
    return p;
}

// CAST(expr AS type) becomes a Cast node. In T-SQL mode only, CONVERT(type, expr[, style]) becomes
// a Convert node; in Jet mode CONVERT is an ordinary function. Other calls keep their arguments as
// kids, set star for count(*) and flag for DISTINCT, and may end with an OVER clause holding
// PARTITION BY and ORDER BY lists.
NodeP Parser::functionCall(const QString &fname)
{
    NodeP n = make(NK::Func);
    n->text = fname;
    expectOp("(");
    const QString lower = fname.toLower();
    if (lower == QLatin1String("cast")) {
        n->kind = NK::Cast;
        n->kids = {expr()};
        expect("as");
        n->typeName = typeText();
        expectOp(")");
        return n;
    }
    if (lower == QLatin1String("convert") && m_ms) {
        n->kind = NK::Convert;
        n->typeName = typeText();
        expectOp(",");
        n->kids = {expr()};
        if (acceptOp(","))
            n->kids.append(expr());
        expectOp(")");
        return n;
    }
    const bool datePartFirst = lower == QLatin1String("dateadd") || lower == QLatin1String("datediff")
                               || lower == QLatin1String("datepart") || lower == QLatin1String("datename")
                               || lower == QLatin1String("datetrunc");
    if (acceptOp(")")) {
    } else if (peek().isOp("*") && peek(1).isOp(")")) {
        next(); next();
        n->star = true;
    } else {
        if (accept("distinct")) n->flag = true;
        else accept("all");
        bool firstArg = true;
        do {
            // Only the first argument of these date functions becomes a DatePart node, and only
            // when it is a lone Word followed by a comma. dateadd(day, 1, d) gives the kids
            // DatePart day, 1 and d; a Name token in that place is parsed as an expression.
            if (firstArg && datePartFirst && peek().type == Tok::Word && (peek(1).isOp(","))) {
                NodeP p = make(NK::DatePart);
                p->text = next().text;
                n->kids.append(p);
            } else {
                n->kids.append(expr());
            }
            firstArg = false;
        } while (acceptOp(","));
        expectOp(")");
    }
    if (accept("over")) {
        n->hasOver = true;
        expectOp("(");
        if (accept("partition")) {
            expect("by");
            do n->partition.append(expr()); while (acceptOp(","));
        }
        if (accept("order")) {
            expect("by");
            n->overOrder = orderList();
        }
        expectOp(")");
    }
    return n;
}

NodeP Parser::primary()
{
    const Token &t = peek();
    switch (t.type) {
    case Tok::String:
    case Tok::Number:
    case Tok::Date: {
        NodeP n = make(NK::Literal);
        n->token = next();
        return n;
    }
    case Tok::Param: {
        NodeP n = make(NK::Param);
        n->text = next().text;
        return n;
    }
    case Tok::Variable: {
        NodeP n = make(NK::Variable);
        n->text = next().text;
        return n;
    }
    case Tok::Op:
        // A bracket holds either a subquery or a List node: (a, b) gives a List of two kids and
        // (a) a List of one, so a lone bracketed expression still arrives wrapped.
        if (t.isOp("(")) {
            next();
            if (peek().is("select") || peek().is("with")) {
                NodeP n = make(NK::Subquery);
                n->query = query();
                expectOp(")");
                return n;
            }
            NodeP first = expr();
            if (acceptOp(",")) {
                NodeP list = make(NK::List);
                list->kids.append(first);
                do list->kids.append(expr()); while (acceptOp(","));
                expectOp(")");
                return list;
            }
            expectOp(")");
            NodeP n = make(NK::List);
            n->kids = {first};
            return n;
        }
        if (t.isOp("*")) {
            next();
            return make(NK::Star);
        }
        fail(QStringLiteral("无法识别的符号"));
    case Tok::Word:
        // NULL, TRUE and FALSE arrive as Word tokens and become literals that keep their token.
        if (t.is("null") || t.is("true") || t.is("false")) {
            NodeP n = make(NK::Literal);
            n->token = next();
            return n;
        }
        if (t.is("exists")) {
            next();
            expectOp("(");
            NodeP n = make(NK::Exists);
            n->query = query();
            expectOp(")");
            return n;
        }
        // Kids are laid out as the optional operand, then the WHEN and THEN pairs, then the
        // optional ELSE; caseHasOperand and caseHasElse tell where they are. case x when 1 then
        // 'a' else 'b' end gives the kids x, 1, 'a', 'b' with both flags set.
        if (t.is("case")) {
            next();
            NodeP n = make(NK::Case);
            if (!peek().is("when")) {
                n->caseHasOperand = true;
                n->kids.append(expr());
            }
            while (accept("when")) {
                n->kids.append(expr());
                expect("then");
                n->kids.append(expr());
            }
            if (accept("else")) {
                n->caseHasElse = true;
                n->kids.append(expr());
            }
            expect("end");
            return n;
        }
        // LEFT and RIGHT are let through despite being reserved, so that left(s, 3) and right(s,
        // 3) parse as function calls.
        if (reserved(t) && !(t.is("left") || t.is("right")))
            fail(QStringLiteral("此处不应出现关键字"));
        [[fallthrough]];
    case Tok::Name: {
        // Only a bare Word followed by a bracket is a function call; a Name token is always read
        // as a column or a qualified star.
        const bool bare = t.type == Tok::Word;
        if (bare && peek(1).isOp("(")) {
            const QString fname = next().text;
            return functionCall(fname);
        }
        QStringList parts{next().text};
        while (peek().isOp(".")) {
            next();
            if (peek().isOp("*")) {
                next();
                NodeP s = make(NK::Star);
                s->parts = parts;
                return s;
            }
            parts.append(name());
        }
        // Only the last two parts are kept, so db.dbo.t.col becomes t.col.
        if (parts.size() > 2)
            parts = parts.mid(parts.size() - 2);
        NodeP n = make(NK::Column);
        n->parts = parts;
        return n;
    }
    case Tok::End:
        fail(QStringLiteral("语句不完整"));
    }
    fail(QStringLiteral("无法识别"));
}

Statement Parser::selectStatement()
{
    Statement s;
    s.kind = Statement::Select;
    s.query = query();
    return s;
}

// INTO is optional, and a bracket starts a column list only when SELECT does not follow it. VALUES
// may carry several rows, and a SELECT may be bracketed. DEFAULT VALUES leaves both values and
// query empty.
Statement Parser::insertStatement()
{
    Statement s;
    s.kind = Statement::Insert;
    expect("insert");
    accept("into");
    s.table = tableName();
    if (peek().isOp("(") && !peek(1).is("select")) {
        next();
        do s.columns.append(name()); while (acceptOp(","));
        expectOp(")");
    }
    if (accept("values")) {
        do {
            expectOp("(");
            QList<NodeP> row;
            do row.append(expr()); while (acceptOp(","));
            expectOp(")");
            s.values.append(row);
        } while (acceptOp(","));
    } else if (peek().is("select") || peek().is("with") || peek().isOp("(")) {
        if (acceptOp("(")) { s.query = query(); expectOp(")"); }
        else s.query = query();
    } else if (accept("default")) {
        expect("values");
    } else {
        fail(QStringLiteral("INSERT 缺少 VALUES 或 SELECT"));
    }
    return s;
}

Statement Parser::updateStatement()
{
    Statement s;
    s.kind = Statement::Update;
    expect("update");
    // UPDATE TOP is refused before the target list is read.
    if (accept("top"))
        fail(QStringLiteral("不支持 UPDATE TOP"));
    // Access writes every table after update (comma or join); T-SQL writes one
    QList<FromItem> targets = fromList();
    expect("set");
    do {
        Assignment a;
        // Targets keep all their parts, so in a.pay the qualifier remains available to pick the
        // written table below.
        a.target = dottedName();
        expectOp("=");
        a.value = expr();
        s.sets.append(a);
    } while (acceptOp(","));
    if (accept("from"))
        s.from = fromList();
    if (accept("where"))
        s.where = expr();
    // The table that is written: the one the first assignment names, else the first.
    const QString qualifier = s.sets.first().target.size() > 1 ? s.sets.first().target.at(s.sets.first().target.size() - 2) : QString();
    QList<FromItem> flat;
    // Bracketed join lists are opened up. The first item inside inherits the bracket's join kind,
    // and the bracket's ON is joined with AND to that item's own ON.
    std::function<void(const QList<FromItem> &)> flatten = [&](const QList<FromItem> &items) {
        for (const FromItem &f : items) {
            if (!f.ref.nested.isEmpty()) {
                QList<FromItem> inner = f.ref.nested;
                inner.first().join = f.join;
                if (f.on) inner.first().on = inner.first().on ? binary(QStringLiteral("AND"), inner.first().on, f.on) : f.on;
                flatten(inner);
            } else {
                flat.append(f);
            }
        }
    };
    flatten(targets);
    int which = 0;
    // Tables match by name or by alias, ignoring case; when several match, the last one wins.
    for (int i = 0; i < flat.size() && !qualifier.isEmpty(); ++i)
        if (flat[i].ref.name.compare(qualifier, Qt::CaseInsensitive) == 0 || flat[i].ref.alias.compare(qualifier, Qt::CaseInsensitive) == 0)
            which = i;
    // A derived table cannot be the one written.
    if (flat[which].ref.subquery)
        fail(QStringLiteral("不能更新子查询"));
    s.table = flat[which].ref.name;
    s.alias = flat[which].ref.alias;
    NodeP joinConditions;
    QList<FromItem> others;
    // Every ON, including the written table's, is gathered with AND. The other tables lose their
    // join kind and ON, and go before any FROM that follows SET. So update a inner join b on a.id
    // = b.id set a.x = b.y where b.z = 1 writes a, with FROM b and WHERE (a.id = b.id) AND (b.z =
    // 1).
    for (int i = 0; i < flat.size(); ++i) {
        if (flat[i].on)
            joinConditions = joinConditions ? binary(QStringLiteral("AND"), joinConditions, flat[i].on) : flat[i].on;
        if (i == which)
            continue;
        FromItem f = flat[i];
        f.join.clear();
        f.on.reset();
        others.append(f);
    }
    s.from = others + s.from;
    // T-SQL may repeat the target in FROM (by name or by the alias the update names): that is
    // the written table itself, not a second copy of it.
    for (int i = 0; i < s.from.size() && s.alias.isEmpty(); ++i) {
        // This search runs only while the written table has no alias, which is the T-SQL shape.
        // update e set pay = 1 from emp e join d on ... finds emp e by its alias and writes emp
        // under the alias e.
        const FromItem &f = s.from[i];
        if (f.ref.subquery || !f.ref.nested.isEmpty())
            continue;
        const bool byName = f.ref.name.compare(s.table, Qt::CaseInsensitive) == 0;
        const bool byAlias = !f.ref.alias.isEmpty() && f.ref.alias.compare(s.table, Qt::CaseInsensitive) == 0;
        if (!byName && !byAlias)
            continue;
        s.table = f.ref.name;
        s.alias = f.ref.alias;
        QList<FromItem> rest;
        // Unlike flatten, this opens nested lists completely and gathers every ON inside them,
        // leaving only plain items with no join and no ON.
        std::function<void(const QList<FromItem> &)> flattenAll = [&](const QList<FromItem> &items) {
            for (const FromItem &g : items) {
                if (!g.ref.nested.isEmpty()) {
                    flattenAll(g.ref.nested);
                    if (g.on) joinConditions = joinConditions ? binary(QStringLiteral("AND"), joinConditions, g.on) : g.on;
                    continue;
                }
                if (g.on) joinConditions = joinConditions ? binary(QStringLiteral("AND"), joinConditions, g.on) : g.on;
                FromItem h = g;
                h.join.clear();
                h.on.reset();
                rest.append(h);
            }
        };
        QList<FromItem> before = s.from;
        before.removeAt(i);
        flattenAll(before);
        // The matched item's own ON is kept as well.
        if (f.on) joinConditions = joinConditions ? binary(QStringLiteral("AND"), joinConditions, f.on) : f.on;
        s.from = rest;
        break;
    }
    // The join conditions go before the written WHERE, joined to it with AND.
    if (joinConditions)
        s.where = s.where ? binary(QStringLiteral("AND"), joinConditions, s.where) : joinConditions;
    return s;
}

Statement Parser::deleteStatement()
{
    Statement s;
    s.kind = Statement::Delete;
    expect("delete");
    // delete * from t / delete t.* from t (Jet), delete from t, delete t where (T-SQL)
    if (peek().isOp("*")) next();
    else if ((peek().type == Tok::Word || peek().type == Tok::Name) && peek(1).isOp(".") && peek(2).isOp("*")) {
        next(); next(); next();
    }
    // FROM is optional, so delete t where ... and delete from t where ... name the same table; the
    // star forms above are consumed and ignored.
    accept("from");
    s.table = tableName();
    // A second FROM marks the join form, in which the name read above may be an alias; otherwise
    // an alias may follow the table.
    if (accept("from"))
        s.from = fromList();   // DELETE alias FROM t alias JOIN ...
    else
        s.alias = optionalAlias();
    if (accept("where"))
        s.where = expr();
    if (!s.from.isEmpty()) {
        // delete x from t x join ...: keep the rows of the target that the join finds
        int target = -1;
        // The target is the FROM item whose alias or name equals that name, the last one when
        // several do; when none does, FROM stays as written.
        for (int i = 0; i < s.from.size(); ++i)
            if (s.from[i].ref.alias.compare(s.table, Qt::CaseInsensitive) == 0 || s.from[i].ref.name.compare(s.table, Qt::CaseInsensitive) == 0)
                target = i;
        // Every ON is gathered with AND and placed before the user's WHERE, and the other items
        // lose their joins. delete x from emp x join dept d on x.d = d.id where d.closed = 1
        // deletes from emp as x, with FROM dept d and WHERE (x.d = d.id) AND (d.closed = 1).
        if (target >= 0) {
            s.alias = s.from[target].ref.alias;
            s.table = s.from[target].ref.name;
            NodeP on;
            for (int i = 0; i < s.from.size(); ++i)
                if (s.from[i].on) on = on ? binary(QStringLiteral("AND"), on, s.from[i].on) : s.from[i].on;
            s.from.removeAt(target);
            for (FromItem &f : s.from) { f.join.clear(); f.on.reset(); }
            if (on) s.where = s.where ? binary(QStringLiteral("AND"), on, s.where) : on;
        }
    }
    return s;
}

ColumnDef Parser::columnDef()
{
    ColumnDef c;
    c.name = name();
    // The type is optional: a following NOT, NULL, PRIMARY, DEFAULT or IDENTITY starts the
    // constraints instead.
    if (peek().type == Tok::Word || peek().type == Tok::Name) {
        if (!(peek().is("not") || peek().is("null") || peek().is("primary") || peek().is("default") || peek().is("identity")))
            c.type = typeText();
    }
    // Constraints may come in any order. NULL, UNIQUE, CONSTRAINT names, COLLATE names and
    // IDENTITY's bracketed seed are read and dropped. DEFAULT takes a unary expression, so default
    // 0 not null stops before NOT.
    for (;;) {
        if (accept("identity")) {
            c.identity = true;
            if (acceptOp("(")) { while (!atEnd() && !peek().isOp(")")) next(); expectOp(")"); }
        } else if (accept("not")) {
            expect("null");
            c.notNull = true;
        } else if (accept("null")) {
        } else if (accept("primary")) {
            expect("key");
            c.primaryKey = true;
            accept("clustered"); accept("nonclustered");
        } else if (accept("unique")) {
            accept("clustered"); accept("nonclustered");
        } else if (accept("default")) {
            c.defaultValue = unary();
        } else if (accept("constraint")) {
            name();
        } else if (accept("collate")) {
            name();
        } else {
            break;
        }
    }
    // A counter or autoincrement type implies identity even without the IDENTITY word.
    if (c.type.compare(QLatin1String("counter"), Qt::CaseInsensitive) == 0
        || c.type.compare(QLatin1String("autoincrement"), Qt::CaseInsensitive) == 0)
        c.identity = true;
    return c;
}

Statement Parser::createStatement()
{
    Statement s;
    expect("create");
    if (accept("table")) {
        s.kind = Statement::CreateTable;
        s.table = tableName();
        expectOp("(");
        do {
            // Only PRIMARY KEY and UNIQUE table constraints are kept, as text such as PRIMARY KEY
            // ("id","no"); any constraint name before them is read and dropped.
            if (peek().is("constraint") || peek().is("primary") || peek().is("unique") || peek().is("foreign")) {
                // table constraint: keep primary key and unique column lists
                if (accept("constraint")) name();
                QString kind;
                // Any other table constraint is skipped token by token, a whole bracketed group at
                // a time, until a comma or a closing bracket that is the last token. continue in a
                // do-while jumps to the loop's condition, which takes that comma.
                if (accept("primary")) { expect("key"); kind = QStringLiteral("PRIMARY KEY"); }
                else if (accept("unique")) kind = QStringLiteral("UNIQUE");
                else { while (!atEnd() && !peek().isOp(",") && !(peek().isOp(")") && peek(1).type == Tok::End)) { if (peek().isOp("(")) { int depth = 0; do { if (peek().isOp("(")) ++depth; if (peek().isOp(")")) --depth; next(); } while (depth > 0 && !atEnd()); } else next(); } continue; }
                accept("clustered"); accept("nonclustered");
                expectOp("(");
                QStringList cols;
                // Column names are wrapped in double quotes, and any ASC or DESC after them is
                // dropped.
                do { cols.append(QLatin1Char('"') + name() + QLatin1Char('"')); accept("asc"); accept("desc"); } while (acceptOp(","));
                expectOp(")");
                if (accept("with") && acceptOp("(")) { while (!atEnd() && !peek().isOp(")")) next(); expectOp(")"); }
                if (accept("on")) name();
                s.constraints.append(kind + QStringLiteral(" (") + cols.join(QLatin1Char(',')) + QLatin1Char(')'));
                continue;
            }
            s.defs.append(columnDef());
        } while (acceptOp(","));
        expectOp(")");
        if (accept("on")) name(); // ON [PRIMARY]
        if (accept("textimage_on")) name();
        return s;
    }
    // For CREATE [UNIQUE] [CLUSTERED|NONCLUSTERED] INDEX, expressions and directions are appended
    // in pairs, so both lists stay the same length. DESC gives " DESC"; ASC or nothing gives an
    // empty string, the comma expression consuming ASC first.
    if (accept("unique")) s.unique = true;
    accept("clustered"); accept("nonclustered");
    if (accept("index")) {
        s.kind = Statement::CreateIndex;
        s.indexName = name();
        expect("on");
        s.table = tableName();
        expectOp("(");
        do {
            s.indexExprs.append(expr());
            s.indexDirs.append(accept("desc") ? QStringLiteral(" DESC") : (accept("asc"), QString()));
        } while (acceptOp(","));
        expectOp(")");
        if (accept("with") && acceptOp("(")) { while (!atEnd() && !peek().isOp(")")) next(); expectOp(")"); }
        if (accept("on")) name();
        return s;
    }
    fail(QStringLiteral("内置数据库只支持 CREATE TABLE 与 CREATE INDEX"));
}

// ADD and DROP take comma lists, and COLUMN may appear after the verb and again before each item.
Statement Parser::alterStatement()
{
    Statement s;
    expect("alter");
    expect("table");
    s.table = tableName();
    if (accept("add")) {
        s.kind = Statement::AlterAdd;
        accept("column");
        do {
            accept("column");
            s.defs.append(columnDef());
        } while (acceptOp(","));
        return s;
    }
    if (accept("drop")) {
        s.kind = Statement::AlterDrop;
        accept("column");
        do { accept("column"); s.columns.append(name()); } while (acceptOp(","));
        return s;
    }
    fail(QStringLiteral("内置数据库不支持此 ALTER TABLE 操作"));
}

Statement Parser::dropStatement()
{
    Statement s;
    expect("drop");
    if (accept("table")) {
        s.kind = Statement::DropTable;
        if (accept("if")) { expect("exists"); s.ifExists = true; }
        s.table = tableName();
        return s;
    }
    if (accept("index")) {
        s.kind = Statement::DropTable; // reused with indexName set
        if (accept("if")) { expect("exists"); s.ifExists = true; }
        // A dotted index name such as t.ix keeps its last part; a trailing ON table name is read
        // and dropped.
        QStringList parts = dottedName();
        s.indexName = parts.last();
        if (accept("on")) tableName();
        return s;
    }
    fail(QStringLiteral("内置数据库只支持 DROP TABLE 与 DROP INDEX"));
}

// Picks the method by the first word; TRUNCATE TABLE becomes a Delete with truncate set. Whatever
// the kind, any token left before End fails the statement, so one call parses exactly one
// statement.
Statement Parser::statement()
{
    Statement s;
    const Token &t = peek();
    if (t.is("select") || t.is("with") || (t.isOp("(") && peek(1).is("select"))) s = selectStatement();
    else if (t.is("insert")) s = insertStatement();
    else if (t.is("update")) s = updateStatement();
    else if (t.is("delete")) s = deleteStatement();
    else if (t.is("create")) s = createStatement();
    else if (t.is("alter")) s = alterStatement();
    else if (t.is("drop")) s = dropStatement();
    else if (t.is("truncate")) {
        // TRUNCATE TABLE t: every row goes, and the identity starts again
        next();
        expect("table");
        s.kind = Statement::Delete;
        s.table = tableName();
        s.truncate = true;
    }
    else if (t.is("exec") || t.is("execute")) fail(QStringLiteral("内置数据库不支持存储过程（EXEC）"));
    else fail(QStringLiteral("无法识别的语句"));
    if (!atEnd())
        fail(QStringLiteral("多余的内容"));
    return s;
}

} // namespace

// A fresh Parser per call starts its cursor and counters at zero. It holds the token list by
// reference, and only for the length of this call.
Statement parseStatement(const QList<Token> &tokens, const QString &original, bool msSql)
{
    Parser p(tokens, original, msSql);
    return p.statement();
}

} // namespace wage::sql
