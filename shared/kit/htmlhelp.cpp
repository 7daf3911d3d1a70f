/*
 * Implements HtmlHelp. It splits the help path into file and topic, finds the file without regard
 * to case, and reports a missing file itself before handing the file and topic to showHelpTopic.
 */
#include "kit/htmlhelp.h"

#include "core/appdir.h"
#include "core/prompt.h"
#include "kit/helpwindow.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace wage {

void splitHelpPath(const QString &helpPath, QString *file, QString *topic)
{
    QString path = helpPath;
    const int sep = path.indexOf(QLatin1String("::"));
    *topic = sep >= 0 ? path.mid(sep + 2) : QString();
    while (topic->startsWith(QLatin1Char('/')))
        topic->remove(0, 1);
    path = sep >= 0 ? path.left(sep) : path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Runs of slashes collapse, so "x\\\\help.chm" becomes "x/help.chm".
    path.replace(QRegularExpression(QStringLiteral("/{2,}")), QStringLiteral("/"));
    *file = path;
}

} // namespace wage

bool HtmlHelp(QWidget *window, const QString &helpPath, int, int)
{
    QString file, topic;
    wage::splitHelpPath(helpPath, &file, &topic);
    // Names in the program directory are found without regard to case.
    const QFileInfo fi(file);
    // Absolute paths are resolved within their own directory, relative ones through programFile.
    const QString resolved = fi.isAbsolute() ? wage::resolveIn(fi.path(), fi.fileName()) : wage::programFile(file);
    if (!QFileInfo::exists(resolved)) {
        wage::prompt().information(QStringLiteral("找不到帮助文件：") + QDir::toNativeSeparators(file)
                                       + (topic.isEmpty() ? QString() : QStringLiteral("\r帮助主题：") + topic),
                                   QStringLiteral("帮助"));
        return false;
    }
    // The message path keeps the caller's spelling with native separators, not the resolved name.
    return wage::showHelpTopic(window, resolved, topic, QDir::toNativeSeparators(file));
}
