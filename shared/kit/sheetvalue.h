#pragma once
// Cell values of spreadsheet files as the text an import works with: numbers in plain decimal
// form, date cells as yyyy-MM-dd (with HH:mm:ss when they carry a time of day), time cells as
// HH:mm:ss. Spreadsheets keep dates as day numbers; whether a number is a date is decided by
// the cell's number format.
#include <QString>

namespace wage {

enum class DateKind { None, Date, Time, DateTime };

// What a number format shows: a date, a time of day, both, or neither (a custom format code
// such as "yyyy\"年\"m\"月\"d\"日\"" or "[$-804]h:mm AM/PM"; only its first section counts).
DateKind dateKindOfFormatCode(const QString &code);
// The built-in number formats of Office Open XML workbooks (ids 14-22, 45-47 and the Chinese
// ones 27-36, 50-58).
DateKind dateKindOfBuiltinFormat(int id);

// A day number (1900 date system unless `date1904`) as text of the given kind; a date-time at
// midnight is the date alone. A number outside years 1900-9999 stays a number.
QString serialDateText(double serial, DateKind kind, bool date1904 = false);
// "2026-12-01T10:30:00.000" (or with a blank, or a date alone) as yyyy-MM-dd[ HH:mm:ss]; a
// time on the spreadsheet's day zero (1899-12-30 or 1899-12-31) is the time alone. Text that is
// no such date comes back unchanged.
QString isoDateText(const QString &iso);
// An ISO 8601 duration of a time cell ("PT10H30M00S") as HH:mm:ss; unchanged when it is none.
QString isoDurationText(const QString &duration);
// A number without exponent or trailing zeros where it has up to 15 significant digits.
QString sheetNumberText(double value);

} // namespace wage
