#pragma once
// The backup before an update: copies that are checked before anything is changed.
#include <QString>

namespace wage { class Connection; }

namespace updater {

// The database file of an Access installation: the file the updater's connection has open,
// else "f_data.mdb" of the program directory.
QString DatabaseFileOf(const wage::Connection *connection);

// Copies `source` to `target` (replacing it), forces the copy to the disk and checks it: the
// same size and the same bytes read back; a database copy must also open as a database. While
// `source` is the open database of `connection`, a read transaction keeps other writers from
// committing during the copy, so that the copy is consistent. False, with the system's reason
// (a full disk says so), when the copy is missing anything.
bool BackupFile(const QString &source, const QString &target, wage::Connection *connection, QString *error);

} // namespace updater
