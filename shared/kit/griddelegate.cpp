/*
 * Paints cells and writes edits for a GridModel. Check columns paint as usual, columns with a
 * progress hook draw a bar with centred text, and the model's style hook may recolour other cells.
 * Edits are written inside guardHandler, so a write the model refuses is handled in this frame.
 */
#include "kit/griddelegate.h"

#include "core/handlerguard.h"
#include "kit/gridmodel.h"

#include <QItemEditorFactory>
#include <QMetaProperty>
#include <QPainter>

namespace wage {

GridDelegate::GridDelegate(GridModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Check columns are painted by the base delegate alone, without consulting any hook.
    if (m_model->isCheckColumn(index.column())) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Hooks are keyed by the model's grid column, not by the view's column index.
    const int gc = m_model->gridColumn(index.column());
    if (const ProgressHook hook = m_model->progressHook(gc)) {
        const ProgressCell cell = hook(index.row());
        painter->save();
        // The frame is inset one pixel at top and left and two at right and bottom; the bar starts
        // one pixel inside the frame.
        const QRect r = option.rect.adjusted(1, 1, -2, -2);
        painter->fillRect(option.rect, option.palette.base());
        QRect bar = r.adjusted(1, 1, 0, 0);
        // Percent is clamped to 0..100. For example, a 100-pixel bar at 37 percent is 37 pixels
        // wide, and at 0 percent nothing is filled.
        bar.setWidth(bar.width() * qBound(0, cell.percent, 100) / 100);
        if (bar.width() > 0)
            painter->fillRect(bar, cell.bar);
        painter->setPen(QColor(0x80, 0x80, 0x80));
        painter->drawRect(r);
        painter->setPen(Qt::black);
        painter->drawText(option.rect, Qt::AlignCenter, cell.text);
        painter->restore();
        return;
    }
    CellStyle style;
    const CellStyleHook &hook = m_model->styleHook();
    // A hook that returns false leaves the cell to the default painting.
    if (hook && hook(index.row(), gc, &style)) {
        QStyleOptionViewItem opt(option);
        if (style.background.isValid()) {
            painter->fillRect(option.rect, style.background);
            // A cell with its own background drops the selected state, so the selection highlight
            // does not paint over that fill.
            opt.state &= ~QStyle::State_Selected;
        }
        if (style.foreground.isValid()) {
            // Both roles get the foreground, so the text keeps its colour while the cell is
            // selected.
            opt.palette.setColor(QPalette::Text, style.foreground);
            opt.palette.setColor(QPalette::HighlightedText, style.foreground);
        }
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // What QStyledItemDelegate::setModelData does, with the write in this frame: writing the value
    // may first post the record being left, which the database can refuse, and that refusal must
    // not unwind through Qt's own frames (they neither expect nor clean up after exceptions).
    QByteArray property = editor->metaObject()->userProperty().name();
    // Editors without a user property fall back to the factory's value property for the type of
    // the model's edit data.
    if (property.isEmpty()) {
        const QItemEditorFactory *factory = itemEditorFactory() ? itemEditorFactory() : QItemEditorFactory::defaultFactory();
        property = factory->valuePropertyName(model->data(index, Qt::EditRole).userType());
    }
    if (property.isEmpty())
        return;
    const QVariant value = editor->property(property.constData());
    // The editor window's title is passed to guardHandler, with a fixed caption when the title is
    // empty.
    const QString title = editor->window()->windowTitle();
    guardHandler(title.isEmpty() ? QStringLiteral("提示") : title, [&] { model->setData(index, value, Qt::EditRole); });
}

} // namespace wage
