/*
 * Runs HTTP and HTTPS transfers through libcurl's easy interface for HttpClient: get collects the
 * body in memory, download streams it into a file, and canConnect only opens a connection.
 * HttpClient::perform sets up one easy handle and a Transfer on its stack, whose address the
 * header, write and progress callbacks receive; they share its timer, counters and flags while
 * curl_easy_perform runs. onWrite passes on only 2xx bodies and fires the begin event once before
 * the first content, onProgress pumps the event loop, honours cancel requests and enforces the
 * read time-out. perform then turns the outcome into an HttpResult with a Chinese error text.
 */
#include "net/http.h"

#include "core/syserror.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <curl/curl.h>

#include <mutex>

namespace wage {
namespace {

void globalInit()
{
    static std::once_flag once;
    // curl_global_init is not thread-safe and must run before any handle is made; call_once lets
    // the first perform on any thread do it once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Bytes that are not valid in a URL as sent (blanks, backslashes, non-ASCII) are percent-encoded;
// everything else, including existing %XX escapes, goes out unchanged. A backslash thus reaches
// the server as %5C: a Windows server takes it as a folder separator, a static server on a
// case-preserving file system finds a file whose name contains it.
QByteArray encodeUrl(const QString &url)
{
    // Each UTF-8 byte is judged alone: the text a b\é goes out as a%20b%5C%C3%A9, while an
    // existing %41 stays %41.
    const QByteArray utf8 = url.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '\\' || c == '"' || c == '<' || c == '>') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// State shared by the callbacks of one perform; its pointers refer to perform's arguments and
// locals, valid only while curl_easy_perform runs.
struct Transfer {
    HttpClient *client = nullptr;
    const HttpOptions *options = nullptr;
    const HttpClient::Events *events = nullptr;
    CURL *curl = nullptr;
    QByteArray *body = nullptr;   // get()
    QFile *file = nullptr;        // download()
    bool begun = false;
    bool writeFailed = false;
    bool readTimedOut = false;
    // Counts only bytes of 2xx bodies, never headers or bodies of redirects and error answers.
    qint64 received = 0;
    // Restarted on every header, every body chunk and while not yet connected; the read time-out
    // is measured against it.
    QElapsedTimer sinceActivity;

    // Code of the latest response, so while a redirect is followed it holds the 3xx code; 0 before
    // any answer.
    long status() const
    {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    // Fires the begin event at most once, with the announced Content-Length or -1 when the server
    // gave none.
    void begin()
    {
        if (begun)
            return;
        begun = true;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (events && events->begin)
            events->begin(length >= 0 ? qint64(length) : qint64(-1));
    }
};

size_t onHeader(char *, size_t size, size_t count, void *user)
{
    // Any header, including those of redirects and error answers, counts as activity; returning
    // the full size lets curl go on.
    static_cast<Transfer *>(user)->sinceActivity.restart();
    return size * count;
}

size_t onWrite(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->sinceActivity.restart();
    const long code = t->status();
    // Bodies of redirects being followed and of error answers are not content.
    if (code < 200 || code > 299)
        return n;
    t->begin();
    if (t->file) {
        if (t->file->write(data, qint64(n)) != qint64(n)) {
            t->writeFailed = true;
            // Returning fewer bytes than given makes curl stop with a write error; writeFailed
            // lets perform report the file's own reason instead.
            return 0;
        }
    } else if (t->body) {
        t->body->append(data, int(n));
    }
    t->received += qint64(n);
    if (t->events && t->events->work)
        t->events->work(t->received);
    return n;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    // Events are pumped only on the application's main thread, keeping a GUI responsive during
    // this blocking call; other threads pump nothing.
    if (t->options->processEvents && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
    // A non-zero return aborts with CURLE_ABORTED_BY_CALLBACK; perform tells a cancel from a
    // time-out by readTimedOut.
    if (t->client->cancelRequested())
        return 1;
    // The read time-out counts from the moment the connection stands.
    curl_off_t connected = 0;
    curl_easy_getinfo(t->curl, CURLINFO_CONNECT_TIME_T, &connected);
    // Until connected the timer keeps restarting, so connecting counts only against the connect
    // time-out.
    if (connected <= 0) {
        t->sinceActivity.restart();
        return 0;
    }
    if (t->options->readTimeoutMs > 0 && t->sinceActivity.elapsed() > t->options->readTimeoutMs) {
        t->readTimedOut = true;
        return 1;
    }
    return 0;
}

// answered separates a time-out after the server replied (a status or data) from one while
// connecting.
QString describe(CURLcode code, bool answered)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return QStringLiteral("无法解析服务器地址");
    case CURLE_COULDNT_CONNECT: return QStringLiteral("无法连接服务器");
    case CURLE_OPERATION_TIMEDOUT:
        return answered ? QStringLiteral("读取数据超时") : QStringLiteral("连接服务器超时");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return QStringLiteral("数据传输中断");
    case CURLE_TOO_MANY_REDIRECTS: return QStringLiteral("重定向次数过多");
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return QStringLiteral("地址无效");
    default: return QStringLiteral("网络错误");
    }
}

} // namespace

HttpResult HttpClient::perform(const QString &url, QByteArray *body, QFile *file, const Events &events,
                               bool connectOnly)
{
    globalInit();
    // Clears any cancel requested before this transfer, so only a request made during it counts.
    m_cancel = false;
    HttpResult result;
    CURL *curl = curl_easy_init();
    if (!curl) {
        result.error = QStringLiteral("无法初始化网络连接");
        return result;
    }
    Transfer t;
    t.client = this;
    t.options = &options;
    t.events = &events;
    t.curl = curl;
    t.body = body;
    t.file = file;
    t.sinceActivity.start();

    const QByteArray encodedUrl = encodeUrl(url);
    const QByteArray agent = options.userAgent.toUtf8();
    // curl writes its detailed message here during curl_easy_perform.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, encodedUrl.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps curl from using signals for its time-outs, which transfers on threads other than the
    // main one need.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Addresses come from manifests and configuration: only web addresses, also on redirects.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!agent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    if (options.connectTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    // A connect-only transfer installs no callbacks: no body, no events, no read time-out, and its
    // status stays 0.
    if (connectOnly) {
        curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        if (options.readTimeoutMs > 0) {
            // Backstop in whole seconds; the progress callback enforces the exact limit.
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            // With readTimeoutMs 2500: (2500+999)/1000+1 = 4 seconds under 1 byte per second abort
            // the transfer, later than the callback's own check would.
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long((options.readTimeoutMs + 999) / 1000 + 1));
        }
    }

    const CURLcode code = curl_easy_perform(curl);
    result.status = connectOnly ? 0 : int(t.status());
    result.received = t.received;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    result.announcedSize = length >= 0 ? qint64(length) : -1;

    if (code == CURLE_OK) {
        if (connectOnly || (result.status >= 200 && result.status <= 299)) {
            result.ok = true;
            if (!connectOnly)
                t.begin();   // an empty body still begins and ends
        } else {
            result.error = QStringLiteral("服务器返回错误：HTTP %1").arg(result.status);
        }
    } else if (code == CURLE_ABORTED_BY_CALLBACK && t.readTimedOut) {
        result.error = QStringLiteral("读取数据超时");
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        result.cancelled = true;
        result.error = QStringLiteral("已取消");
    } else if (t.writeFailed) {
        result.error = QStringLiteral("无法写入文件：%1").arg(file ? wage::fileErrorText(*file) : QString());
    } else {
        // The category first, then curl's own detail in brackets, from the error buffer when curl
        // filled it.
        result.error = describe(code, t.received > 0 || result.status > 0)
            + QStringLiteral("（%1）").arg(QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code)));
    }
    curl_easy_cleanup(curl);
    // end pairs with begin: it runs only when begin ran, after the handle is freed.
    if (t.begun && events.end)
        events.end();
    return result;
}

HttpResult HttpClient::get(const QString &url)
{
    QByteArray body;
    // The body reaches the result only on success.
    HttpResult result = perform(url, &body, nullptr, Events(), false);
    if (result.ok)
        result.body = body;
    return result;
}

HttpResult HttpClient::download(const QString &url, const QString &filePath, const Events &events)
{
    QFile file(filePath);
    // Unbuffered: a write that fails (a full disk) fails at once, with the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        HttpResult result;
        result.error = QStringLiteral("无法写入文件 %1：%2").arg(filePath, wage::fileErrorText(file));
        return result;
    }
    HttpResult result = perform(url, nullptr, &file, events, false);
    // flush catches a write error still pending before the download counts as done.
    if (result.ok && !file.flush()) {
        result.ok = false;
        result.error = QStringLiteral("无法写入文件 %1：%2").arg(filePath, wage::fileErrorText(file));
    }
    file.close();
    // A failed or cancelled download leaves no partial file behind.
    if (!result.ok)
        file.remove();
    return result;
}

bool HttpClient::canConnect(const QString &url)
{
    // True when a connection, with its TLS handshake for https, can be made; no request is sent.
    return perform(url, nullptr, nullptr, Events(), true).ok;
}

} // namespace wage
