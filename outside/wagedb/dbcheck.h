#pragma once
// The integrity check of a wage database file, run with the engine's text collation and
// functions registered: the file's indexes are built on them, so a plain SQLite shell cannot
// check them at all.
#include "db/connection.h"

#include <QString>
#include <QStringList>

namespace wage {

struct IntegrityReport {
    enum State { Sound, Damaged, Unreadable };
    State state = Unreadable;
    // The engine's findings (Damaged) or why the file could not be read (Unreadable).
    QStringList problems;
};

// Opens `path` read-only (a missing file is Unreadable and is not created) and runs
// "PRAGMA integrity_check", or "quick_check" when `quick` (no index-against-table comparison).
// At most `maxProblems` findings are kept.
IntegrityReport checkIntegrity(const QString &path, Dialect dialect, bool quick = false, int maxProblems = 100);

} // namespace wage
