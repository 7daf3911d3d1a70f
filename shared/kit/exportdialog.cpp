/*
 * Runs the export save dialog through the prompt service and turns the chosen file and filter
 * index into an ExportChoice holding a format and its extension.
 */
#include "kit/exportdialog.h"

#include "core/prompt.h"

namespace wage {

QStringList exportDialogTypes()
{
    return fileDialogFilters(exportFilterText());
}

ExportChoice askExportFile(const QString &caption, const QString &name)
{
    ExportChoice choice;
    // Index 1 preselects the first type; the dialog writes back the one chosen.
    int type = 1;
    const QString file = prompt().saveFileNameOfType(caption, name, exportDialogTypes(), &type);
    if (file.isEmpty())
        return choice;
    choice.known = exportFormatForFilterIndex(type, &choice.format);
    choice.file = choice.known ? exportFileName(file, choice.format) : file;
    return choice;
}

} // namespace wage
