// T-SQL batches of user scripts: parsing never crashes, and a parsed batch runs through the
// batch runner's control flow (IF, WHILE, BEGIN/END, variables, transactions). The host here
// translates each statement as the embedded engine would and answers every query with one row
// holding 1 or 0 by turns, so both branches of IF and the bodies of WHILE run, and loops end.
#include "db/connection.h"
#include "db/sqlscript.h"
#include "db/sqltranslate.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {
class TranslatingHost : public wage::sql::ScriptHost {
public:
    int run(const QString &sql, const wage::SqlParams &, wage::QueryResult *rows) override
    {
        if (++m_statements > 2000)
            throw wage::DbError(QStringLiteral("too many statements"), sql);
        wage::sql::translate(sql, wage::Dialect::MsSql, nullptr);
        if (rows) {
            rows->columns = {QStringLiteral("v")};
            rows->rows = {{QVariant(m_statements < 300 && m_statements % 4 != 0 ? 1 : 0)}};
            return 1;
        }
        return 0;
    }
    bool inTransaction() const override { return m_depth > 0; }
    void begin() override { ++m_depth; }
    void commit() override { m_depth = 0; }
    void rollback() override { m_depth = 0; }

private:
    int m_statements = 0;
    int m_depth = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    std::shared_ptr<const wage::sql::Script> script;
    try {
        // Both read the text's tokens, and raise DbError on text that has none (an open quote).
        (void)wage::sql::isTsqlScript(sql);
        script = wage::sql::parseScript(sql);
    } catch (const wage::DbError &) {
        return 0;
    }
    TranslatingHost host;
    try {
        wage::sql::runScript(*script, sql, host, {}, nullptr);
    } catch (const wage::DbError &) {
    } catch (const WageError &) {
    }
    return 0;
}
