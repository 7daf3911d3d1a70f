// Finding and ending programs of the installation by their executable's name.
#include "processes.h"

#include "testdir.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A program that runs until it is ended (the tool stand-in), copied under `path`.
bool placeIdleProgram(const QString &path)
{
    if (!QFile::copy(wagetest::builtAppDir() + "/tools.exe", path))
        return false;
    return QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

} // namespace

TEST(KillTask, FindsByNameWithoutRegardToCaseAndEndsEveryMatch)
{
    wagetest::ProgramDirFixture dir;
    // A name of its own, so that tests running beside this one never touch these processes.
    const QString name = QStringLiteral("KillMe%1.exe").arg(QCoreApplication::applicationPid());
    const QString path = dir.file(name);
    ASSERT_TRUE(placeIdleProgram(path));

    EXPECT_EQ(updater::KillTask(name, false), 0);
    QProcess first, second;
    first.start(path);
    second.start(path);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(second.waitForStarted());

    EXPECT_EQ(updater::KillTask(name.toUpper(), false), 1);
    EXPECT_EQ(updater::KillTask(path, false), 1);   // the full path matches as well
    EXPECT_EQ(updater::KillTask(name.toLower(), true), 1);
    EXPECT_TRUE(first.waitForFinished(5000));
    EXPECT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(updater::KillTask(name, false), 0);
}

// Another installation on the same machine runs a program of the same name: it is neither
// found nor ended, also when its path is named in full.
TEST(KillTask, LeavesProgramsOfOtherFoldersAlone)
{
    wagetest::ProgramDirFixture dir;
    QTemporaryDir elsewhere;
    const QString name = QStringLiteral("wagemain%1.exe").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(placeIdleProgram(dir.file(name)));
    ASSERT_TRUE(placeIdleProgram(elsewhere.filePath(name)));
    QProcess own, foreign;
    foreign.start(elsewhere.filePath(name));
    ASSERT_TRUE(foreign.waitForStarted());

    EXPECT_EQ(updater::KillTask(name, false), 0);
    EXPECT_EQ(updater::KillTask(elsewhere.filePath(name), false), 0);
    EXPECT_EQ(updater::KillTask(name, true), 0);

    own.start(dir.file(name));
    ASSERT_TRUE(own.waitForStarted());
    EXPECT_EQ(updater::KillTask(name, true), 1);
    EXPECT_TRUE(own.waitForFinished(5000));
    EXPECT_FALSE(foreign.waitForFinished(300));
    EXPECT_EQ(foreign.state(), QProcess::Running);
    foreign.kill();
    foreign.waitForFinished();
}
