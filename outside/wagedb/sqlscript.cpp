/*
 * Splits an administrator's script into commands at separator tokens, so text inside quotes,
 * brackets or comments never cuts a command, and picks by a statement's first keyword whether it
 * yields rows. Separators are located by token positions, and the text between them is trimmed.
 */
#include "sqlscript.h"

#include "db/sqltoken.h"

namespace wage {

QStringList splitSqlScript(const QString &script, Dialect dialect)
{
    QStringList out;
    const QList<sql::Token> tokens = sql::tokenize(script, dialect == Dialect::Access);
    int start = 0;
    auto cut = [&](int end) {
        const QString s = script.mid(start, end - start).trimmed();
        if (!s.isEmpty())
            out.append(s);
    };
    // GO separates only when its whole trimmed line is "go" in any case; "select 1 go" is not
    // split.
    auto aloneOnLine = [&script](const sql::Token &t) {
        const int lineStart = script.lastIndexOf(QLatin1Char('\n'), t.pos - 1) + 1;
        int lineEnd = script.indexOf(QLatin1Char('\n'), t.pos);
        if (lineEnd < 0)
            lineEnd = script.size();
        return script.mid(lineStart, lineEnd - lineStart).trimmed().compare(QLatin1String("go"), Qt::CaseInsensitive) == 0;
    };
    for (const sql::Token &t : tokens) {
        if (t.type == sql::Tok::End)
            break;
        if (t.isOp(";") && dialect == Dialect::Access) {
            cut(t.pos);
            start = t.pos + 1;
        } else if (t.is("go") && aloneOnLine(t)) {
            cut(t.pos);
            // Skips the two letters of GO.
            start = t.pos + 2;
        }
    }
    // Keeps the text after the last separator; empty pieces are dropped.
    cut(script.size());
    return out;
}

// Leading parentheses are skipped, so "((select 1))" counts as returning rows; a statement without
// tokens returns false.
bool returnsRows(const QString &statement)
{
    const QList<sql::Token> tokens = sql::tokenize(statement, false);
    for (const sql::Token &t : tokens) {
        if (t.isOp("("))
            continue;
        return t.is("select") || t.is("with") || t.is("exec") || t.is("execute") || t.is("pragma")
               || t.is("values") || t.is("transform");
    }
    return false;
}

} // namespace wage
