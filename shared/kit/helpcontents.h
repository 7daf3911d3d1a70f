#pragma once
// The table of contents of a compiled help file (its .hhc sitemap: nested <UL> lists of
// <OBJECT type="text/sitemap"> with <param name="Name"> and <param name="Local">). No library
// reads this HTML dialect, so this is a small reader of our own: tags and their attributes,
// nothing else; nesting past maxLevel is kept at that level.
#include <QList>
#include <QString>

namespace wage {

struct HelpContentsEntry {
    QString name;
    QString local;  // the topic's path inside the help file, empty for a heading only
    int level = 0;  // 0 for the outermost list
};

constexpr int kHelpContentsMaxLevel = 32;
constexpr int kHelpContentsMaxEntries = 20000;

QList<HelpContentsEntry> parseHelpContents(const QString &sitemap);

} // namespace wage
