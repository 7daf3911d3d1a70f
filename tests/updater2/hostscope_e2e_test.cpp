// An update ends the host program of its own installation only: a program of the same name run
// from another folder on the same machine (another installation) keeps running.
#include "autorun.h"
#include "updaterfixture.h"

#include "net/fileversion.h"
#include "testdir.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A program that runs until it is ended, placed as `path` ("…/wagemain.exe").
bool placeIdleHost(const QString &path)
{
    return QFile::copy(wagetest::builtAppDir() + "/tools.exe", path)
        && QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

} // namespace

TEST(HostScope, UpdateEndsOwnHostAndLeavesAnotherInstallationsHostRunning)
{
    autorun::Installation install;
    install.makeDatabase();
    install.serveManifest(autorun::manifestOffering({"pkg1.zip"}));
    install.servePackage("/files/pkg1.zip", {{"wagemain.exe", autorun::hostWithVersion("4.40.2.11")}});
    // The host of this installation runs (an idle program carrying the old version) ...
    ASSERT_TRUE(placeIdleHost(install.file("wagemain.exe")));
    QFile::setPermissions(install.file("wagemain.exe"), QFile::permissions(install.file("wagemain.exe")) | QFile::WriteOwner);
    ASSERT_TRUE(setFileVersion(install.file("wagemain.exe"), "4.40.2.10"));
    // ... and so does a host of the same name in another installation.
    QTemporaryDir other;
    ASSERT_TRUE(placeIdleHost(other.filePath("wagemain.exe")));
    QProcess own, foreign;
    own.start(install.file("wagemain.exe"));
    foreign.start(other.filePath("wagemain.exe"));
    ASSERT_TRUE(own.waitForStarted());
    ASSERT_TRUE(foreign.waitForStarted());

    const autorun::Run run = install.run();
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_EQ(wage::readFileVersion(install.file("wagemain.exe")), "4.40.2.11");
    EXPECT_TRUE(own.waitForFinished(5000));
    EXPECT_EQ(own.exitStatus(), QProcess::CrashExit);   // ended by a signal
    EXPECT_EQ(foreign.state(), QProcess::Running);
    foreign.kill();
    foreign.waitForFinished();
}
