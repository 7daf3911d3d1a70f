/*
 * Evaluates an arithmetic formula by recursive descent over its text: sum handles + and -, product
 * handles * and / (and × ÷), unary handles leading signs, and primary handles brackets (ASCII or
 * full-width), number literals and names. Names are resolved only through the caller's NameValue,
 * so the parser itself knows nothing of fields. Every error goes through fail, which throws
 * WageError quoting the formula as shown shortens it. A Parser reads its text once from position
 * 0, and m_pos and m_depth are all the state it keeps.
 */
#include "formula.h"

#include "core/wageerror.h"

#include <QLocale>

#include <cmath>

namespace alert {

namespace {

// A formula in a message: whole when short, else its beginning and its length.
QString shown(const QString &formula)
{
    // Example: a 75-character formula appears as its first 60 characters followed by the note
    // carrying 75.
    if (formula.size() <= 60)
        return formula;
    return formula.left(60) + QStringLiteral("…（共%1个字符）").arg(formula.size());
}

class Parser {
public:
    // Only a reference to the callback is kept, so the callback must outlive the Parser; the
    // temporary built in evaluateFormula satisfies this.
    Parser(const QString &text, const NameValue &valueOf) : m_text(text), m_valueOf(valueOf) {}

    double parse()
    {
        // Anything left after the top-level sum, other than blanks, is rejected: "2 3" reads 2,
        // stops at "3" and fails quoting "3".
        const double v = sum();
        skipBlanks();
        if (m_pos < m_text.size())
            fail(QStringLiteral("无法识别“%1”").arg(m_text.mid(m_pos)));
        return v;
    }

private:
    [[noreturn]] void fail(const QString &why) const
    {
        throw WageError(QStringLiteral("计算公式“%1”有误：%2").arg(shown(m_text), why));
    }
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    bool take(QChar c)
    {
        // Blanks are skipped before each operator, so operators may stand between spaces.
        skipBlanks();
        if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    double sum()
    {
        // The loop applies each term to the running total, so operators associate to the left:
        // "10-3-2" is (10-3)-2 = 5.
        double v = product();
        for (;;) {
            if (take(QLatin1Char('+')))
                v += product();
            else if (take(QLatin1Char('-')))
                v -= product();
            else
                return v;
        }
    }
    double product()
    {
        double v = unary();
        for (;;) {
            if (take(QLatin1Char('*')) || take(QChar(0x00D7))) {
                v *= unary();
            } else if (take(QLatin1Char('/')) || take(QChar(0x00F7))) {
                const double d = unary();
                // A zero divisor fails instead of producing an infinity: "5/(2-2)" throws.
                if (d == 0)
                    fail(QStringLiteral("除数为零"));
                v /= d;
            } else {
                return v;
            }
        }
    }
    // Brackets and signs recurse; the host calls in on its own stack.
    void deeper()
    {
        // Each nested bracket or sign adds one level, so the 101st level fails. This bounds the
        // recursion on the host's stack.
        if (++m_depth > kMaxFormulaNesting)
            fail(QStringLiteral("括号或正负号嵌套超过 %1 层").arg(kMaxFormulaNesting));
    }
    struct Level {
        Parser &p;
        explicit Level(Parser &parser) : p(parser) { p.deeper(); }
        // The level is given back on every exit, including when fail throws, so m_depth always
        // matches the current nesting.
        ~Level() { --p.m_depth; }
    };

    double unary()
    {
        if (take(QLatin1Char('-'))) {
            Level level(*this);
            // "--5" takes two levels and negates twice, giving 5.
            return -unary();
        }
        if (take(QLatin1Char('+'))) {
            Level level(*this);
            return unary();
        }
        return primary();
    }
    static bool isOperator(QChar c)
    {
        // A name ends at any operator, bracket or whitespace, so a name cannot contain a space: in
        // "单价 *2" the name is "单价".
        return QStringLiteral("+-*/()\u00D7\u00F7（）").contains(c) || c.isSpace();
    }
    double primary()
    {
        skipBlanks();
        if (take(QLatin1Char('(')) || take(QChar(0xFF08))) {
            Level level(*this);
            const double v = sum();
            // Either closing form ends either opening form, so "(1+2）" is accepted.
            if (!take(QLatin1Char(')')) && !take(QChar(0xFF09)))
                fail(QStringLiteral("缺少右括号"));
            return v;
        }
        if (m_pos >= m_text.size())
            fail(QStringLiteral("公式不完整"));
        const int start = m_pos;
        if (m_text.at(m_pos).isDigit() || m_text.at(m_pos) == QLatin1Char('.')) {
            while (m_pos < m_text.size() && (m_text.at(m_pos).isDigit() || m_text.at(m_pos) == QLatin1Char('.')))
                ++m_pos;
            bool ok = false;
            // The C locale makes the dot the decimal separator whatever the system locale is. A
            // run such as "1.2.3" is collected whole and then rejected here.
            const double v = QLocale::c().toDouble(m_text.mid(start, m_pos - start), &ok);
            if (!ok)
                fail(QStringLiteral("“%1”不是数字").arg(m_text.mid(start, m_pos - start)));
            return v;
        }
        while (m_pos < m_text.size() && !isOperator(m_text.at(m_pos)))
            ++m_pos;
        const QString name = m_text.mid(start, m_pos - start);
        double v = 0;
        // The name is empty when an operator or closing bracket stands where a value belongs, as
        // at the ")" in "2*)".
        if (name.isEmpty())
            fail(QStringLiteral("“%1”处缺少数值或字段").arg(m_text.mid(start)));
        if (!m_valueOf(name, &v))
            fail(QStringLiteral("没有名为“%1”的字段").arg(name));
        return v;
    }

    QString m_text;
    const NameValue &m_valueOf;
    int m_pos = 0;
    int m_depth = 0;
};

} // namespace

double evaluateFormula(const QString &formula, const NameValue &valueOf)
{
    const double v = Parser(formula, valueOf).parse();
    // An infinite or NaN result, for example from multiplying very large field values, is rejected
    // instead of being stored.
    if (!std::isfinite(v))
        throw WageError(QStringLiteral("计算公式“%1”的结果超出范围").arg(shown(formula)));
    return v;
}

} // namespace alert
