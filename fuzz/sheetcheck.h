// What every sheet reader promises on any input: rows within the bounds of a worksheet when
// it reads, no rows and a reason when it refuses.
#pragma once
#include "kit/sheetgrid.h"

#include <QList>
#include <QStringList>

#include <cstdlib>

inline void checkSheetResult(bool ok, const QList<QStringList> &rows, const QString &reason)
{
    if (!ok) {
        if (!rows.isEmpty() || reason.isEmpty())
            std::abort();
        return;
    }
    if (rows.size() > wage::SheetLimits::maxRows)
        std::abort();
    qint64 cells = 0;
    for (const QStringList &row : rows) {
        if (row.size() > wage::SheetLimits::maxColumns)
            std::abort();
        cells += row.size();
    }
    if (cells > wage::SheetLimits::maxCells)
        std::abort();
}
