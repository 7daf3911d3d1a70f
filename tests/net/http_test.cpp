/*
 * Drives wage::HttpClient against a local HttpServer whose per-path rules produce normal, chunked,
 * close-delimited, cut, closed, stalled and trickling responses. get() returns the body in an
 * HttpResult, while download() streams to a file and reports begin, work and end events. The tests
 * check ok, status, error, cancelled, received and announcedSize on the result, and that a failed
 * or cancelled download leaves no file at its target. Cancelling is checked from inside a work
 * event and from a timer, and a timer only runs when the client processes events while it waits.
 */
#include "net/http.h"

#include "httpserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using wagetest::HttpServer;

namespace {
// Fills size bytes with a repeating a to z sequence, so any lost, repeated or shifted byte changes
// the compared content.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}
} // namespace

TEST(HttpClient, GetsBodyWithUserAgentAndStatus)
{
    HttpServer server;
    server.add("/page.txt", "hello");
    wage::HttpClient http;
    http.options.userAgent = QStringLiteral("WageTest/1.0");
    const wage::HttpResult ok = http.get(server.url("page.txt"));
    EXPECT_TRUE(ok.ok) << ok.error.toStdString();
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, QByteArray("hello"));
    // announcedSize comes back as 5 for the five-byte body.
    EXPECT_EQ(ok.announcedSize, 5);
    ASSERT_EQ(server.requests().size(), 1);
    // Header names are looked up in lower case, so user-agent is the key.
    EXPECT_EQ(server.requests().first().headers.value("user-agent"), QByteArray("WageTest/1.0"));

    // A 404 counts as failure: the body is empty and the error text is set.
    const wage::HttpResult missing = http.get(server.url("nothing.txt"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.isEmpty());
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST(HttpClient, FollowsRedirectsOnlyWhenAsked)
{
    HttpServer server;
    server.add("/new.txt", "moved here");
    server.redirect("/old.txt", "/new.txt");
    wage::HttpClient http;
    // Redirects are followed by default; with followRedirects off, the 302 itself is the result
    // and counts as failure.
    EXPECT_EQ(http.get(server.url("old.txt")).body, QByteArray("moved here"));
    http.options.followRedirects = false;
    const wage::HttpResult stay = http.get(server.url("old.txt"));
    EXPECT_FALSE(stay.ok);
    EXPECT_EQ(stay.status, 302);
}

TEST(HttpClient, BackslashReachesServerAsPartOfTheName)
{
    HttpServer server;
    server.add("/custip\\8001.xml", "doc");
    wage::HttpClient http;
    EXPECT_EQ(http.get(server.url("custip\\8001.xml")).body, QByteArray("doc"));
    // The backslash is sent percent-encoded as %5C, not turned into a slash, so it matches the
    // server's path that contains a backslash.
    EXPECT_EQ(server.requests().first().target, QByteArray("/custip%5C8001.xml"));
}

TEST(HttpClient, DownloadStreamsToFileAndReportsEvents)
{
    // Three MiB plus 17 bytes, large enough that the transfer spans many work events.
    const QByteArray big = pattern(3 * 1024 * 1024 + 17);
    HttpServer server;
    server.add("/pack.zip", big);
    server.add("/chunked.zip", big);
    server.setRule("/chunked.zip", {HttpServer::Chunked});
    server.add("/plain.zip", big);
    server.setRule("/plain.zip", {HttpServer::CloseDelimited});
    QTemporaryDir dir;
    // Only the first framing announces its length; for chunked and close-delimited responses begin
    // receives -1.
    const struct { const char *path; qint64 announced; } cases[] = {
        {"pack.zip", big.size()}, {"chunked.zip", -1}, {"plain.zip", -1}};
    for (const auto &c : cases) {
        const QString target = dir.filePath(QString::fromLatin1(c.path));
        // begun starts at -2, so a begin event with -1 can be told apart from no begin at all.
        qint64 begun = -2, last = 0;
        int begins = 0, ends = 0, works = 0;
        wage::HttpClient::Events events;
        events.begin = [&](qint64 total) { begun = total; ++begins; };
        // work reports a running byte count, which must never go down and must end at the full
        // size.
        events.work = [&](qint64 done) { EXPECT_GE(done, last); last = done; ++works; };
        events.end = [&] { ++ends; };
        wage::HttpClient http;
        const wage::HttpResult r = http.download(server.url(QString::fromLatin1(c.path)), target, events);
        ASSERT_TRUE(r.ok) << c.path << r.error.toStdString();
        EXPECT_TRUE(r.body.isEmpty()) << "a download never keeps the body in memory";
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), big) << c.path;
        EXPECT_EQ(begins, 1);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(begun, c.announced) << c.path;
        EXPECT_EQ(last, big.size());
        // More than one work event shows that progress is reported during the transfer, not only
        // at its end.
        EXPECT_GT(works, 1);
    }
}

TEST(HttpClient, FailedOrCancelledDownloadLeavesNoFile)
{
    HttpServer server;
    const QByteArray big = pattern(2 * 1024 * 1024);
    server.add("/cut.zip", big);
    server.setRule("/cut.zip", {HttpServer::Cut, 200, 1000});
    server.add("/closed.zip", big);
    server.setRule("/closed.zip", {HttpServer::Close});
    server.add("/stalled.zip", big);
    server.setRule("/stalled.zip", {HttpServer::StallMidBody, 200, 5000});
    server.add("/silent.zip", big);
    server.setRule("/silent.zip", {HttpServer::Stall});
    server.add("/cancel.zip", big);
    server.setRule("/cancel.zip", {HttpServer::StallMidBody, 200, 100000});
    QTemporaryDir dir;

    // One case per failure: a body cut short, a closed connection, a mid-body stall, a Stall rule
    // and a path the server lacks (404). The 300 ms read time-out ends the stalls quickly.
    for (const char *name : {"cut.zip", "closed.zip", "stalled.zip", "silent.zip", "missing.zip"}) {
        const QString target = dir.filePath(QString::fromLatin1(name));
        wage::HttpClient http;
        http.options.readTimeoutMs = 300;
        const wage::HttpResult r = http.download(server.url(QString::fromLatin1(name)), target);
        EXPECT_FALSE(r.ok) << name;
        // None of these is a cancellation: cancelled stays false and error carries the reason.
        EXPECT_FALSE(r.cancelled) << name;
        EXPECT_FALSE(r.error.isEmpty()) << name;
        EXPECT_FALSE(QFile::exists(target)) << name;
    }

    // Cancel from the work event, as a Cancel button handler would during event processing.
    const QString target = dir.filePath(QStringLiteral("cancel.zip"));
    wage::HttpClient http;
    wage::HttpClient::Events events;
    // Calling cancel from inside the work callback ends the download with cancelled set and the
    // partial file removed.
    events.work = [&](qint64) { http.cancel(); };
    const wage::HttpResult r = http.download(server.url("cancel.zip"), target, events);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(QFile::exists(target));
    // The next transfer starts uncancelled.
    server.add("/small.txt", "ok");
    // A cancel applies only to the transfer under way; the next get on the same client succeeds.
    EXPECT_TRUE(http.get(server.url("small.txt")).ok);
}

TEST(HttpClient, ConnectionRefusedIsAnError)
{
    quint16 freePort;
    {
        // A server built and destroyed in this scope leaves a port that nothing listens on.
        HttpServer gone;
        freePort = gone.port();
    }
    wage::HttpClient http;
    const wage::HttpResult r = http.get(QStringLiteral("http://127.0.0.1:%1/x").arg(freePort));
    EXPECT_FALSE(r.ok);
    // Status 0 means no HTTP response arrived at all; canConnect also reports false for that port.
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(http.canConnect(QStringLiteral("http://127.0.0.1:%1/").arg(freePort)));
}

TEST(HttpClient, WindowMessagesAreProcessedWhileWaitingSoCancelWorks)
{
    HttpServer server;
    server.setRule("/stalled.zip", {HttpServer::StallMidBody, 200, 10});
    server.add("/stalled.zip", pattern(100000));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("stalled.zip"));

    // A progress event on every block, and a Cancel button's handler run while data flows.
    {
        server.add("/slow.zip", pattern(400000));
        server.setRule("/slow.zip", {HttpServer::Trickle, 200, 2000});
        wage::HttpClient http;
        int works = 0;
        wage::HttpClient::Events events;
        events.work = [&](qint64) { ++works; };
        // The timer fires after 100 ms during the trickle, and its handler runs only because the
        // client processes events while data flows.
        QTimer::singleShot(100, [&] { http.cancel(); });
        const wage::HttpResult r = http.download(server.url("slow.zip"), target, events);
        EXPECT_TRUE(r.cancelled);
        EXPECT_GT(works, 0);
        // received counts the bytes taken before the cancel, fewer than the whole 400000.
        EXPECT_LT(r.received, 400000);
        EXPECT_FALSE(QFile::exists(target));
    }

    // A Cancel button's handler, queued in the event loop while the transfer waits.
    wage::HttpClient http;
    // Because cancelled must end up true, the stalled transfer has to end through the queued
    // cancel and not through a time-out.
    http.options.readTimeoutMs = 0;
    QTimer::singleShot(50, [&] { http.cancel(); });
    const wage::HttpResult cancelled = http.download(server.url("stalled.zip"), target);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(QFile::exists(target));

    // Without event processing the handler cannot run: the read time-out ends the transfer.
    wage::HttpClient quiet;
    // With event processing off, the zero-delay timer cannot fire during the download; the 300 ms
    // time-out ends it instead, and the handler runs only at the later processEvents call.
    quiet.options.processEvents = false;
    quiet.options.readTimeoutMs = 300;
    bool handlerRan = false;
    QTimer::singleShot(0, [&] { handlerRan = true; quiet.cancel(); });
    const wage::HttpResult timedOut = quiet.download(server.url("stalled.zip"), target);
    EXPECT_FALSE(timedOut.ok);
    EXPECT_FALSE(timedOut.cancelled);
    EXPECT_FALSE(handlerRan);
    QCoreApplication::processEvents();
    EXPECT_TRUE(handlerRan);
}

TEST(HttpClient, OnlyWebAddresses)
{
    QTemporaryDir dir;
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    wage::HttpClient http;
    // A file URL is refused outright, so get cannot read a local file.
    EXPECT_FALSE(http.get(QStringLiteral("file://") + secret.fileName()).ok);

    HttpServer server;
    server.redirect("/jump", QStringLiteral("file://") + secret.fileName());
    // A redirect to a file URL is refused too, and nothing from the file reaches the body.
    const wage::HttpResult r = http.get(server.url("jump"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.isEmpty());
}

// A download onto a full disk says that the disk is full, in the clerks' words. /dev/full
// refuses every write with the system's "no space" error; the download reaches it through a
// link, so that removing the failed file removes only the link.
TEST(HttpClient, ADownloadOntoAFullDiskSaysTheDiskIsFull)
{
    HttpServer server;
    server.add("/big.zip", pattern(256 * 1024));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.zip"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), target));
    wage::HttpClient http;
    const wage::HttpResult r = http.download(server.url("big.zip"), target);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("磁盘空间已满"))) << r.error.toStdString();
    // After the failed download the link is removed, but /dev/full itself must still exist.
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/dev/full")));
}
