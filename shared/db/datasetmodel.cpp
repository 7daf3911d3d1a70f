/*
 * Presents a Dataset to Qt item views as a flat table, either set directly or followed through a
 * DataSource. Columns are resolved to field indices at each reset. The row count the views were
 * told is kept apart from the dataset's, and the dataset's row signals become insert, remove and
 * change notifications; any signal out of step with that count turns into a full reset. The
 * dataset's current record and a linked view's current row follow each other through
 * currentRowChanged and setCurrentRow. Cell edits go to the current record and are posted at once
 * unless postImmediately is off.
 */
#include "db/datasetmodel.h"

#include "core/prompt.h"

#include <QAbstractItemView>
#include <QHash>
#include <QItemSelectionModel>

namespace wage {

struct DatasetModel::Private {
    QPointer<DataSource> source;
    QPointer<Dataset> dataset;
    // Every connection to the current dataset, so that attach() and the destructor can cut them
    // all.
    QList<QMetaObject::Connection> datasetLinks;
    QMetaObject::Connection sourceLink;
    QStringList columns;              // chosen fields; empty: all
    // Column c shows field fieldOfColumn[c]; it is empty while no dataset is open, which gives
    // zero columns.
    QList<int> fieldOfColumn;         // resolved against the open dataset
    // Lower-case to match fieldIndex, which ignores case, so a caption set for "Name" also serves
    // NAME.
    QHash<QString, QString> captions; // lower-case field name -> caption
    bool checkable = false;
    bool readOnly = false;
    bool postImmediately = true;
    // It can lag behind the dataset's recordCount while its controls are disabled, which is why
    // data() checks both.
    int rows = 0;                     // what the views were last told
    // The row last reported with currentRowChanged; -1 when there is none.
    int current = -1;

    void resolveColumns()
    {
        fieldOfColumn.clear();
        if (!dataset || !dataset->isActive())
            return;
        if (columns.isEmpty()) {
            for (int i = 0; i < dataset->fieldCount(); ++i)
                fieldOfColumn.append(i);
            return;
        }
        // Chosen names the open dataset lacks are dropped and later columns move left: with
        // columns a, x, b and no field x, the model shows a and b.
        for (const QString &name : columns) {
            const int i = dataset->fieldIndex(name);
            if (i >= 0)
                fieldOfColumn.append(i);
        }
    }
};

DatasetModel::DatasetModel(QObject *parent) : QAbstractTableModel(parent), d(new Private) {}

DatasetModel::DatasetModel(Dataset *dataset, QObject *parent) : DatasetModel(parent) { setDataset(dataset); }

DatasetModel::~DatasetModel()
{
    // Cut first, so that no dataset or source signal reaches lambdas that use this model once it
    // is gone.
    for (const auto &c : d->datasetLinks)
        disconnect(c);
    disconnect(d->sourceLink);
    delete d;
}

void DatasetModel::setDataSource(DataSource *source)
{
    disconnect(d->sourceLink);
    d->source = source;
    if (source)
        d->sourceLink = connect(source, &DataSource::dataSetChanged, this, [this] { attach(d->source ? d->source->dataSet() : nullptr); });
    attach(source ? source->dataSet() : nullptr);
}

DataSource *DatasetModel::dataSource() const { return d->source; }

void DatasetModel::setDataset(Dataset *dataset)
{
    // A dataset set directly ends any link to a source, so the source's later changes no longer
    // move the model.
    disconnect(d->sourceLink);
    d->source = nullptr;
    attach(dataset);
}

Dataset *DatasetModel::dataset() const { return d->dataset; }

void DatasetModel::attach(Dataset *dataset)
{
    for (const auto &c : d->datasetLinks)
        disconnect(c);
    d->datasetLinks.clear();
    d->dataset = dataset;
    if (dataset) {
        d->datasetLinks << connect(dataset, &Dataset::rowsReset, this, [this] { resetFromDataset(); });
        d->datasetLinks << connect(dataset, &Dataset::rowChanged, this, [this](int row) {
            // The whole row is reported; rows the views were not told of are skipped, and with no
            // columns index(row, -1) would be invalid.
            if (row >= 0 && row < d->rows && !d->fieldOfColumn.isEmpty())
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        });
        d->datasetLinks << connect(dataset, &Dataset::rowInserted, this, [this](int row) {
            // Row may equal rows for a record added at the end; anything else outside the known
            // rows resyncs with a reset.
            if (row < 0 || row > d->rows) {
                resetFromDataset();
                return;
            }
            beginInsertRows({}, row, row);
            ++d->rows;
            endInsertRows();
        });
        d->datasetLinks << connect(dataset, &Dataset::rowsAppended, this, [this](int first, int last) {
            // Only a run continuing right after the known rows is inserted: with 10 rows known,
            // rows 10 to 14 make the count 15; any other run resets.
            if (first != d->rows || last < first) {
                resetFromDataset();
                return;
            }
            beginInsertRows({}, first, last);
            d->rows = last + 1;
            endInsertRows();
        });
        d->datasetLinks << connect(dataset, &Dataset::rowRemoved, this, [this](int row) {
            if (row < 0 || row >= d->rows) {
                resetFromDataset();
                return;
            }
            beginRemoveRows({}, row, row);
            --d->rows;
            endRemoveRows();
        });
        // Reports the current row only when it differs from the last one reported; moves made
        // while the controls are disabled are picked up by the controlsEnabled link.
        auto followCurrent = [this] {
            if (!d->dataset || d->dataset->controlsDisabled())
                return;
            const int row = d->dataset->currentRow();
            if (row != d->current) {
                d->current = row;
                emit currentRowChanged(row);
            }
        };
        d->datasetLinks << connect(dataset, &Dataset::afterScroll, this, followCurrent);
        // Moves made while the controls were disabled.
        d->datasetLinks << connect(dataset, &Dataset::controlsEnabled, this, followCurrent);
        d->datasetLinks << connect(dataset, &QObject::destroyed, this, [this] {
            d->datasetLinks.clear();
            resetFromDataset();
        });
    }
    resetFromDataset();
}

void DatasetModel::resetFromDataset()
{
    beginResetModel();
    d->resolveColumns();
    d->rows = d->dataset && d->dataset->isActive() ? d->dataset->recordCount() : 0;
    // Known before the views hear of the reset, so that linked views land on it.
    d->current = d->dataset && d->dataset->isActive() ? d->dataset->currentRow() : -1;
    endResetModel();
    // Sent even when the row is unchanged, so linked views reselect it after the reset cleared
    // their selection.
    emit currentRowChanged(d->current);
}

void DatasetModel::setColumns(const QStringList &fieldNames)
{
    d->columns = fieldNames;
    resetFromDataset();
}

// The columns actually shown, which can be fewer than the names passed to setColumns.
QStringList DatasetModel::columns() const
{
    QStringList out;
    for (int c = 0; c < d->fieldOfColumn.size(); ++c)
        out.append(fieldName(c));
    return out;
}

QString DatasetModel::fieldName(int column) const
{
    if (!d->dataset || column < 0 || column >= d->fieldOfColumn.size())
        return {};
    return d->dataset->field(d->fieldOfColumn[column]).name();
}

int DatasetModel::fieldIndexOfColumn(int column) const
{
    return d->dataset && column >= 0 && column < d->fieldOfColumn.size() ? d->fieldOfColumn[column] : -1;
}

int DatasetModel::columnOfField(const QString &name) const
{
    if (!d->dataset)
        return -1;
    const int f = d->dataset->fieldIndex(name);
    // -1 both when the dataset lacks the field and when the field is not among the shown columns.
    return f < 0 ? -1 : int(d->fieldOfColumn.indexOf(f));
}

void DatasetModel::setHeaderCaption(const QString &fieldName, const QString &caption)
{
    // Kept even for a field not shown now, so it applies if the field appears later; only a shown
    // column tells the views.
    d->captions.insert(fieldName.toLower(), caption);
    const int c = columnOfField(fieldName);
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

QString DatasetModel::headerCaption(const QString &fieldName) const
{
    // A caption given to the model wins, then the dataset's display label, then the name itself.
    const auto it = d->captions.constFind(fieldName.toLower());
    if (it != d->captions.constEnd())
        return it.value();
    if (d->dataset) {
        const int f = d->dataset->fieldIndex(fieldName);
        if (f >= 0)
            return d->dataset->displayLabel(f);
    }
    return fieldName;
}

void DatasetModel::setCheckable(bool checkable)
{
    d->checkable = checkable;
    // The reset makes views ask again for the flags and check states of column 0.
    resetFromDataset();
}

bool DatasetModel::isCheckable() const { return d->checkable; }
void DatasetModel::setReadOnly(bool readOnly) { d->readOnly = readOnly; }
bool DatasetModel::isReadOnly() const { return d->readOnly; }
void DatasetModel::setPostImmediately(bool on) { d->postImmediately = on; }
int DatasetModel::currentRow() const { return d->current; }

void DatasetModel::setCurrentRow(int row)
{
    // Ignored while controls are disabled; moveTo posts any pending edit first and refuses rows
    // out of range, and the new row returns to the views through afterScroll.
    if (!d->dataset || !d->dataset->isActive() || d->dataset->controlsDisabled())
        return;
    if (row == d->dataset->currentRow())
        return;
    d->dataset->moveTo(row);
}

// Links both ways: dataset moves select the row in the view, and the view's current-row changes
// move the dataset; each side stops when the row is already current, so one move does not bounce
// back.
void DatasetModel::linkView(QAbstractItemView *view)
{
    if (!view)
        return;
    auto follow = [this, view](int row) {
        QItemSelectionModel *sel = view->selectionModel();
        if (!sel || sel->model() != this || row < 0 || row >= rowCount())
            return;
        if (sel->currentIndex().row() == row)
            return;
        // The view keeps its column and the whole row is selected; with no current index, column 0
        // is used.
        const int column = sel->currentIndex().isValid() ? sel->currentIndex().column() : 0;
        sel->setCurrentIndex(index(row, column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    connect(this, &DatasetModel::currentRowChanged, view, follow);
    // The view may get a new selection model; hook each one once.
    auto hooked = std::make_shared<QPointer<QItemSelectionModel>>();
    auto hookSelection = [this, view, hooked] {
        QItemSelectionModel *sel = view->selectionModel();
        if (!sel || *hooked == sel)
            return;
        *hooked = sel;
        connect(sel, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &now) {
            if (now.isValid())
                setCurrentRow(now.row());
        });
    };
    hookSelection();
    // After a reset, a selection model the view now has is hooked and the current row is selected
    // again.
    connect(this, &QAbstractItemModel::modelReset, view, [hookSelection, follow, this] {
        hookSelection();
        follow(d->current);
    });
    follow(d->current);
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->rows;
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->fieldOfColumn.size();
}

// NULL gives empty text; byte arrays show "(BLOB)" for blob fields and their UTF-8 text otherwise.
QString DatasetModel::displayText(const QVariant &value, FieldKind kind)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QByteArray)
        return kind == FieldKind::Blob ? QStringLiteral("(BLOB)") : QString::fromUtf8(value.toByteArray());
    if (kind == FieldKind::DateTime && value.typeId() == QMetaType::QString) {
        // The embedded engine's stored forms, shown without parsing them (painting and the
        // search panel ask for many of these).
        const QString s = value.toString();
        if (s.size() == 10 && s.at(4) == QLatin1Char('-') && s.at(7) == QLatin1Char('-'))
            return s;
        // A time of exactly midnight shows as the date alone: a 19-character value ending in "
        // 00:00:00" gives its first 10 characters.
        if (s.size() == 19 && s.at(4) == QLatin1Char('-') && s.at(10) == QLatin1Char(' ') && s.at(13) == QLatin1Char(':'))
            return s.endsWith(QLatin1String(" 00:00:00")) ? s.left(10) : s;
    }
    if (kind == FieldKind::DateTime || value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate) {
        QDateTime dt;
        if (value.typeId() == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (value.typeId() == QMetaType::QDate)
            dt = value.toDate().startOfDay();
        else {
            // Other texts are trimmed, a 'T' separator becomes a space, and they are parsed as
            // date and time, then as a date alone; when both fail the text shows unchanged.
            QString s = value.toString().trimmed();
            s.replace(QLatin1Char('T'), QLatin1Char(' '));
            dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!dt.isValid())
                dt = QDateTime::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
        }
        if (dt.isValid())
            return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                            : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return value.toString();
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // Money keeps two decimals, so 12.5 shows 12.50; other floats use 15 significant digits,
        // so 0.1 + 0.2 shows 0.3.
        if (kind == FieldKind::Money)
            return QString::number(value.toDouble(), 'f', 2);
        return QString::number(value.toDouble(), 'g', 15);
    }
    return value.toString();
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !d->dataset || !d->dataset->isActive())
        return {};
    const int row = index.row();
    // The dataset can hold fewer rows than the views were told until its row signals arrive, so
    // both counts bound the row.
    if (row < 0 || row >= d->rows || row >= d->dataset->recordCount() || index.column() >= d->fieldOfColumn.size())
        return {};
    const int f = d->fieldOfColumn[index.column()];
    const FieldKind kind = d->dataset->fieldKind(f);
    switch (role) {
    case Qt::DisplayRole:
        return displayText(d->dataset->value(row, f), kind);
    case Qt::EditRole:
        return d->dataset->value(row, f);
    case Qt::TextAlignmentRole:
        if (kind == FieldKind::Integer || kind == FieldKind::Float || kind == FieldKind::Money)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    // Ticks are kept by the dataset, so they follow its rows through sorting; only column 0 has a
    // check box.
    case Qt::CheckStateRole:
        if (d->checkable && index.column() == 0)
            return d->dataset->isTicked(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !d->dataset || !d->dataset->isActive() || index.row() >= d->dataset->recordCount())
        return false;
    // Ticking comes before the read-only checks, so it works on a read-only model or dataset.
    if (role == Qt::CheckStateRole && d->checkable && index.column() == 0) {
        d->dataset->setTicked(index.row(), value.toInt() == Qt::Checked);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    if (role != Qt::EditRole || d->readOnly || d->dataset->isReadOnly())
        return false;
    const int f = d->fieldOfColumn.value(index.column(), -1);
    if (f < 0)
        return false;
    // Dataset::setValue edits only the current record, so the row is made current first, which
    // posts an edit pending on another row.
    if (d->dataset->currentRow() != index.row())
        d->dataset->moveTo(index.row());
    try {
        d->dataset->setValue(d->dataset->field(f).name(), value);
        // With postImmediately off the edit stays pending until the next move or post.
        if (d->postImmediately)
            d->dataset->post();
    } catch (const DbError &e) {
        // A cell edit the database refuses is dropped and explained; nothing is half-written.
        d->dataset->cancel();
        prompt().warning(e.reason(), systemCaption());
        return false;
    }
    return true;
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Row numbers start at 1, like recNo.
    if (orientation == Qt::Vertical)
        return section + 1;
    return headerCaption(fieldName(section));
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // setData repeats the read-only checks, so a caller that ignores these flags still cannot
    // edit.
    if (!d->readOnly && d->dataset && !d->dataset->isReadOnly())
        f |= Qt::ItemIsEditable;
    if (d->checkable && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void DatasetModel::sort(int column, Qt::SortOrder order)
{
    const QString name = fieldName(column);
    if (!d->dataset || name.isEmpty())
        return;
    // Sorting is the dataset's client-side sort on the column's field; an unknown column does
    // nothing.
    d->dataset->setSort(order == Qt::DescendingOrder ? name + QLatin1String(" DESC") : name);
}

} // namespace wage
