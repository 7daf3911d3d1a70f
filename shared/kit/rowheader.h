#pragma once
// The row header of the system's grids. Qt's header keeps the position of every section and
// forgets them all whenever sections are added, so that the first position asked for after a
// batch of new records walks every row: tens of milliseconds at ten million records. Records
// added at the end only extend what it knew, and this header extends it instead.
#include <QHeaderView>

namespace wage {

class RowHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit RowHeader(QWidget *parent = nullptr);

protected Q_SLOTS:
    // The base class connects the model's rowsInserted to its slot of this name by signature,
    // which finds this one first.
    void sectionsInserted(const QModelIndex &parent, int logicalFirst, int logicalLast);
};

} // namespace wage
