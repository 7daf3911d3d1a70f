/*
 * Record helpers: a test for whether a field exists, a test for whether the current record may be
 * changed, and DatasetEditor. DatasetEditor runs one numbered editing action on a dataset, warns
 * about locked records and asks before deleting. Exceptions are reported through
 * reportHandlerError and the call returns false.
 */
#include "kit/recordroutines.h"

#include "core/handlerguard.h"
#include "core/prompt.h"
#include "core/strutil.h"
#include "db/dataset.h"

bool GetFieldExist(wage::Dataset *dataset, const QString &fieldName)
{
    return dataset && dataset->fieldIndex(fieldName) >= 0;
}

bool CheckCanModify(wage::Dataset *dataset)
{
    // An inactive or empty dataset has no record that could be changed.
    if (!dataset || !dataset->isActive() || dataset->isEmpty())
        return false;
    // The record may be changed when it has no "locked" field, the value is null, or the value is
    // only whitespace; any other text blocks it.
    const wage::Field locked = dataset->findField(QStringLiteral("locked"));
    if (!locked.isValid() || locked.isNull())
        return true;
    return TrimText(locked.asString()).isEmpty();
}

// Actions: 1 append, 2 edit, 3 post, 4 cancel, 5 delete; other numbers return false. The base
// table is set only when the dataset has none.
bool DatasetEditor(wage::Dataset *dataset, const QString &table, wage::Connection *, int action)
{
    if (!dataset || !dataset->isActive())
        return false;
    if (dataset->baseTable().isEmpty() && !table.isEmpty())
        dataset->setBaseTable(table);
    const QString caption = QStringLiteral("提示");
    try {
        switch (action) {
        case 1:
            dataset->append();
            return true;
        case 2:
            // A record already in edit or insert state counts as success without checking its lock
            // again.
            if (dataset->state() == wage::Dataset::Edit || dataset->state() == wage::Dataset::Insert)
                return true;
            // An empty dataset can enter edit without the lock check, since it has no record to be
            // locked.
            if (!dataset->isEmpty() && !CheckCanModify(dataset)) {
                wage::prompt().warning(QStringLiteral("当前记录已审核，不能修改！"), caption);
                return false;
            }
            dataset->edit();
            return true;
        case 3:
            if (dataset->state() == wage::Dataset::Edit || dataset->state() == wage::Dataset::Insert)
                dataset->post();
            return true;
        case 4:
            if (dataset->state() == wage::Dataset::Edit || dataset->state() == wage::Dataset::Insert)
                dataset->cancel();
            return true;
        case 5:
            // A record still being inserted is discarded by cancel, without asking.
            if (dataset->state() == wage::Dataset::Insert) {
                dataset->cancel();
                return true;
            }
            if (dataset->isEmpty())
                return false;
            if (!CheckCanModify(dataset)) {
                wage::prompt().warning(QStringLiteral("当前记录已审核，不能删除！"), caption);
                return false;
            }
            // Deletion needs the user's confirmation; declining returns false and leaves the
            // record.
            if (!wage::prompt().question(QStringLiteral("确定要删除当前记录吗？"), caption))
                return false;
            dataset->remove();
            return true;
        default:
            return false;
        }
    } catch (const std::exception &e) {
        // The clerk's words on screen, the statement and the database's own in Error.Log.
        wage::reportHandlerError(caption, e);
        return false;
    }
}
