#pragma once
// OpenDocument spreadsheets (.ods): the first table of content.xml as rows of text, read through
// libzip and a bounded XML reader. Repeated rows and columns are expanded only where content
// follows them (writers repeat the empty rest of a sheet up to its last row and column).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace wage {

// False, with a Chinese reason, when the file is not an OpenDocument spreadsheet, is
// encrypted, or passes the bounds of a worksheet.
bool readOds(const QString &path, QList<QStringList> *rows, QString *reason);
bool readOdsData(const QByteArray &bytes, QList<QStringList> *rows, QString *reason);

} // namespace wage
