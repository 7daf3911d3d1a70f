// The price-adjustment sheet imported through "导入" from the files clerks have: binary Excel,
// xlsx and OpenDocument, each written by a real writer of its format (tests/kit/fixtures).
#include "pricefixture.h"

#include "kit/sqlroutines.h"

#include <QPushButton>
#include <QTest>

using namespace pricetest;

TEST_F(PriceTest, SheetImportReadsEveryFormatClerksHave)
{
    for (const char *file : {"sheet.xls", "sheet.xlsx", "sheet.ods"}) {
        SCOPED_TRACE(file);
        PriceDb db;
        PriceWindow w(db);
        w.query();
        prompt.shown.clear();
        prompt.files = {QStringLiteral(WAGE_SHEET_FIXTURES "/") + QString::fromUtf8(file)};
        QTest::mouseClick(w.form->BitBtn15, Qt::LeftButton);
        EXPECT_TRUE(prompt.saw(QStringLiteral("导入完成，共导入3条记录。")));
        EXPECT_EQ(GetSqlList("select ip_no + '|' + ip_name + '|' + gsxu_no + '|' + ip_gsxu + '|' + cast(ip_djjw as varchar(20))"
                             " + '|' + Active_state from F_PriceAdjust order by gsxu_no", db.conn()),
                  (QStringList{"P1|衬衫|G01|裁剪|1.25|有效", "P1|衬衫|G02|缝制|2.5|有效", "P9|其他|G77|未知|3|失效"}));
    }
}
