#include "core/qttranslations.h"

#include "core/appdir.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace wage {

bool installQtChineseTranslations()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Host and plug-ins share the application object: the mark on it keeps one translator per
    // process whichever of them asks first.
    static const char *mark = "wage.qtChinese";
    if (app->property(mark).toBool())
        return true;
    auto *translator = new QTranslator(app);
    for (const QString &dir : {programDir() + QStringLiteral("/translations"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), dir)) {
            QCoreApplication::installTranslator(translator);
            app->setProperty(mark, true);
            return true;
        }
    }
    delete translator;
    return false;
}

} // namespace wage
