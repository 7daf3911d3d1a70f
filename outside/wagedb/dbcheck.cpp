#include "dbcheck.h"

#include "db/sqlitefunctions.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace wage {

IntegrityReport checkIntegrity(const QString &path, Dialect dialect, bool quick, int maxProblems)
{
    IntegrityReport report;
    if (!QFileInfo(path).isFile()) {
        report.problems.append(QStringLiteral("文件不存在"));
        return report;
    }
    sqlite3 *db = nullptr;
    struct Closer {
        sqlite3 *&db;
        ~Closer() { sqlite3_close_v2(db); }
    } closer{db};
    // Read-only and without the connection's one-time reindexing: the check must not change
    // the file it judges.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        report.problems.append(QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
        return report;
    }
    if (!sql::registerSqliteFunctions(db, dialect == Dialect::MsSql)) {
        report.problems.append(QStringLiteral("无法在数据库连接上注册函数"));
        return report;
    }
    sqlite3_busy_timeout(db, 30000);
    const QByteArray statement = QByteArrayLiteral("PRAGMA ") + (quick ? "quick_check(" : "integrity_check(")
                                 + QByteArray::number(std::max(1, maxProblems)) + ')';
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        // A file that is no database is unreadable; one whose schema pages are broken is damaged.
        if ((sqlite3_errcode(db) & 0xff) == SQLITE_CORRUPT)
            report.state = IntegrityReport::Damaged;
        report.problems.append(QString::fromUtf8(sqlite3_errmsg(db)));
        return report;
    }
    QStringList lines;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        lines.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    if (rc != SQLITE_DONE) {
        // The check itself broke off; whatever it found so far stays with the reason.
        lines.append(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_finalize(stmt);
        report.state = lines.size() > 1 || (rc & 0xff) == SQLITE_CORRUPT ? IntegrityReport::Damaged : IntegrityReport::Unreadable;
        report.problems = lines;
        return report;
    }
    sqlite3_finalize(stmt);
    if (lines == QStringList{QStringLiteral("ok")}) {
        report.state = IntegrityReport::Sound;
        return report;
    }
    report.state = IntegrityReport::Damaged;
    report.problems = lines;
    return report;
}

} // namespace wage
