/*
 * Imports rows of text into the dataset of the attached data source. The rows come from a file
 * read by readSheetFile or from pasted tab-separated text. importRows maps the first row's titles
 * to fields, converts and checks every cell, and only then appends all rows in one transaction.
 * Any failure shows a warning and returns -1. Success shows the count, emits imported and returns
 * it. m_unmatched is reset by each import and collects the titles that reached no field.
 */
#include "kit/tmyimport.h"

#include "core/errlog.h"
#include "core/wageerror.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "db/datasource.h"
#include "kit/sheetreader.h"
#include "kit/sysfield.h"

#include <QDate>

#include <utility>

namespace {

const QString kCaption = QStringLiteral("导入");

// A row with no cells, or only whitespace cells, is blank.
bool blankRow(const QStringList &row)
{
    for (const QString &c : row)
        if (!c.trimmed().isEmpty())
            return false;
    return true;
}

// A number between 0 and the upper bound is a day number counted from 1899-12-30 with its fraction
// dropped, so 45000.75 gives "2023-03-15".
QVariant dateValue(const QString &text, bool *ok)
{
    const QString t = text.trimmed();
    *ok = true;
    bool num = false;
    const double serial = t.toDouble(&num);
    if (num && serial > 0 && serial < 2958466) {
        // Spreadsheet day numbers count from 1899-12-30.
        const QDate d = QDate(1899, 12, 30).addDays(static_cast<qint64>(serial));
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    // The formats are tried in order, first as a date-time and then as a date. "2024/3/5" gives
    // "2024-03-05", and "2024-3-5 8:30" gives "2024-03-05 08:30:00". A midnight time is dropped.
    for (const char *fmt : {"yyyy-M-d", "yyyy/M/d", "yyyy.M.d", "yyyy-M-d H:m:s", "yyyy/M/d H:m:s", "yyyy-M-d H:m",
                            "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(fmt));
        if (dt.isValid())
            return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                                            : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QDate d = QDate::fromString(t, QString::fromLatin1(fmt));
        if (d.isValid())
            return d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    *ok = false;
    return {};
}

} // namespace

QString TMyImport::importFileFilter()
{
    return QStringLiteral("所有表格文件 (*.xlsx *.xls *.ods *.csv *.txt);;"
                          "Excel工作簿 (*.xlsx);;"
                          "Excel 97-2003工作簿 (*.xls);;"
                          "OpenDocument表格 (*.ods);;"
                          "CSV逗号分隔文件 (*.csv);;"
                          "文本文件(制表符分隔) (*.txt);;"
                          "所有文件 (*)");
}

TMyImport::TMyImport(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("MyImport1")); }

void TMyImport::SetDataSource(wage::DataSource *source) { m_source = source; }
wage::DataSource *TMyImport::dataSource() const { return m_source; }

int TMyImport::Execute()
{
    const QString path = wage::prompt().openFileName(
        QStringLiteral("选择要导入的文件"), QString(),
        importFileFilter());
    // A cancelled dialog returns -1 with no message.
    if (path.isEmpty())
        return -1;
    return ImportFile(path);
}

int TMyImport::ImportFile(const QString &path)
{
    QList<QStringList> rows;
    QString reason;
    if (!wage::readSheetFile(path, &rows, &reason)) {
        wage::prompt().warning(reason + QStringLiteral("\r未导入任何数据。"), kCaption);
        return -1;
    }
    return importRows(rows);
}

int TMyImport::ImportText(const QString &text)
{
    bool withinLimits = true;
    // Text beyond the sheet limits comes back as no rows, so the flag is checked first; otherwise
    // the user would see the "no data" message instead.
    QList<QStringList> rows = wage::parseSeparatedText(text, QLatin1Char('\t'), &withinLimits);
    if (!withinLimits) {
        wage::prompt().warning(QStringLiteral("粘贴的内容超出了工作表的范围，未导入任何数据。"), kCaption);
        return -1;
    }
    return importRows(std::move(rows));
}

int TMyImport::importRows(QList<QStringList> rows)
{
    // Cleared first so that unmatchedTitles describes this call even when it fails early.
    m_unmatched.clear();
    // m_source is a QPointer, so a data source that has been destroyed reads as null here.
    wage::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->isActive()) {
        wage::prompt().warning(QStringLiteral("没有可以接收导入数据的数据表。"), kCaption);
        return -1;
    }
    // Leading and trailing blank rows go before the title row is taken. Blank rows in between are
    // skipped later but still count in row numbers.
    while (!rows.isEmpty() && blankRow(rows.first()))
        rows.removeFirst();
    while (!rows.isEmpty() && blankRow(rows.last()))
        rows.removeLast();
    // At least a title row and one data row are needed.
    if (rows.size() < 2) {
        wage::prompt().warning(QStringLiteral("文件中没有可导入的数据（第一行为列标题，其后为数据行）。\r未导入任何数据。"),
                               kCaption);
        return -1;
    }

    // Titles to fields.
    const QList<wage::RegistryField> reg = ds->connection()
        ? wage::registryFields(ds->baseTable(), ds->connection(), false) : QList<wage::RegistryField>();
    const QStringList titles = rows.takeFirst();
    struct Target { int column; QString field; QString caption; bool numeric; bool date; };
    QList<Target> targets;
    QStringList used;
    for (int c = 0; c < titles.size(); ++c) {
        const QString title = TrimText(titles.at(c));
        if (title.isEmpty())
            continue;
        QString field;
        bool numeric = false, date = false;
        // The registry caption must match exactly and its field must exist in the dataset.
        // Otherwise the display label, or the field name ignoring case, is tried, and the first
        // field that matches wins.
        for (const wage::RegistryField &f : reg)
            if (f.caption == title && ds->fieldIndex(f.fieldName) >= 0) {
                field = f.fieldName;
                numeric = f.numeric();
                date = f.isDate();
                break;
            }
        if (field.isEmpty())
            for (int i = 0; i < ds->fieldCount() && field.isEmpty(); ++i)
                if (ds->displayLabel(i) == title || ds->fieldNames().at(i).compare(title, Qt::CaseInsensitive) == 0)
                    field = ds->fieldNames().at(i);
        // A second column that resolves to a field already taken is listed as unmatched, so the
        // leftmost column feeds that field.
        if (field.isEmpty() || used.contains(field, Qt::CaseInsensitive)) {
            m_unmatched << title;
            continue;
        }
        const int fi = ds->fieldIndex(field);
        const wage::FieldKind kind = ds->fieldKind(fi);
        // A column is numeric or a date when either the registry or the dataset's field kind says
        // so. The numeric check comes first when converting.
        numeric = numeric || kind == wage::FieldKind::Integer || kind == wage::FieldKind::Float
            || kind == wage::FieldKind::Money;
        date = date || kind == wage::FieldKind::DateTime;
        used << field;
        targets << Target{c, field, title, numeric, date};
    }
    if (targets.isEmpty()) {
        wage::prompt().warning(QStringLiteral("文件的列标题与数据表的字段都不对应，未导入任何数据。\r文件的列标题：")
                                   + m_unmatched.join(QStringLiteral("，")),
                               kCaption);
        return -1;
    }

    // Every value is checked before the first row goes in.
    QList<QVariantList> values;
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        if (blankRow(row))
            continue;
        QVariantList v;
        for (const Target &t : targets) {
            // Cells past the end of a short row count as empty, and empty cells become null
            // values.
            const QString cell = t.column < row.size() ? row.at(t.column).trimmed() : QString();
            if (cell.isEmpty()) {
                v << QVariant();
                continue;
            }
            bool ok = true;
            QVariant value = cell;
            if (t.numeric) {
                // Every comma is removed first, so "1,234.5" reads as 1234.5.
                const double d = QString(cell).remove(QLatin1Char(',')).toDouble(&ok);
                value = d;
            } else if (t.date) {
                value = dateValue(cell, &ok);
            }
            if (!ok) {
                // Row numbers count from the first non-blank row of the file: r indexes data rows,
                // plus one for the title row and one to start from 1.
                wage::prompt().warning(QStringLiteral("第%1行“%2”的值“%3”不是有效的%4，未导入任何数据。")
                                           .arg(r + 2)
                                           .arg(t.caption, cell, t.numeric ? QStringLiteral("数值") : QStringLiteral("日期")),
                                       kCaption);
                return -1;
            }
            v << value;
        }
        values << v;
    }

    wage::Connection *conn = ds->connection();
    // A transaction that is already open on the connection is left to its owner: this code then
    // neither commits nor rolls back.
    const bool ownTransaction = conn && !conn->inTransaction();
    ds->disableControls();
    try {
        if (ownTransaction)
            conn->beginTransaction();
        for (const QVariantList &v : values) {
            ds->append();
            for (int i = 0; i < targets.size(); ++i)
                if (!v.at(i).isNull())
                    ds->setValue(targets.at(i).field, v.at(i));
            ds->post();
        }
        if (ownTransaction)
            conn->commit();
    } catch (const std::exception &e) {
        // Cleanup cancels a pending insert, rolls back its own transaction and requeries the
        // dataset. Errors during cleanup are swallowed so that controls are re-enabled and the
        // message still appears.
        try {
            if (ds->state() != wage::Dataset::Browse)
                ds->cancel();
            if (ownTransaction)
                conn->rollback();
            ds->requery();
        } catch (const std::exception &) {
        }
        ds->enableControls();
        try {
            wage::WriteTimedLog(QStringLiteral("导入失败：") + wage::logTextOf(e));
        } catch (...) {
        }
        wage::prompt().warning(QStringLiteral("导入失败，未导入任何数据：") + wage::userTextOf(e), kCaption);
        return -1;
    }
    ds->enableControls();
    wage::prompt().information(QStringLiteral("导入完成，共导入%1条记录。").arg(values.size()), kCaption);
    emit imported(values.size());
    return values.size();
}
