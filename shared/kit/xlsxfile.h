#pragma once
// Office Open XML workbooks through libzip: the first sheet written or read as a text table.
#include "kit/texttable.h"

#include <QString>

namespace wage {

bool writeXlsx(const TextTable &table, const QString &path);

// The first worksheet's cells as rows of text (row 1 first); empty rows inside the used range
// are kept as empty lists, date-formatted numbers become dates. False, with a Chinese reason,
// when the file is not a workbook or passes the bounds of a worksheet.
bool readXlsx(const QString &path, QList<QStringList> *rows, QString *reason);
// The same from the file's bytes.
bool readXlsxData(const QByteArray &bytes, QList<QStringList> *rows, QString *reason);

} // namespace wage
