#pragma once
// Compiled help. The system addresses topics as "<dir>\help.chm::/<topic>.html". The topic is
// shown in the help window of this package (helpwindow.h), read from the .chm file itself; a
// missing file, a file that is no help file and a topic the file does not hold are reported in
// a message that names the file and the topic.
#include <QString>

class QWidget;

inline constexpr int HH_DISPLAY_TOPIC = 0;

// True when the topic is shown. Every command displays the topic.
bool HtmlHelp(QWidget *window, const QString &helpPath, int command, int data);

namespace wage {
// "C:\x\help.chm::/a.html" -> file "C:/x/help.chm", topic "a.html".
void splitHelpPath(const QString &helpPath, QString *file, QString *topic);
} // namespace wage
