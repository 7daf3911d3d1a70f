// The estimating window: its arithmetic, the write-back of a price and the wage-difference
// analysis on real databases of both dialects.
#include "wagehostfixture.h"

#include "estprice/estcalc.h"
#include "estprice/tyggjform.h"

#include "core/inifile.h"
#include "core/wageerror.h"
#include "db/dataset.h"
#include "kit/datagrid.h"
#include "kit/helpwindow.h"
#include "kit/tradiogroup.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QTest>
#include <QToolButton>
#include <QAbstractButton>
#include <QDir>
#include <QMap>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace wagetest;
using namespace estprice;

// Expected texts show the rule formatNumber keeps: at most 15 significant digits, rounded, with no
// trailing zeros, and exponent form with a capital E for very large or very small values. For
// example, 180/1.17 is 153.8461538461538…, which rounds at the fifteenth digit to
// 153.846153846154, and 0.00001 becomes "1E-5" rather than "0.00001".
TEST(EstpriceTest, NumbersAreWrittenWithFifteenSignificantDigits)
{
    const struct {
        long double value;
        const char *text;
    } cases[] = {{180.0L / 1.17L, "153.846153846154"}, {180, "180"}, {1.5L, "1.5"}, {1.0L / 3, "0.333333333333333"},
                 {0, "0"}, {-2.5L, "-2.5"}, {1e20L, "1E20"}, {0.00001L, "1E-5"}, {123456789012345678.0L, "1.23456789012346E17"}};
    for (const auto &c : cases)
        EXPECT_EQ(formatNumber(c.value), QString::fromUtf8(c.text)) << c.text;
    // readNumber throws WageError for an empty string, a comma decimal separator, the words inf
    // and nan, and a value too large to hold; no case returns a fallback number.
    for (const char *bad : {"abc", "", "1,5", "inf", "nan", "1e999"})
        EXPECT_THROW(readNumber(QString::fromUtf8(bad)), WageError) << bad;
    // Surrounding spaces are tolerated, so only the number itself has to parse.
    EXPECT_EQ(static_cast<double>(readNumber(QStringLiteral(" 2.5 "))), 2.5);
}

// The price is the wage divided by the product of the three middle values, and the wage is the
// price times that product. Example: 25×8×10 = 2000, 3000/2000 = 1.5, and 1.5×2000 = 3000.
TEST(EstpriceTest, WageAndPriceEstimates)
{
    WageResult r = estimateWage(FromWage, {"3000", "25", "8", "10", "0"});
    EXPECT_EQ(r.price.value_or(QString()), QStringLiteral("1.5"));
    // Each mode fills only its own output, so the wage stays empty when the price is computed.
    EXPECT_FALSE(r.wage);
    r = estimateWage(FromPrice, {"0", "25", "8", "10", "1.5"});
    EXPECT_EQ(r.wage.value_or(QString()), QStringLiteral("3000"));
    // A zero factor leaves the price as it is and says why.
    for (const char *days : {"0", "0.0"}) {
        // Both "0" and "0.0" count as zero, so the check is on the parsed value rather than the
        // text.
        r = estimateWage(FromWage, {"3000", days, "8", "10", "7"});
        EXPECT_FALSE(r.price) << days;
        EXPECT_FALSE(r.note.isEmpty());
    }
    // A factor that does not parse makes the call throw rather than return a note.
    EXPECT_THROW(estimateWage(FromWage, {"3000", "x", "8", "10", "7"}), WageError);
    // Three factors of 1e300 multiply far past the range, and the call must throw instead of
    // returning a result built on an overflowed value.
    EXPECT_THROW(estimateWage(FromPrice, {"0", "1e300", "1e300", "1e300", "1"}), WageError) << "overflow is no price";
}

// Each case runs cartonEstimate with length, width, height and unit price. The tax flag set
// divides by 1.17: product 4 gives 12×5×3 = 180, or 180/1.17 = 153.846153846154 with the flag set.
TEST(EstpriceTest, CartonEstimates)
{
    const struct {
        int product;
        const char *l, *w, *h, *p;
        bool tax;
        const char *estimate;
    } cases[] = {
        {4, "12", "5", "0", "3", true, "153.846153846154"},
        {4, "12", "5", "0", "3", false, "180"},
        // The box halves its width inside the second factor: (100+5+160)*(2.5+10+40)*2.
        {0, "100", "5", "10", "1", false, "27825"},
        {1, "100", "50", "10", "1", false, "19000"},
        {2, "10", "20", "5", "1", false, "4200"},
        {3, "10", "20", "5", "1", false, "11000"},
    };
    for (const auto &c : cases) {
        const auto r = cartonEstimate(c.product, c.l, c.w, c.h, c.p, c.tax);
        // cartonEstimate returns an optional, which is empty for a product index it does not know,
        // as the -1 case below shows.
        ASSERT_TRUE(r) << c.product;
        EXPECT_EQ(r->estimate, QString::fromUtf8(c.estimate)) << c.product;
    }
    // The caption names the ÷1.17 step even when the tax flag is off, so it describes the formula
    // and not the chosen option.
    EXPECT_EQ(cartonEstimate(0, "1", "1", "1", "1", false)->caption,
              QStringLiteral("箱子估价:（长+宽+160）×（宽/2 +高+40）×2×单价÷1.17"));
    EXPECT_EQ(cartonEstimate(4, "1", "1", "1", "1", false)->caption, QStringLiteral("垫板估价:长×宽×单价÷1.17"));
    EXPECT_FALSE(cartonEstimate(-1, "1", "1", "1", "1", false));
}

// cutting is always fed length 100, width 40, height 50 and count 3, so every expected number can
// be traced from its label. For example, "（长+50）×（宽1/2 +高+15）×2" gives 150, 20+50+15 = 85, and 3×2
// = 6. The box bottom gives 100+2×50 = 200, 40+2×50 = 140, and 3 with no doubling.
TEST(EstpriceTest, CuttingTable)
{
    const struct {
        int category, kind;
        const char *first, *second, *count, *label;
    } cases[] = {
        {0, 0, "150", "85", "6", "五层箱子大片（长+50）“×”（宽1/2 +高+15）×2"},
        {0, 1, "90", "230", "6", "五层箱子小片（宽+50）“×\"（高 +180）×2"},
        {0, 2, nullptr, nullptr, "55", "五层箱子压印（高+5）"},
        {0, 3, nullptr, nullptr, "-75", "五层箱子反压印（高-200）÷2 "},
        {1, 0, "160", "95", "6", "七层箱子大片（长+60）“×”（宽1/2 +高+25）×2"},
        {2, 3, "180", "50", "6", "930以下筒形（长+宽+40）“× ” 高×2"},
        {3, 0, "140", "50", "6", "930以上筒形大片（长+40）“×”高  ×2"},
        {3, 1, "80", "50", "6", "930以上筒形小片(宽+40）“×”高   ×2"},
        {4, 2, "200", "140", "3", "箱底（长+高×2）×（宽+高×2）"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const CuttingResult r = cutting(c.category, c.kind, "100", "40", "50", "3");
        // An absent optional is compared as "-", so "empty" and "present" stay distinct in a
        // single equality.
        EXPECT_EQ(r.first.value_or(QStringLiteral("-")), c.first ? QString::fromUtf8(c.first) : QStringLiteral("-"));
        EXPECT_EQ(r.second.value_or(QStringLiteral("-")), c.second ? QString::fromUtf8(c.second) : QStringLiteral("-"));
        EXPECT_EQ(r.count.value_or(QStringLiteral("-")), QString::fromUtf8(c.count));
        EXPECT_EQ(r.label, QString::fromUtf8(c.label));
        EXPECT_TRUE(r.error.isEmpty());
    }
}

namespace {

// Builds a host on the chosen dialect with one product and two processes. It requeries the f_ijpn
// master after the inserts so that the rows are visible, and only then attaches the window and
// runs SetUpData, which works on that loaded data.
struct Estimator {
    explicit Estimator(wage::Dialect dialect = wage::Dialect::Access) : host(dialect)
    {
        host.exec(QStringLiteral("insert into f_ijpn (ip_no,ip_name) values ('A01','纸箱')"));
        // The doubled quote stores the process number G'1, so every statement the window builds
        // from it must quote it correctly.
        host.exec(QStringLiteral("insert into f_ipgx (ip_id,gsxu_no,ip_gsxu,ip_djjw) values (1,'G''1','开槽',0.5)"));
        host.exec(QStringLiteral("insert into f_ipgx (ip_id,gsxu_no,ip_gsxu,ip_djjw) values (1,'G2','钉箱',0.8)"));
        host.module(QStringLiteral("f_ijpn"))->master->requery();
        host.attach(&form, QStringLiteral("f_ijpn"));
        form.SetUpData();
    }
    WageHost host;
    TYggjForm form;
};

} // namespace

TEST(EstpriceTest, WindowRecomputesAsBoxesChangeAndNeverShowsInfinity)
{
    Estimator e;
    e.form.LEdit2->setText(QStringLiteral("25"));
    e.form.LEdit3->setText(QStringLiteral("8"));
    e.form.LEdit4->setText(QStringLiteral("10"));
    e.form.LEdit1->setText(QStringLiteral("3000"));
    // Typing the wage last, after the three factors, triggers the recompute, giving 3000/(25×8×10)
    // = 1.5.
    EXPECT_EQ(e.form.LEdit5->text(), QStringLiteral("1.5"));
    // An emptied box becomes "0"; a zero factor leaves the price and says so.
    e.form.LEdit2->setText(QString());
    EXPECT_EQ(e.form.LEdit2->text(), QStringLiteral("0"));
    EXPECT_EQ(e.form.LEdit5->text(), QStringLiteral("1.5"));
    EXPECT_FALSE(e.form.LabelNote->text().isEmpty());
    // A box that does not parse names the offending text in the note, and the last good price
    // stays.
    e.form.LEdit2->setText(QStringLiteral("abc"));
    EXPECT_TRUE(e.form.LabelNote->text().contains(QStringLiteral("abc")));
    EXPECT_EQ(e.form.LEdit5->text(), QStringLiteral("1.5"));
    // The other mode computes the wage.
    e.form.LEdit2->setText(QStringLiteral("20"));
    // Item 1 switches to computing the wage from the price: 20×8×10×2 = 3200. A successful
    // recompute clears the note.
    e.form.RadioGroup1->setItemIndex(1);
    e.form.LEdit5->setText(QStringLiteral("2"));
    EXPECT_EQ(e.form.LEdit1->text(), QStringLiteral("3200"));
    EXPECT_TRUE(e.form.LabelNote->text().isEmpty());
    // Every bad input above was reported in the note, never through a prompt.
    EXPECT_TRUE(e.host.prompt.shown.isEmpty());
}

TEST(EstpriceTest, WindowCartonAndCuttingBoxes)
{
    Estimator e;
    EXPECT_EQ(e.form.GroupBox2->title(), QStringLiteral("纸箱估价（长+宽+160）×（宽÷2 +高+40）×2×单价÷1.17"));
    e.form.ZxLEdit1->setText(QStringLiteral("12"));
    e.form.ZxLEdit2->setText(QStringLiteral("5"));
    e.form.ZxLEdit4->setText(QStringLiteral("3"));
    // The result box holds "0" until a product is chosen in RadioGroup2, whatever the sizes typed.
    EXPECT_EQ(e.form.ZxLEdit5->text(), QStringLiteral("0")) << "nothing before a product is chosen";
    e.form.RadioGroup2->setItemIndex(4);
    // The window starts with the ÷1.17 step applied, matching cartonEstimate with the tax flag
    // set. Clicking CheckBox1 gives the plain 12×5×3 = 180.
    EXPECT_EQ(e.form.ZxLEdit5->text(), QStringLiteral("153.846153846154"));
    e.form.CheckBox1->click();
    EXPECT_EQ(e.form.ZxLEdit5->text(), QStringLiteral("180"));
    EXPECT_EQ(e.form.GroupBox2->title(), QStringLiteral("垫板估价:长×宽×单价÷1.17"));

    e.form.KlLEdit1->setText(QStringLiteral("100"));
    e.form.KlLEdit2->setText(QStringLiteral("40"));
    e.form.KlLEdit3->setText(QStringLiteral("50"));
    e.form.KlLEdit4->setText(QStringLiteral("3"));
    // With no category or kind chosen, the boxes show the five-layer large-piece sizes: 100+50 =
    // 150 and 40/2+50+15 = 85.
    EXPECT_EQ(e.form.KlLEdit5->text(), QStringLiteral("150"));
    EXPECT_EQ(e.form.KlLEdit6->text(), QStringLiteral("85"));
    // "压印" after "大片" keeps the two sizes of "大片".
    e.form.RadioGroup4->setItemIndex(2);
    EXPECT_EQ(e.form.KlLEdit5->text(), QStringLiteral("150"));
    EXPECT_EQ(e.form.KlLEdit6->text(), QStringLiteral("85"));
    // The single value of this kind goes to KlLEdit7 (50+5 = 55), and the label shows the formula
    // used.
    EXPECT_EQ(e.form.KlLEdit7->text(), QStringLiteral("55"));
    EXPECT_EQ(e.form.Label1->text(), QStringLiteral("五层箱子压印（高+5）"));
    // "930以下筒形" copies the height text as typed.
    e.form.RadioGroup3->setItemIndex(2);
    e.form.KlLEdit3->setText(QStringLiteral("abc"));
    // With RadioGroup4 still at item 2, KlLEdit6 takes the height text unparsed, while KlLEdit5
    // still gets 100+40+40 = 180.
    EXPECT_EQ(e.form.KlLEdit6->text(), QStringLiteral("abc"));
    EXPECT_EQ(e.form.KlLEdit5->text(), QStringLiteral("180"));
}

TEST(EstpriceTest, ConfirmedPriceIsWrittenToTheCurrentProcess)
{
    Estimator e;
    // ADOQuery1 lists the processes of the current product: the two seeded rows.
    ASSERT_EQ(e.form.ADOQuery1->recordCount(), 2);
    e.form.ADOQuery1->locate(QStringLiteral("gsxu_no"), QStringLiteral("G2"));
    e.form.LEdit5->setText(QStringLiteral("1.25"));
    // ToolButton1 writes the price into ip_djjw of the current row only; the other process keeps
    // 0.5.
    e.form.ToolButton1->click();
    EXPECT_DOUBLE_EQ(e.host.scalar(QStringLiteral("select ip_djjw from f_ipgx where gsxu_no='G2'")).toDouble(), 1.25);
    EXPECT_DOUBLE_EQ(e.host.scalar(QStringLiteral("select ip_djjw from f_ipgx where gsxu_no='G''1'")).toDouble(), 0.5);

    // A price that is no number is refused and the row keeps its value.
    e.form.LEdit5->setText(QStringLiteral("1,5"));
    e.form.ToolButton1->click();
    // The refusal goes through exactly one prompt. The stored price is unchanged, and the dataset
    // is back in Browse, not left in an edit.
    EXPECT_EQ(e.host.prompt.shown.size(), 1);
    EXPECT_DOUBLE_EQ(e.host.scalar(QStringLiteral("select ip_djjw from f_ipgx where gsxu_no='G2'")).toDouble(), 1.25);
    EXPECT_EQ(e.form.ADOQuery1->state(), wage::Dataset::Browse);

    // A product without processes: nothing is added to f_ipgx.
    e.host.exec(QStringLiteral("delete from f_ipgx"));
    e.form.ADOQuery1->requery();
    // With no current row, the click must not insert a process just to hold the price.
    e.form.ToolButton1->click();
    EXPECT_EQ(e.host.scalar(QStringLiteral("select count(*) from f_ipgx")).toInt(), 0);
}

// The same rows run through the Access and MsSql dialects, so any dialect-specific SQL in the
// analysis is exercised.
TEST(EstpriceTest, WageDifferenceAnalysisInBothDialects)
{
    for (wage::Dialect dialect : {wage::Dialect::Access, wage::Dialect::MsSql}) {
        SCOPED_TRACE(wage::dialectName(dialect).toStdString());
        Estimator e(dialect);
        const QString insert = QStringLiteral(
            "insert into f_jijm (riqi,ry_no,ry_name,ip_no,ip_name,gsxu_no,ip_gsxu,ip_djjw,ip_uuld,jjje) values "
            "('%1','%2','%3','A01','纸箱','%4','开槽',0.5,%5,%6)");
        // The four-string arg fills %1 to %4, and each later .arg(n) fills the lowest marker left,
        // %5 and then %6. The SQL literal G''1 stores G'1.
        e.host.exec(insert.arg(QStringLiteral("2026-03-02"), QStringLiteral("001"), QStringLiteral("张三"), QStringLiteral("G''1"))
                        .arg(100)
                        .arg(50));
        e.host.exec(insert.arg(QStringLiteral("2026-03-05"), QStringLiteral("001"), QStringLiteral("张三"), QStringLiteral("G''1"))
                        .arg(20)
                        .arg(10));
        e.host.exec(insert.arg(QStringLiteral("2026-03-04"), QStringLiteral("002"), QStringLiteral("李四"), QStringLiteral("G''1"))
                        .arg(40)
                        .arg(20));
        // Outside the period, and another process.
        e.host.exec(insert.arg(QStringLiteral("2026-04-01"), QStringLiteral("002"), QStringLiteral("李四"), QStringLiteral("G''1"))
                        .arg(999)
                        .arg(1));
        e.host.exec(insert.arg(QStringLiteral("2026-03-03"), QStringLiteral("002"), QStringLiteral("李四"), QStringLiteral("G2"))
                        .arg(999)
                        .arg(1));
        e.form.PlaceWindow();
        // Locate takes the stored value with a single quote, not the SQL-escaped form.
        ASSERT_TRUE(e.form.ADOQuery1->locate(QStringLiteral("gsxu_no"), QStringLiteral("G'1")));
        e.form.DateTimePicker1->setDate(QDate(2026, 3, 1));
        e.form.DateTimePicker2->setDate(QDate(2026, 3, 31));
        e.form.LEdit5->setText(QStringLiteral("0.6"));
        // The second click finds the scratch table already present, so the drop-and-recreate path
        // is tested as well.
        for (int round = 0; round < 2; ++round) {   // the table is dropped and made again
            e.form.Button1->click();
            const QString sql = QStringLiteral("select ry_no,ip_uuld,jjje,Y_jjje from %1 order by ry_no").arg(e.form.scratchTable);
            const wage::QueryResult r = e.host.db()->query(sql);
            ASSERT_EQ(r.rows.size(), 2);
            EXPECT_EQ(r.rows[0][0].toString(), QStringLiteral("001"));
            // Rows are grouped by worker and summed: 001 has 100+20 = 120 and 50+10 = 60. The
            // estimate is the summed quantity times the entered price: 120×0.6 = 72, and 40×0.6 =
            // 24 for 002.
            EXPECT_DOUBLE_EQ(r.rows[0][1].toDouble(), 120);
            EXPECT_DOUBLE_EQ(r.rows[0][2].toDouble(), 60);
            EXPECT_DOUBLE_EQ(r.rows[0][3].toDouble(), 72);
            EXPECT_DOUBLE_EQ(r.rows[1][3].toDouble(), 24);
            EXPECT_EQ(e.form.ADOQuery2->recordCount(), 2);
            // The grid titles the Y_jjje column, so the estimate column is labelled for the user.
            EXPECT_EQ(e.form.DBGridEh1->titleText(e.form.DBGridEh1->columnOfField(QStringLiteral("Y_jjje"))),
                      QStringLiteral("估算金额"));
        }
        // A price that is no number leaves the estimate empty; it never reaches the statement.
        e.form.LEdit5->setText(QStringLiteral("0 where 1=0"));
        e.form.Button1->click();
        EXPECT_TRUE(e.host.scalar(QStringLiteral("select Y_jjje from %1").arg(e.form.scratchTable)).isNull());
        // A price that does not parse is silent: no prompt, only an empty estimate in the scratch
        // table.
        EXPECT_TRUE(e.host.prompt.shown.isEmpty()) << e.host.prompt.texts().join(QLatin1Char('|')).toStdString();
    }
}

TEST(EstpriceTest, WindowSizeIsRememberedInUsertemIni)
{
    Estimator e;
    // The window reads its size from the [display] section of Usertem.ini in the host directory.
    e.host.dir.write(QStringLiteral("Usertem.ini"), "[display]\r\nEstprice_H=400\r\nEstprice_W=700\r\n");
    e.form.show();
    e.form.PlaceWindow();
    EXPECT_EQ(e.form.height(), 400);
    EXPECT_EQ(e.form.width(), 700);
    // After placing, scratchTable holds a name beginning with tmp.
    EXPECT_TRUE(e.form.scratchTable.startsWith(QStringLiteral("tmp")));
    e.form.resize(640, 380);
    // Closing saves the current size back, so the values written are the resized 380 and 640, not
    // the 400 and 700 read.
    e.form.close();
    const wage::IniFile ini(e.host.dir.file(QStringLiteral("Usertem.ini")));
    EXPECT_EQ(ini.value(QStringLiteral("display"), QStringLiteral("Estprice_H")), QStringLiteral("380"));
    EXPECT_EQ(ini.value(QStringLiteral("display"), QStringLiteral("Estprice_W")), QStringLiteral("640"));
}

TEST(EstpriceTest, HelpButtonShowsItsTopicOfTheHelpFile)
{
    Estimator e;
    // The help file is copied into the host directory as help.chm, where the button looks for it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(WAGE_HELP_FIXTURE), e.host.dir.file(QStringLiteral("help.chm"))));
    e.form.show();
    QTest::mouseClick(e.form.ToolButton2, Qt::LeftButton);
    THelpWindow *help = THelpWindow::current();
    ASSERT_NE(help, nullptr);
    // The button opens the help window at this window's own topic and not at the start of the
    // file.
    EXPECT_EQ(help->currentTopic(), QStringLiteral("预估工价.html"));
    EXPECT_TRUE(help->Browser->toPlainText().contains(QStringLiteral("按纸箱尺寸和工资目标估算工序单价。")));
    EXPECT_TRUE(e.host.prompt.shown.isEmpty());
    // The test deletes the help window itself, so none survives into the next test.
    delete help;
}

namespace {

// Where every box, button and group of the window stands, relative to the window.
QMap<QString, QRect> layoutOf(const QWidget *form)
{
    // Keys are the object name plus the widget address, so two widgets sharing a name do not
    // overwrite each other. Rectangles are in window coordinates, so a move anywhere in the parent
    // chain shows up.
    QMap<QString, QRect> out;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        // Hidden or unnamed widgets are skipped, so a widget that appears later is ignored and
        // does not count as a move.
        if (!w->isVisible() || w->objectName().isEmpty())
            continue;
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QGroupBox *>(w))
            out.insert(w->objectName() + QLatin1Char('@') + QString::number(quintptr(w)),
                       QRect(w->mapTo(form, QPoint(0, 0)), w->size()));
    }
    return out;
}

// The text fits the box without scrolling: all of it, sign and leading digits included, shows.
bool fits(const QLineEdit *box, const QString &text)
{
    // QMargins addition sums the text margins and the contents margins side by side.
    const QMargins m = box->textMargins() + box->contentsMargins();
    // The frame and the line edit's inner margin of two pixels each side.
    return box->fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 8 <= box->width();
}

void typeInto(QLineEdit *box, const QString &text)
{
    // Click into the box, select what it holds and type over it.
    QTest::mouseClick(box, Qt::LeftButton);
    // Ctrl+A selects the old text, so the typed keys replace it. Each key is a separate edit, so
    // the window recomputes after every character, as it would for a user.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

void clickRadio(TRadioGroup *group, int index)
{
    // The click lands six pixels from the left edge at half the button's height, not at the
    // button's centre.
    QTest::mouseClick(group->button(index), Qt::LeftButton, {}, QPoint(6, group->button(index)->height() / 2));
}

} // namespace

TEST(EstpriceTest, BoxesAndCaptionsAreWholeAndNothingMovesWhileTyping)
{
    // This is the longest kind of text formatNumber produces: a sign, fifteen digits, a decimal
    // point and a negative exponent.
    const QString widest = QStringLiteral("-1.23456789012346E-15");
    // The default size the host gives (its width less 250) and the design size.
    for (const QSize size : {QSize(774, 560), QSize(970, 533)}) {
        SCOPED_TRACE(size.width());
        Estimator e;
        TYggjForm &f = e.form;
        f.resize(size);
        f.show();
        QTabBar *tabs = f.PageControl1->tabBar();
        // The tab is clicked like a user would, and processEvents lets the page lay out before
        // anything is measured.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        ASSERT_EQ(f.PageControl1->currentIndex(), 1);
        QCoreApplication::processEvents();

        // Every box holds a 15-digit value; every caption and item is whole inside the window.
        const QRect window(QPoint(0, 0), f.size());
        // Only visible boxes whose names contain LEdit are checked, so every box of the price,
        // carton and cutting groups must hold the widest number.
        for (QLineEdit *box : f.findChildren<QLineEdit *>()) {
            if (!box->isVisible() || !box->objectName().contains(QLatin1String("LEdit")))
                continue;
            EXPECT_TRUE(fits(box, widest)) << box->objectName().toStdString() << " " << box->width();
            EXPECT_TRUE(window.contains(QRect(box->mapTo(&f, QPoint(0, 0)), box->size()))) << box->objectName().toStdString();
        }
        for (QAbstractButton *b : f.findChildren<QAbstractButton *>()) {
            if (!b->isVisible() || b->text().isEmpty() || !b->parentWidget()->inherits("TRadioGroup"))
                continue;
            // Radio items may not be narrower than their size hint, or their text would be cut.
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            EXPECT_TRUE(window.contains(QRect(b->mapTo(&f, QPoint(0, 0)), b->size()))) << b->text().toStdString();
        }
        for (QGroupBox *g : {f.GroupBox2, f.GroupBox3, static_cast<QGroupBox *>(f.RadioGroup3)})
            EXPECT_TRUE(window.contains(QRect(g->mapTo(&f, QPoint(0, 0)), g->size()))) << g->title().toStdString();

        const QMap<QString, QRect> before = layoutOf(&f);
        auto unmoved = [&](const char *step) {
            QCoreApplication::processEvents();
            const QMap<QString, QRect> now = layoutOf(&f);
            for (auto it = before.begin(); it != before.end(); ++it)
                EXPECT_EQ(now.value(it.key()), it.value()) << step << " moved " << it.key().section('@', 0, 0).toStdString();
        };
        auto captionWhole = [&] {
            // The 16 pixels leave room for the group box frame around the title.
            EXPECT_LE(f.GroupBox2->fontMetrics().horizontalAdvance(f.GroupBox2->title()) + 16, f.GroupBox2->width())
                << f.GroupBox2->title().toStdString();
        };
        captionWhole();

        // The carton estimate: every product once, its caption whole and the group still.
        typeInto(f.ZxLEdit1, QStringLiteral("12"));
        typeInto(f.ZxLEdit2, QStringLiteral("5"));
        typeInto(f.ZxLEdit4, QStringLiteral("3"));
        for (int product : {0, 1, 2, 3, 4}) {
            // After the last pass product 4 is chosen, so the result is 12×5×3/1.17 =
            // 153.846153846154.
            clickRadio(f.RadioGroup2, product);
            EXPECT_EQ(f.RadioGroup2->ItemIndex(), product);
            captionWhole();
            unmoved("product");
        }
        EXPECT_EQ(f.ZxLEdit5->text(), QStringLiteral("153.846153846154"));
        EXPECT_TRUE(f.GroupBox2->title().endsWith(QStringLiteral("÷1.17")));
        // Product 0 uses the height, so the bad text brings up ZxNote. The note must take space
        // already reserved, since nothing may move.
        typeInto(f.ZxLEdit3, QStringLiteral("abc"));   // a note appears beside the boxes
        clickRadio(f.RadioGroup2, 0);
        EXPECT_FALSE(f.ZxNote->text().isEmpty());
        unmoved("note");
        // A valid height clears the note, and the large result must still fit its box.
        typeInto(f.ZxLEdit3, QStringLiteral("123456789.012345"));
        EXPECT_TRUE(f.ZxNote->text().isEmpty());
        EXPECT_TRUE(fits(f.ZxLEdit5, f.ZxLEdit5->text())) << f.ZxLEdit5->text().toStdString();
        unmoved("carton");

        // Cutting: a negative count keeps its sign in sight; millimetre sizes are whole.
        typeInto(f.KlLEdit1, QStringLiteral("123456789012345"));
        typeInto(f.KlLEdit2, QStringLiteral("40"));
        typeInto(f.KlLEdit3, QStringLiteral("3"));
        typeInto(f.KlLEdit4, QStringLiteral("3"));
        clickRadio(f.RadioGroup4, 3);
        // Category 0 is still selected, so item 3 gives (3-200)/2 = -98.5.
        EXPECT_EQ(f.KlLEdit7->text(), QStringLiteral("-98.5"));
        // The length was typed while the large piece was chosen: 123456789012345+50 =
        // 123456789012395. At fifteen digits it stays exact and without exponent.
        EXPECT_EQ(f.KlLEdit5->text(), QStringLiteral("123456789012395"));
        for (QLineEdit *box : {f.KlLEdit5, f.KlLEdit6, f.KlLEdit7})
            EXPECT_TRUE(fits(box, box->text())) << box->text().toStdString();
        // All twenty category and kind pairs are clicked, so every label has to fit Label1.
        for (int category : {0, 1, 2, 3, 4})
            for (int kind : {0, 1, 2, 3}) {
                clickRadio(f.RadioGroup3, category);
                clickRadio(f.RadioGroup4, kind);
                EXPECT_LE(f.Label1->fontMetrics().horizontalAdvance(f.Label1->text()), f.Label1->width())
                    << f.Label1->text().toStdString();
            }
        unmoved("cutting");

        // The price: its leading 0 in sight.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        typeInto(f.LEdit2, QStringLiteral("26"));
        typeInto(f.LEdit3, QStringLiteral("8"));
        typeInto(f.LEdit4, QStringLiteral("37"));
        typeInto(f.LEdit1, QStringLiteral("3500"));
        // 26×8×37 = 7696, and 3500/7696 = 0.4547817047817…, which shows the leading zero must stay
        // in view.
        EXPECT_TRUE(f.LEdit5->text().startsWith(QStringLiteral("0.45478170478170"))) << f.LEdit5->text().toStdString();
        EXPECT_TRUE(fits(f.LEdit5, f.LEdit5->text()));
        // The cursor sits at the start after the recompute, so a long value shows its leading
        // digits and not its tail.
        EXPECT_EQ(f.LEdit5->cursorPosition(), 0);

        // Screenshots are taken only at the host's default size. mkpath creates the directory
        // first, since save does not create it.
        if (size.width() == 774) {
            QDir().mkpath(WAGE_PIECE_SHOTS_DIR);
            f.grab().save(QStringLiteral(WAGE_PIECE_SHOTS_DIR "/estprice-price.png"));
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            QCoreApplication::processEvents();
            f.grab().save(QStringLiteral(WAGE_PIECE_SHOTS_DIR "/estprice-carton.png"));
        }
        // None of the typing or clicking above may raise a prompt.
        EXPECT_TRUE(e.host.prompt.shown.isEmpty());
    }
}
