#pragma once
// The save dialog of the export menus: one entry per format in its type list; the type the
// clerk picks decides the format, and its extension is added to a name that lacks it.
#include "kit/tableexport.h"

#include <QString>
#include <QStringList>

namespace wage {

// The type list: "xls格式 (*.xls)", "csv格式 (*.csv)", ... in the order of the filter indexes.
QStringList exportDialogTypes();

struct ExportChoice {
    QString file;                          // empty: the dialog was cancelled
    bool known = false;                    // false: a type outside the five formats
    ExportFormat format = ExportFormat::Xls;
};

// Asks for the file through the prompt service, starting with `name` and the first type.
ExportChoice askExportFile(const QString &caption, const QString &name);

} // namespace wage
