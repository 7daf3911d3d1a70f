#pragma once
// A clerk at the adjustment window: left clicks and key strokes on the real widgets, the way a
// person reaches each control (a tab is clicked before its buttons, a drop-down is opened and
// its item clicked). Each helper fails the test when the control is not there to be used.
#include <QString>
#include <QStringList>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QTabWidget;
class QWidget;
class TGxtzForm;

namespace wage { class DataGrid; }

namespace pricetest {

void click(QWidget *widget);
void clickTab(QTabWidget *tabs, const QString &title);
// Clicks into the box, selects what is there and types the text.
void type(QLineEdit *edit, const QString &text);
// Opens the drop-down with a click and clicks the item.
void choose(QComboBox *box, const QString &item);
// Clicks the cell of a grid's field in the first row whose field `keyField` shows `key`.
void clickCell(wage::DataGrid *grid, const QString &keyField, const QString &key, const QString &field = {});
// Clicks the tick box of the rows whose `keyField` is one of `keys`.
void tickRows(wage::DataGrid *grid, const QString &keyField, const QStringList &keys);

// The condition builder of the window: a field, an operator and a value, then "添加条件".
void addCondition(TGxtzForm *form, const QString &caption, const QString &op, const QString &value);

// The texts of Error.Log in the program directory.
QString errorLog();

class PriceWindow;

// Whole steps as a clerk takes them (`query`: 查询 first; without it the process or sheet shown
// stays).
// 查询 on the page showing.
void queryByHand(PriceWindow &w);
// 查询, the process clicked in the process list, the item, the value, the range "显示的全部记录"
// (or the ticked rows), the base-data box as asked, then 调整.
void singleRunByHand(PriceWindow &w, const QString &process, const QString &value, bool sync,
                     const QStringList &tickedDjNos = {}, bool query = true);
// 查询, the tab "导入调价表", the item, the first line clicked, then 调价 (line by line) or 批量调价.
void sheetRunByHand(PriceWindow &w, bool byStatement, bool query = true);
// The page "全局调整", 查询, 单价 = 单价 <op> <value> over every displayed record, then 调整.
void globalRunByHand(PriceWindow &w, const QString &op, const QString &value, bool query = true);
// Clicks the radio button `item` of a radio group.
void clickRadio(QWidget *group, const QString &item);

} // namespace pricetest
