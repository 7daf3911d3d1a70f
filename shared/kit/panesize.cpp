/*
 * Holds one splitter pane at a chosen size through a PaneHolder child object. keepPaneSize finds
 * the holder for a splitter and pane, or creates it; paneSize reads the held size or, when there
 * is no holder, the pane's current size. The holder applies the size again on every Resize or Show
 * event of the splitter, and takes over the size from handle drags.
 */
#include "kit/panesize.h"

#include <QEvent>
#include <QPointer>
#include <QSplitter>

namespace wage {

namespace {

class PaneHolder : public QObject {
public:
    // Parented to the splitter, so it is deleted with it.
    PaneHolder(QSplitter *splitter, int pane, int size) : QObject(splitter), m_splitter(splitter), m_pane(pane), m_size(size)
    {
        setObjectName(QStringLiteral("wage.paneHolder"));
        // Stretch 0 for the held pane and 1 for the others, so when the splitter grows the extra
        // space goes to the others.
        splitter->setStretchFactor(pane, 0);
        for (int i = 0; i < splitter->count(); ++i)
            if (i != pane)
                splitter->setStretchFactor(i, 1);
        // Held at a size the window has no room for, the pane would squeeze its neighbours to
        // nothing: every pane keeps at least its minimum size instead.
        splitter->setChildrenCollapsible(false);
        splitter->installEventFilter(this);
        // A dragged handle is the user's new size.
        connect(splitter, &QSplitter::splitterMoved, this, [this] { m_size = m_splitter->sizes().value(m_pane, m_size); });
        apply();
    }

    int size() const { return m_size; }
    void setSize(int size)
    {
        m_size = size;
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Before the splitter's own resize handling, so that handling finds the sizes fitting.
        if (watched == m_splitter && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            apply();
        return false;
    }

private:
    // Usable length is the contents rect minus one handle between each pair of shown panes: 800
    // wide, three shown, handle width 5 gives 790. It does nothing before layout, or when the pane
    // index is out of range or the pane is hidden.
    void apply()
    {
        const int count = m_splitter->count();
        if (m_pane < 0 || m_pane >= count)
            return;
        const bool vertical = m_splitter->orientation() == Qt::Vertical;
        int total = vertical ? m_splitter->contentsRect().height() : m_splitter->contentsRect().width();
        int shown = 0;
        for (int i = 0; i < count; ++i)
            if (!m_splitter->widget(i)->isHidden())
                ++shown;
        total -= qMax(0, shown - 1) * m_splitter->handleWidth();
        if (total <= 0 || m_splitter->widget(m_pane)->isHidden())
            return;
        // Clamped at 0: a held size larger than the splitter leaves nothing for the others.
        const int rest = qMax(0, total - m_size);
        QList<int> sizes = m_splitter->sizes();
        int othersBefore = 0;
        for (int i = 0; i < count; ++i)
            if (i != m_pane && !m_splitter->widget(i)->isHidden())
                othersBefore += qMax(0, sizes.at(i));
        // The other panes share what is left as they shared it before.
        int given = 0, lastOther = -1;
        for (int i = 0; i < count; ++i) {
            if (i == m_pane || m_splitter->widget(i)->isHidden())
                continue;
            // Proportional split of what is left: rest 500 over others of 100 and 300 gives 125
            // and 375; if all others were 0 they share it equally.
            sizes[i] = othersBefore > 0 ? int(qint64(rest) * sizes.at(i) / othersBefore) : rest / qMax(1, shown - 1);
            given += sizes[i];
            lastOther = i;
        }
        // The remainder lost to integer division goes to the last shown pane, so the sizes add up
        // to the total.
        if (lastOther >= 0)
            sizes[lastOther] += rest - given;
        sizes[m_pane] = m_size;
        if (sizes != m_splitter->sizes())
            m_splitter->setSizes(sizes);
    }

    QPointer<QSplitter> m_splitter;
    int m_pane;
    int m_size;
};

PaneHolder *holderOf(QSplitter *splitter, int pane)
{
    for (QObject *o : splitter->children()) {
        auto *h = dynamic_cast<PaneHolder *>(o);
        // Matched by type, object name and the pane property, so one splitter can hold several
        // panes.
        if (h && o->objectName() == QLatin1String("wage.paneHolder") && o->property("wage.pane").toInt() == pane)
            return h;
    }
    return nullptr;
}

} // namespace

void keepPaneSize(QSplitter *splitter, int pane, int size)
{
    if (!splitter)
        return;
    if (PaneHolder *h = holderOf(splitter, pane)) {
        h->setSize(size);
        return;
    }
    auto *h = new PaneHolder(splitter, pane, size);
    // The property is set after construction, so holderOf finds the holder only from the next call
    // on.
    h->setProperty("wage.pane", pane);
}

int paneSize(QSplitter *splitter, int pane)
{
    if (!splitter)
        return 0;
    if (PaneHolder *h = holderOf(splitter, pane))
        return h->size();
    // Without a holder it returns the pane's current size, or 0 for an index that does not exist.
    return splitter->sizes().value(pane);
}

} // namespace wage
