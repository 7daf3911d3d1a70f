/*
 * Tests the vendor-site helpers GetXmlvalue, InternetReachable, GetPublicIP, GetLocalIP and
 * GetPcName. Each networked test writes a Usertem.ini into a program-directory fixture whose
 * vendor BaseURL and IPEchoURL1 to 4 point at a loopback HttpServer, and rewriting the file
 * between calls changes what the helpers reach. GetXmlvalue fetches a document relative to BaseURL
 * and returns one child of its root, with an empty string for every failure; GetPublicIP tries the
 * echo pages in order until one gives an address.
 */
#include "net/netinfo.h"

#include "core/prompt.h"
#include "core/textcodec.h"
#include "httpserver.h"
#include "testdir.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <gtest/gtest.h>

using wagetest::HttpServer;

namespace {

// A program directory whose Usertem.ini points the vendor's addresses at the loopback server.
struct VendorSite : wagetest::ProgramDirFixture {
    HttpServer server;
    // Writes Usertem.ini in GBK with CRLF line ends. The INTERNET_CONNECTION line is written only
    // for a non-null argument; the default null string leaves it out, while an empty string would
    // write the key with no value.
    void configure(const QString &internetConnection = QString())
    {
        QString ini = QStringLiteral("[main Position]\r\nconnectionstr=ACCESS\r\n");
        if (!internetConnection.isNull())
            ini += QStringLiteral("INTERNET_CONNECTION=") + internetConnection + QStringLiteral("\r\n");
        ini += QStringLiteral("[vendor]\r\nBaseURL=") + server.url() + QStringLiteral("\r\n");
        // IPEchoURL1 to IPEchoURL4 point at /ip1 to /ip4 on the loopback server.
        for (int n = 1; n <= 4; ++n)
            ini += QStringLiteral("IPEchoURL%1=%2\r\n").arg(n).arg(server.url(QStringLiteral("ip%1").arg(n)));
        write(QStringLiteral("Usertem.ini"), wage::toGbk(ini));
    }
};

// A document that declares UTF-8, with escaped UTF-8 bytes in Notice and an Empty element that has
// no content.
const QByteArray kUtf8Doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<update><Ver>4.41.0.3</Ver><Notice>\xE5\x8D\x87\xE7\xBA\xA7\xE8\xAF\xB4\xE6\x98\x8E</Notice>"
                            "<Empty/></update>";

} // namespace

TEST(GetXmlvalue, ReadsChildOfRootInDeclaredEncoding)
{
    VendorSite site;
    site.configure();
    site.server.add("/Access.xml", kUtf8Doc);
    site.server.add("/SqlServer.xml",
                    "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<root><Ver>4.40.2.10</Ver><Notice>"
                        + wage::toGbk(QStringLiteral("升级完成！请重启")) + "</Notice></root>");
    site.server.add("/custip\\8001.xml", "<?xml version=\"1.0\"?><cust><IP>10.0.0.5</IP></cust>");

    // Elements are read as children of the root, whatever the root is named: update here, root and
    // cust below.
    EXPECT_EQ(GetXmlvalue(QStringLiteral("Ver"), QStringLiteral("Access.xml")), QStringLiteral("4.41.0.3"));
    EXPECT_EQ(GetXmlvalue(QStringLiteral("Notice"), QStringLiteral("Access.xml")), QStringLiteral("升级说明"));
    // The element name may be wrapped in parentheses and still finds Ver.
    EXPECT_EQ(GetXmlvalue(QStringLiteral("(Ver)"), QStringLiteral("Access.xml")), QStringLiteral("4.41.0.3"));
    // This document declares GB2312 and carries GBK bytes; the value must come back decoded.
    EXPECT_EQ(GetXmlvalue(QStringLiteral("Notice"), QStringLiteral("SqlServer.xml")), QStringLiteral("升级完成！请重启"));
    // A backslash in the document name still reaches the path registered with it.
    EXPECT_EQ(GetXmlvalue(QStringLiteral("IP"), QStringLiteral("custip\\8001.xml")), QStringLiteral("10.0.0.5"));
    // An element with no content gives an empty string, the same as any failure.
    EXPECT_EQ(GetXmlvalue(QStringLiteral("Empty"), QStringLiteral("Access.xml")), QString());
}

TEST(GetXmlvalue, FailuresGiveEmpty)
{
    VendorSite site;
    site.configure();
    site.server.add("/broken.xml", "<?xml version=\"1.0\"?><update><Ver>4.41.0.3</Ver><Notice>open</update>");
    site.server.add("/nested.xml", "<?xml version=\"1.0\"?><update><group><Ver>1.0.0.0</Ver></group></update>");
    site.server.add("/error.xml", kUtf8Doc);
    // The 500 rule keeps the valid body, so only the status makes this case fail.
    site.server.setRule("/error.xml", {HttpServer::Normal, 500});
    site.server.add("/odd.xml", "<?xml version=\"1.0\" encoding=\"x-unknown-charset\"?><update><Ver>1</Ver></update>");
    site.server.add("/deep.xml", "<?xml version=\"1.0\"?><update><Ver>1</Ver>" + QByteArray("<a>").repeated(100000)
                                     + QByteArray("</a>").repeated(100000) + "</update>");

    const struct { const char *element, *path; } cases[] = {
        {"Missing", "Access.xml"},  // no such element (document absent too: 404)
        {"Ver", "nothing.xml"},     // 404
        {"Ver", "error.xml"},       // 500 with a valid document body
        {"Ver", "broken.xml"},      // not well-formed, even though Ver comes first
        {"Ver", "nested.xml"},      // only children of the root count
        {"Ver", "odd.xml"},         // undecodable
        {"Ver", "deep.xml"},        // nested past the bound, even though Ver comes first
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetXmlvalue(QString::fromLatin1(c.element), QString::fromLatin1(c.path)), QString()) << c.path;
}

TEST(GetXmlvalue, OfflineExactCaseMeansNoNetworkAccess)
{
    VendorSite site;
    site.server.add("/Access.xml", kUtf8Doc);

    // Only the exact value OFFLINE stops network access, and then not even a connection is opened.
    site.configure(QStringLiteral("OFFLINE"));
    EXPECT_EQ(GetXmlvalue(QStringLiteral("Ver"), QStringLiteral("Access.xml")), QString());
    EXPECT_EQ(site.server.connectionCount(), 0);

    // Other casings and other values fetch normally, one request each, which makes three requests
    // in all.
    for (const QString &other : {QStringLiteral("offline"), QStringLiteral("Offline"), QStringLiteral("ONLINE")}) {
        site.configure(other);
        EXPECT_EQ(GetXmlvalue(QStringLiteral("Ver"), QStringLiteral("Access.xml")), QStringLiteral("4.41.0.3"))
            << other.toStdString();
    }
    EXPECT_EQ(site.server.requestedPaths().count(QStringLiteral("/Access.xml")), 3);
}

TEST(GetXmlvalue, UnreachableVendorFetchesNothing)
{
    wagetest::ProgramDirFixture dir;
    quint16 freePort;
    {
        HttpServer gone;
        freePort = gone.port();
    }
    // This ini holds only a BaseURL, aimed at the closed port.
    dir.write(QStringLiteral("Usertem.ini"),
              QStringLiteral("[vendor]\r\nBaseURL=http://127.0.0.1:%1/\r\n").arg(freePort).toLatin1());
    // InternetReachable reports false when the vendor's address refuses connections, and
    // GetXmlvalue then gives an empty string.
    EXPECT_FALSE(InternetReachable());
    EXPECT_EQ(GetXmlvalue(QStringLiteral("Ver"), QStringLiteral("Access.xml")), QString());

    VendorSite site;
    site.configure();
    // With a working vendor server configured it reports true again.
    EXPECT_TRUE(InternetReachable());
}

TEST(GetPublicIP, TriesPagesInOrderUntilOneAnswers)
{
    VendorSite site;
    site.configure();
    // ip1 closes without answering, so ip2 is tried and its address is found inside HTML with
    // spaces and CRLF around it; ip3 is never requested.
    site.server.setRule("/ip1", {HttpServer::Close});
    site.server.add("/ip2", "  <html><body>Your address: 203.0.113.7</body></html>\r\n");
    site.server.add("/ip3", "198.51.100.1");
    EXPECT_EQ(GetPublicIP(), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(site.server.requestedPaths(), QStringList({QStringLiteral("/ip1"), QStringLiteral("/ip2")}));
    // Every request, the failed one included, sends the user agent Mozilla/5.0.
    for (const auto &request : site.server.requests())
        EXPECT_EQ(request.headers.value("user-agent"), QByteArray("Mozilla/5.0"));

    // Pages without an address, or with one too long to be an address, are passed over.
    site.server.clearLog();
    site.server.add("/ip2", "no address here");
    // Four-digit groups make this too long for a dotted address, so ip3 is passed over and ip4
    // answers.
    site.server.add("/ip3", "0000.0001.0002.0003");
    site.server.add("/ip4", "192.0.2.44");
    EXPECT_EQ(GetPublicIP(), QStringLiteral("192.0.2.44"));

    // With ip4 failing as well, no page gives an address and the result is empty.
    site.server.setRule("/ip4", {HttpServer::Normal, 404});
    EXPECT_EQ(GetPublicIP(), QString());
}

TEST(GetPublicIP, FollowsRedirects)
{
    VendorSite site;
    site.configure();
    // The redirect from ip1 is followed to /real, whose address is returned.
    site.server.redirect("/ip1", "/real");
    site.server.add("/real", "203.0.113.9");
    EXPECT_EQ(GetPublicIP(), QStringLiteral("203.0.113.9"));
}

TEST(GetLocalIP, GivesADottedAddressAndRestoresTheCursor)
{
    // Any prompt is captured rather than shown, so the test can check whether one appeared.
    wage::ScopedScriptedPrompt prompt;
    const QString first = GetLocalIP(false);
    const QString last = GetLocalIP(true);
    EXPECT_FALSE(QHostAddress(first).isNull());
    EXPECT_FALSE(QHostAddress(last).isNull());
    // Both results must parse as addresses, and the first must be IPv4.
    EXPECT_EQ(QHostAddress(first).protocol(), QAbstractSocket::IPv4Protocol);
    // No override cursor may remain once both calls return.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    if (first == QLatin1String("0.0.0.0"))
        EXPECT_TRUE(prompt.saw(QStringLiteral("0.0.0.0")));
    else
        EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_FALSE(GetPcName().isEmpty());
}
