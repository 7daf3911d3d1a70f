#include "kit/rowheader.h"

#include <private/qheaderview_p.h>

namespace wage {

RowHeader::RowHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    // As a table view's own row header: a press on a row number selects the row.
    setSectionsClickable(true);
    setHighlightSections(true);
}

void RowHeader::sectionsInserted(const QModelIndex &parent, int logicalFirst, int logicalLast)
{
    auto *p = static_cast<QHeaderViewPrivate *>(d_ptr.data());
    // Appended at the end, in logical and visual order, to positions that were all known.
    const bool extend = parent == rootIndex() && !p->sectionStartposRecalc && logicalFirst == count()
                        && !sectionsMoved() && logicalLast >= logicalFirst;
    const qsizetype before = p->sectionItems.size();
    QHeaderView::sectionsInserted(parent, logicalFirst, logicalLast);
    if (!extend || !p->sectionStartposRecalc || before != count() - (logicalLast - logicalFirst + 1)
        || p->sectionItems.size() != count())
        return;
    // The same sum the header's own walk makes, over the new sections only.
    int position = before > 0 ? p->sectionItems.at(before - 1).calculatedEndPos() : 0;
    for (qsizetype i = before; i < p->sectionItems.size(); ++i) {
        const QHeaderViewPrivate::SectionItem &item = p->sectionItems.at(i);
        item.calculated_startpos = position;
        position += int(item.size);
    }
    p->sectionStartposRecalc = false;
}

} // namespace wage
