// What an updater that was ended before its closing steps leaves is cleared by the next start.
#include "updaterfiles.h"

#include "testdir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Leftovers, ExtractionFoldersGoAndAFileMovedAsideReturnsToItsEmptyPlace)
{
    wagetest::ProgramDirFixture dir;
    dir.write("wagemain.exe", "NEW");
    dir.write(".wage-replaced-a1b2c3/wagemain.exe", "OLD");                 // replaced: the new one stays
    dir.write(".wage-replaced-a1b2c3/Plugins/ordmon.dll", "OLD PLUGIN");     // moved aside, never replaced
    dir.write(".wage-unpack-d4e5f6/Data/f43.bin", QByteArray(4096, 'x'));
    dir.write(".dbupdate-g7h8i9/0-pkg1.zip", "PK");

    // Download folders: one of a process that has ended, one of a process that runs.
    QTemporaryDir temp;
    const QByteArray previousTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    QProcess ended;
    ended.start("true");
    ASSERT_TRUE(ended.waitForFinished());
    const QString dead = QStringLiteral("wage-update-%1-AbCdEf").arg(ended.processId());
    QProcess running;
    running.start("sleep", {"30"});
    ASSERT_TRUE(running.waitForStarted());
    const QString alive = QStringLiteral("wage-update-%1-GhIjKl").arg(running.processId());
    ASSERT_TRUE(QDir(temp.path()).mkpath(dead + "/pkg1.zip.part"));
    ASSERT_TRUE(QDir(temp.path()).mkpath(alive));

    updater::RemoveLeftovers(dir.path());
    if (previousTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTemp);
    running.kill();
    running.waitForFinished();

    EXPECT_EQ(dir.read("wagemain.exe"), "NEW");
    EXPECT_EQ(dir.read("Plugins/ordmon.dll"), "OLD PLUGIN");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"Error.Log", "Plugins", "wagemain.exe"}));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(dead)));
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(alive)));
}
