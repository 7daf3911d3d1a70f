#pragma once
// Binary Excel workbooks (.xls of Excel 97-2003 and older, as WPS also saves them) through
// FreeXL: the first worksheet's cells as rows of text. Texts arrive as Unicode (8-bit texts of
// older files in the workbook's code page, GBK included), numbers in plain decimal form, date
// and time cells as dates and times.
#include <QList>
#include <QString>
#include <QStringList>

namespace wage {

// False, with a Chinese reason, when the file is no such workbook, is password-protected, or
// passes the bounds of a worksheet.
bool readXls(const QString &path, QList<QStringList> *rows, QString *reason);

} // namespace wage
