// Field formulas of computed columns, through both evaluators: the calculator that computes a
// field as the clerk leaves it, and the translation of the formula as the price runs write it
// ("update f_jijm set <field>=<formula>", both dialects). Either gives a value or text, or raises
// the evaluator's error; nothing else.
#include "db/connection.h"
#include "db/sqltranslate.h"
#include "formula.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString formula = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const alert::NameValue valueOf = [](const QString &name, double *value) {
        static const QStringList known{QStringLiteral("数量"), QStringLiteral("单价"), QStringLiteral("jjje"),
                                       QStringLiteral("ip_uuld"), QStringLiteral("工时")};
        const int at = known.indexOf(name);
        if (at < 0)
            return false;
        *value = at * 1.5;
        return true;
    };
    try {
        const double v = alert::evaluateFormula(formula, valueOf);
        if (!std::isfinite(v))
            __builtin_trap();
    } catch (const WageError &) {
    }
    for (const wage::Dialect dialect : {wage::Dialect::Access, wage::Dialect::MsSql}) {
        try {
            wage::sql::translate(QStringLiteral("update f_jijm set jjje=") + formula + QStringLiteral(" where 1=0"),
                                 dialect, nullptr);
        } catch (const wage::DbError &) {
        }
    }
    return 0;
}
