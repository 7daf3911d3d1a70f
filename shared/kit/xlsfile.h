#pragma once
// Binary Excel workbooks (.xls of Excel 97-2003 and older, as WPS also saves them), read through
// FreeXL in the process xlsread (shared/kit/xlsread) beside the shared library: FreeXL faults on
// some crafted files, and there it can only end that process. The first worksheet's cells arrive
// as rows of text: texts as Unicode (8-bit texts of older files in the workbook's code page, GBK
// included), numbers in plain decimal form, date and time cells as dates and times.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace wage {

// False, with a Chinese reason, when the file is no such workbook, is password-protected,
// passes the bounds of a worksheet, or its reading fails or takes longer than a minute.
bool readXls(const QString &path, QList<QStringList> *rows, QString *reason);
// What xlsread wrote, as rows; false (and no rows) on anything it should not have written.
bool decodeXlsReaderOutput(const QByteArray &output, QList<QStringList> *rows, QString *reason);
// The reader program: $WAGE_XLSREAD, else "xlsread" beside the shared library (or program).
QString xlsReaderProgram();

} // namespace wage
