#include "kit/xlsfile.h"

#include "kit/sheetgrid.h"
#include "kit/sheetvalue.h"

#include <QFile>

#include <freexl.h>

namespace wage {
namespace {

const QString kNotXls = QStringLiteral("文件不是有效的Excel 97-2003表格(xls)");

struct XlsHandle {
    const void *handle = nullptr;
    ~XlsHandle()
    {
        if (handle)
            freexl_close(handle);
    }
};

QString openFailure(int rc)
{
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("无法打开文件。");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("表格太大，内存不足，无法读取。");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        // Encrypted Office files are compound files without a workbook stream as well.
        return kNotXls + QStringLiteral("，其中没有工作簿（文件可能设有密码）。");
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
        return kNotXls + QStringLiteral("：文字的编码无法识别。");
    case FREEXL_CRAFTED_FILE:
        return kNotXls + QStringLiteral("：文件结构异常，已拒绝读取。");
    default:
        return kNotXls + QStringLiteral("，文件已损坏（错误%1）。").arg(rc);
    }
}

} // namespace

bool readXls(const QString &path, QList<QStringList> *rows, QString *reason)
{
    rows->clear();
    XlsHandle xls;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &xls.handle);
    if (rc != FREEXL_OK) {
        *reason = openFailure(rc);
        return false;
    }
    unsigned int info = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        *reason = QStringLiteral("表格文件设有密码，请在Excel中取消密码另存后再导入。");
        return false;
    }
    if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0) {
        *reason = kNotXls + QStringLiteral("，找不到工作表。");
        return false;
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_select_active_worksheet(xls.handle, 0) != FREEXL_OK
        || freexl_worksheet_dimensions(xls.handle, &rowCount, &columnCount) != FREEXL_OK) {
        *reason = kNotXls + QStringLiteral("，无法读取第一个工作表。");
        return false;
    }
    const QString outOfRange = kNotXls + QStringLiteral("：行号、列号或单元格数超出了工作表的范围。");
    // A binary sheet holds at most 65,536 rows of 256 columns.
    if (rowCount > static_cast<unsigned int>(SheetLimits::maxRows) || columnCount > SheetLimits::maxColumns
        || qint64(rowCount) * columnCount > 65536LL * 256) {
        *reason = outOfRange;
        return false;
    }
    SheetGrid grid(rows);
    QStringList cells;
    for (unsigned int row = 0; row < rowCount; ++row) {
        cells.clear();
        int used = 0;   // trailing empty cells are left out, as the other readers do
        for (unsigned short col = 0; col < columnCount; ++col) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(xls.handle, row, col, &cell) != FREEXL_OK) {
                rows->clear();
                *reason = kNotXls + QStringLiteral("，第%1行第%2列的单元格无法读取。").arg(row + 1).arg(col + 1);
                return false;
            }
            QString value;
            switch (cell.type) {
            case FREEXL_CELL_INT:
                value = QString::number(cell.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                value = sheetNumberText(cell.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_TIME:
                value = cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
                break;
            case FREEXL_CELL_DATETIME:
                value = cell.value.text_value ? isoDateText(QString::fromUtf8(cell.value.text_value)) : QString();
                break;
            default:
                break;
            }
            cells << value;
            if (!value.isEmpty())
                used = col + 1;
        }
        cells.erase(cells.begin() + used, cells.end());
        if (!grid.appendRow(cells)) {
            rows->clear();
            *reason = outOfRange;
            return false;
        }
    }
    // Empty rows at the end are no part of the sheet.
    while (!rows->isEmpty() && rows->last().isEmpty())
        rows->removeLast();
    return true;
}

} // namespace wage
