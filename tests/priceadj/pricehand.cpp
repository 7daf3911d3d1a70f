/*
 * Drives the adjustment form with real mouse clicks and key presses through QTest, settling the
 * event loop after each action. The low-level helpers check that a control is present, visible and
 * enabled, or that an item or row exists, before using it. addCondition and the whole-run helpers
 * compose them in the order a clerk follows: query, tab, process or sheet line, item, value,
 * range, base-data box, run button. A failed ASSERT ends only the helper it is in, so a composite
 * helper goes on with its next step.
 */
#include "pricehand.h"

#include "pricefixture.h"

#include "core/appdir.h"
#include "core/textcodec.h"
#include "kit/datagrid.h"
#include "kit/gridmodel.h"
#include "kit/tchoice.h"
#include "priceadj/radiogroup.h"
#include "priceadj/tgxtzform.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace pricetest {

namespace {

// Runs pending events so that handlers triggered by the last input have finished before anything
// is checked.
void settle()
{
    QCoreApplication::processEvents();
}

} // namespace

void click(QWidget *widget)
{
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString() << " is not on screen";
    ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString() << " is disabled";
    // Clicks the widget's centre with no modifiers, as a plain left click.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
}

// The tab is reached by clicking its rectangle on the bar, so a hidden tab fails instead of being
// switched to programmatically; only the first tab with that title is tried.
void clickTab(QTabWidget *tabs, const QString &title)
{
    QTabBar *bar = tabs->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            ASSERT_TRUE(tabs->isTabVisible(i));
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            settle();
            // Confirms the click really switched pages; a handler that refuses the switch fails
            // here.
            ASSERT_EQ(tabs->currentIndex(), i);
            return;
        }
    }
    FAIL() << "no tab " << title.toStdString();
}

// Ctrl+A then Delete clears whatever the box held before typing; the final check compares exactly,
// so input that a validator or length limit alters fails the test.
void type(QLineEdit *edit, const QString &text)
{
    click(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    settle();
    ASSERT_EQ(edit->text(), text);
}

// The index is found before opening so a missing item fails without leaving a drop-down open.
void choose(QComboBox *box, const QString &item)
{
    const int index = box->findText(item);
    ASSERT_GE(index, 0) << "no item " << item.toStdString() << " in " << box->objectName().toStdString();
    click(box);
    QAbstractItemView *list = box->view();
    ASSERT_TRUE(list->isVisible()) << "the drop-down did not open";
    // The open list ignores a mouse release that comes at once (it takes it for the end of the
    // opening click), so the item is reached with the arrow keys and taken with Enter.
    QTest::keyClick(list, Qt::Key_Home);
    // Home then index Down presses lands on the item, e.g. index 2 takes two Down presses from the
    // first item.
    for (int i = 0; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    // Confirms the Enter selected the intended index rather than a neighbour.
    ASSERT_EQ(box->currentIndex(), index);
}

namespace {

// Compares trimmed text so padded stored values still match; gives -1 when the grid has no
// dataset, the field is missing or no row matches.
int rowWith(wage::DataGrid *grid, const QString &keyField, const QString &key)
{
    wage::Dataset *ds = grid->dataset();
    const int c = ds ? ds->fieldIndex(keyField) : -1;
    for (int row = 0; c >= 0 && row < ds->recordCount(); ++row)
        if (ds->value(row, c).toString().trimmed() == key)
            return row;
    return -1;
}

// Scrolling first makes the cell's visual rectangle non-empty even for rows or columns outside the
// viewport.
void clickAt(QTableView *view, int row, int viewColumn)
{
    const QModelIndex cell = view->model()->index(row, viewColumn);
    view->scrollTo(cell);
    const QRect r = view->visualRect(cell);
    ASSERT_FALSE(r.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    settle();
}

} // namespace

// With no field given the key field's own cell is clicked; the dataset column is mapped to the
// view column because the grid may order or hide columns.
void clickCell(wage::DataGrid *grid, const QString &keyField, const QString &key, const QString &field)
{
    ASSERT_TRUE(grid->isVisible());
    const int row = rowWith(grid, keyField, key);
    ASSERT_GE(row, 0) << "no row " << key.toStdString();
    const int column = grid->columnOfField(field.isEmpty() ? keyField : field);
    ASSERT_GE(column, 0);
    clickAt(grid->view(), row, grid->gridModel()->viewColumn(column));
}

// Column 0 of the view is the tick box; each click toggles, so a row already ticked would become
// unticked and fail the check.
void tickRows(wage::DataGrid *grid, const QString &keyField, const QStringList &keys)
{
    ASSERT_TRUE(grid->hasCheckBoxes());
    for (const QString &key : keys) {
        const int row = rowWith(grid, keyField, key);
        ASSERT_GE(row, 0) << "no row " << key.toStdString();
        clickAt(grid->view(), row, 0);
        ASSERT_TRUE(grid->dataset()->isTicked(row)) << key.toStdString();
    }
}

// The builder's controls are found by object name inside choice1, then filled in the same order a
// clerk uses.
void addCondition(TGxtzForm *form, const QString &caption, const QString &op, const QString &value)
{
    choose(form->choice1->findChild<QComboBox *>(QStringLiteral("ComboBox_Field")), caption);
    choose(form->choice1->findChild<QComboBox *>(QStringLiteral("ComboBox_Op")), op);
    type(form->choice1->findChild<QLineEdit *>(QStringLiteral("Edit_Value")), value);
    click(form->choice1->findChild<QPushButton *>(QStringLiteral("btn_Add")));
}

// An absent or unreadable log gives an empty string; the file is decoded as GBK.
QString errorLog()
{
    QFile f(wage::programFile(QStringLiteral("Error.Log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return wage::fromGbk(f.readAll());
}

// Clicks the first radio button whose text matches exactly and checks it became checked.
void clickRadio(QWidget *group, const QString &item)
{
    for (QRadioButton *b : group->findChildren<QRadioButton *>()) {
        if (b->text() == item) {
            click(b);
            ASSERT_TRUE(b->isChecked());
            return;
        }
    }
    FAIL() << "no radio button " << item.toStdString();
}

void queryByHand(PriceWindow &w)
{
    click(w.form->BitBtn2);
}

// After the process click, the host's current gsxu_no is compared to the process, proving the
// click moved the host to that process's records.
void singleRunByHand(PriceWindow &w, const QString &process, const QString &value, bool sync, const QStringList &tickedDjNos,
                     bool query)
{
    if (query)
        queryByHand(w);
    clickTab(w.form->PageControl2, QStringLiteral("2、 符合条件的产品及工序"));
    clickCell(w.form->DBGrid1, QStringLiteral("工序编号"), process);
    ASSERT_EQ(w.form->hostDataset()->value(QStringLiteral("gsxu_no")).toString().trimmed(), process);
    choose(w.form->ComboBox2, QStringLiteral("单价"));
    type(w.form->LEdit1, value);
    // An empty tick list means the whole displayed range; otherwise the ticked-rows range is
    // chosen before ticking the rows.
    if (tickedDjNos.isEmpty()) {
        clickRadio(w.form->RadioGroup2, QStringLiteral("显示的全部记录"));
    } else {
        clickRadio(w.form->RadioGroup2, QStringLiteral("选中的记录"));
        tickRows(w.form->DBGrid2, QStringLiteral("dj_no"), tickedDjNos);
    }
    // The box is clicked only when its state differs from sync, since a click toggles it.
    if (w.form->CheckBox1->isChecked() != sync)
        click(w.form->CheckBox1);
    ASSERT_EQ(w.form->CheckBox1->isChecked(), sync);
    click(w.form->BitBtn7);
}

// BitBtn4 runs the sheet as one statement and BitBtn13 line by line.
void sheetRunByHand(PriceWindow &w, bool byStatement, bool query)
{
    if (query)
        queryByHand(w);
    clickTab(w.form->PageControl2, QStringLiteral("导入调价表"));
    choose(w.form->ComboBox2, QStringLiteral("单价"));
    // The line-by-line run starts at the current line: the first one is clicked.
    if (!byStatement && !w.form->F_PriceAdjust->isEmpty()) {
        // The first line is taken in the sheet dataset's current order, and that line is clicked
        // so the line-by-line run starts from it.
        const QString first = w.form->F_PriceAdjust->value(0, w.form->F_PriceAdjust->fieldIndex(QStringLiteral("gsxu_no"))).toString();
        clickCell(w.form->DBGridEh_Imp, QStringLiteral("gsxu_no"), first.trimmed());
    }
    click(byStatement ? w.form->BitBtn4 : w.form->BitBtn13);
}

// The global page is chosen before the query, so the query runs on that page.
void globalRunByHand(PriceWindow &w, const QString &op, const QString &value, bool query)
{
    clickTab(w.form->PageControl1, QStringLiteral("全局调整"));
    if (query)
        queryByHand(w);
    // Source and target item are both the price, so the run computes 单价 from 单价 with the given
    // operator and value.
    choose(w.form->ComboBox3, QStringLiteral("单价"));
    choose(w.form->ComboBox4, QStringLiteral("单价"));
    choose(w.form->ComboBox5, op);
    type(w.form->Edit2, value);
    clickRadio(w.form->RadioGroup3, QStringLiteral("显示的全部记录"));
    click(w.form->BitBtn9);
}

} // namespace pricetest
