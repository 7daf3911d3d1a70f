/*
 * Turns spreadsheet cell values into the text an import uses. It decides from a custom format code
 * or a built-in format id whether a number is a date, a time, both or neither. It turns day
 * numbers into dates in the 1900 or 1904 system, rewrites ISO dates and durations, and prints
 * other numbers in plain decimal form. serialDateText falls back to sheetNumberText whenever it
 * shows no date, and every time of day comes from timeText.
 */
#include "kit/sheetvalue.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace wage {
namespace {

// Hours do not wrap at 24, so 93600 seconds gives "26:00:00"; durations rely on this.
QString timeText(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

DateKind dateKindOfFormatCode(const QString &code)
{
    bool date = false, time = false, month = false;
    // Only the first section counts, and "General" is dropped so that its 'e' is not taken as a
    // year letter.
    QString section = code.section(QLatin1Char(';'), 0, 0);
    section.remove(QStringLiteral("General"), Qt::CaseInsensitive);
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        // Letters inside quoted text, such as the 年 of a Chinese date, are skipped. An unclosed
        // quote ends the scan.
        if (c == QLatin1Char('"')) {            // literal text
            const int end = section.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0)
                break;
            i = end;
            continue;
        }
        // A backslash escapes the next character, and '_' and '*' take it as padding or fill, so
        // that character never counts as a date letter.
        if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;                                // escaped or padding character
            continue;
        }
        if (c == QLatin1Char('[')) {            // colour, locale, condition; [h] [m] [s] are elapsed time
            const int end = section.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0)
                break;
            const QString inner = section.mid(i + 1, end - i - 1).toLower();
            // Only brackets made of a single repeated letter h, m or s mark elapsed time: "[hh]"
            // does, "[$-804]" and "[Red]" do not.
            if (!inner.isEmpty() && (inner.count(inner.at(0)) == inner.size())
                && (inner.at(0) == QLatin1Char('h') || inner.at(0) == QLatin1Char('m') || inner.at(0) == QLatin1Char('s')))
                time = true;
            i = end;
            continue;
        }
        switch (c.toLower().unicode()) {
        case 'y': case 'd': case 'e': date = true; break;
        case 'h': case 's': time = true; break;
        case 'm': month = true; break;
        // A placeholder met before any date letter means a plain number format: "#,##0.00" stops
        // at '#' with None.
        case '0': case '#': case '?': case '@':  // a number or text placeholder: no date format
            if (!date && !time && !month)
                return DateKind::None;
            break;
        default: break;
        }
    }
    // "m" is a minute beside hours or seconds and a month otherwise.
    if (month && !time)
        date = true;
    // Traces: "yyyy-m-d h:mm" sets date, month and time, giving DateTime; "m/d" gives Date;
    // "mm:ss" sets month and time, so 'm' is minutes and the result is Time.
    if (date && time)
        return DateKind::DateTime;
    if (date)
        return DateKind::Date;
    return time ? DateKind::Time : DateKind::None;
}

DateKind dateKindOfBuiltinFormat(int id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) || id == 57 || id == 58)
        return DateKind::Date;
    if (id == 22)
        return DateKind::DateTime;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) || id == 55 || id == 56)
        return DateKind::Time;
    return DateKind::None;
}

QString serialDateText(double serial, DateKind kind, bool date1904)
{
    // Kind None, NaN, infinity, negative serials and serials from the upper bound on stay numbers.
    if (kind == DateKind::None || !std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return sheetNumberText(serial);
    // Whole seconds, rounded, so that 0.99999999 of a day is midnight of the next day.
    const qint64 total = std::llround(serial * 86400.0);
    // Trace: 1.5 rounds to 129600 seconds, which is day 1 and 43200 seconds, so a DateTime is
    // "1900-01-01 12:00:00".
    const qint64 days = total / 86400;
    const qint64 seconds = total % 86400;
    // A Time drops the whole days, so 1.25 gives "06:00:00".
    if (kind == DateKind::Time)
        return timeText(seconds);
    // With the shifted base, both 60 and 61 come out as 1900-03-01.
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // Day numbers below 61 count from 1899-12-31: the 1900 system holds a 29 February 1900.
    if (!date1904 && days < 61)
        base = QDate(1899, 12, 31);
    const QString date = base.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    // A date-time at exactly midnight shows the date alone.
    if (kind == DateKind::Date || seconds == 0)
        return date;
    return date + QLatin1Char(' ') + timeText(seconds);
}

QString isoDateText(const QString &iso)
{
    // Hours, minutes and seconds are optional, and a missing capture reads as 0. A fraction of a
    // second and a zone suffix are accepted but ignored, with no zone conversion.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?)?\\s*(?:Z|[+-]\\d{2}:?\\d{2})?\\s*$"));
    const QRegularExpressionMatch m = re.match(iso);
    if (!m.hasMatch())
        return iso;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
    if (!d.isValid() || h > 23 || mi > 59 || s > 59)
        return iso;
    const qint64 seconds = h * 3600 + mi * 60 + s;
    // A date on day zero carries only a time of day: "1899-12-30T10:30:00" gives "10:30:00".
    if (d == QDate(1899, 12, 30) || d == QDate(1899, 12, 31))
        return timeText(seconds);
    const QString date = d.toString(QStringLiteral("yyyy-MM-dd"));
    return seconds == 0 ? date : date + QLatin1Char(' ') + timeText(seconds);
}

QString isoDurationText(const QString &duration)
{
    // The T and the time designators are required, and a day part may come before T. A negative
    // duration is returned unchanged, and a fraction of a second is dropped.
    static const QRegularExpression re(
        QStringLiteral("^\\s*-?P(?:(\\d+)D)?T(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+)(?:[.,]\\d+)?S)?\\s*$"));
    const QRegularExpressionMatch m = re.match(duration);
    if (!m.hasMatch() || m.captured(0).trimmed().startsWith(QLatin1Char('-')))
        return duration;
    bool ok = true;
    qint64 total = 0;
    const qint64 units[] = {86400, 3600, 60, 1};
    for (int i = 0; i < 4; ++i) {
        const QString part = m.captured(i + 1);
        if (part.isEmpty())
            continue;
        // At most 9 digits per part keeps the total far inside qint64: 999999999 days is about
        // 8.6e13 seconds.
        if (part.size() > 9) {
            ok = false;
            break;
        }
        total += part.toLongLong() * units[i];
    }
    if (!ok)
        return duration;
    // "PT10H30M00S" gives 37800 seconds, shown as "10:30:00"; "P1DT2H" gives "26:00:00".
    return timeText(total);
}

QString sheetNumberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // Whole values below 1e15 print as integers: 3.0 gives "3".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    QString s = QString::number(value, 'g', 15);
    // Between 1e-6 and 1e15, an exponent form is rewritten in fixed notation with trailing zeros
    // trimmed: 0.00001234 gives "1.234e-05", then "0.000012340000000", then "0.00001234". Outside
    // that range the exponent stays.
    if (s.contains(QLatin1Char('e')) && std::fabs(value) >= 1e-6 && std::fabs(value) < 1e15) {
        s = QString::number(value, 'f', 15);
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

} // namespace wage
