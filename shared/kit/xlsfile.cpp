/*
 * Reads binary .xls workbooks by running a separate reader program on the file and decoding what
 * it writes to standard output. runReader spawns the program with stdin and stderr on /dev/null,
 * collects its output under a time limit and a byte limit, and reaps it. readXls turns each
 * outcome into a Chinese reason, and decodeXlsReaderOutput checks the tagged records and fills the
 * rows through SheetGrid. The program comes from an environment variable, from beside the loaded
 * binary, or from programFile.
 */
#include "kit/xlsfile.h"

#include "core/appdir.h"
#include "kit/sheetgrid.h"
#include "kit/sheetvalue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace wage {
namespace {

const QString kNotXls = QStringLiteral("文件不是有效的Excel 97-2003表格(xls)");
constexpr int kTimeLimitMs = 60 * 1000;

// Maps the code of the reader's 'E' record to a message. Any code not listed is shown with its
// number.
QString failureText(int code)
{
    switch (code) {
    case -1000:
        return QStringLiteral("表格文件设有密码，请在Excel中取消密码另存后再导入。");
    case -1001:
        return kNotXls + QStringLiteral("，找不到工作表。");
    case -1002:
        return kNotXls + QStringLiteral("：行号、列号或单元格数超出了工作表的范围。");
    case -4:    // FREEXL_INSUFFICIENT_MEMORY
        return kNotXls + QStringLiteral("：表格太大，内存不足，无法读取。");
    case -17:   // FREEXL_BIFF_WORKBOOK_NOT_FOUND: encrypted Office files also hold no workbook
        return kNotXls + QStringLiteral("，其中没有工作簿（文件可能设有密码）。");
    case -20:   // FREEXL_INVALID_CHARACTER
    case -21:   // FREEXL_UNSUPPORTED_CHARSET
        return kNotXls + QStringLiteral("：文字的编码无法识别。");
    case -26:   // FREEXL_CRAFTED_FILE
        return kNotXls + QStringLiteral("：文件结构异常，已拒绝读取。");
    default:
        return kNotXls + QStringLiteral("，文件已损坏（错误%1）。").arg(code);
    }
}

struct Run {
    QByteArray output;
    bool started = false;
    bool timedOut = false;
    bool tooMuch = false;
    int status = 0;     // as waitpid gives it
};

Run runReader(const QString &program, const QString &file)
{
    Run run;
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the spawned program except the copy made on its
    // stdout, so the parent sees end of file once the program ends.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray programBytes = QFile::encodeName(program);
    const QByteArray fileBytes = QFile::encodeName(file);
    char *argv[] = {const_cast<char *>(programBytes.constData()), const_cast<char *>(fileBytes.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path; readXls has already checked
    // that it is executable.
    const int spawned = posix_spawn(&pid, programBytes.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed, so read returns 0 once the child's stdout closes.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return run;
    }
    run.started = true;
    // Everything it may write: the cells of a full sheet with their texts.
    const qint64 limit = SheetLimits::maxBytes * 2;
    QElapsedTimer clock;
    clock.start();
    char buffer[64 * 1024];
    for (;;) {
        // The remaining time is measured from the start on each pass, so the whole read is bounded
        // by kTimeLimitMs, not each poll. A poll that times out loops back and sets timedOut.
        const qint64 left = kTimeLimitMs - clock.elapsed();
        if (left <= 0) {
            run.timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes means the program closed its output.
        if (got <= 0)
            break;
        // The limit is checked before appending, so output never exceeds it.
        if (run.output.size() + got > limit) {
            run.tooMuch = true;
            break;
        }
        run.output.append(buffer, got);
    }
    close(pipeFds[0]);
    // An abandoned run is killed here so that the reaping loop below finishes quickly.
    if (run.timedOut || run.tooMuch)
        kill(pid, SIGKILL);
    // Its output is closed: it ends now, or is ended at the time limit.
    for (;;) {
        // Polls every 2 ms without blocking. Past the same time limit, counted from the start of
        // reading, the child is killed and waited for, so it is always reaped.
        const pid_t done = waitpid(pid, &run.status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (clock.elapsed() > kTimeLimitMs) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &run.status, 0);
            break;
        }
        usleep(2000);
    }
    return run;
}

} // namespace

QString xlsReaderProgram()
{
    // A non-empty WAGE_XLSREAD takes precedence over both other places.
    const QString fromEnvironment = qEnvironmentVariable("WAGE_XLSREAD");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    Dl_info info;
    // dladdr on this function's own address names the library or executable that holds it, and an
    // xlsread beside that file is used first.
    if (dladdr(reinterpret_cast<void *>(&xlsReaderProgram), &info) && info.dli_fname) {
        const QString beside = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + QStringLiteral("/xlsread");
        if (QFileInfo::exists(beside))
            return beside;
    }
    return programFile(QStringLiteral("xlsread"));
}

bool decodeXlsReaderOutput(const QByteArray &output, QList<QStringList> *rows, QString *reason)
{
    rows->clear();
    const QString damaged = kNotXls + QStringLiteral("，文件已损坏，无法读取。");
    const QString outOfRange = kNotXls + QStringLiteral("：行号、列号或单元格数超出了工作表的范围。");
    auto refuse = [&](const QString &why) {
        rows->clear();
        *reason = why;
        return false;
    };
    // The output is "WXLS1" followed by records, each a tag byte, a 4-byte little-endian length
    // and that many bytes of payload.
    if (!output.startsWith("WXLS1"))
        return refuse(damaged);
    SheetGrid grid(rows);
    qint64 at = 5;
    qint64 rowCount = -1, columnCount = 0;
    qint64 lastCell = -1;   // row * columns + column of the last cell: cells come in order
    while (at + 5 <= output.size()) {
        const char tag = output.at(at);
        const quint32 length = qFromLittleEndian<quint32>(output.constData() + at + 1);
        at += 5;
        // The length is checked against the bytes left before the payload is used.
        if (length > quint64(output.size() - at))
            return refuse(damaged);
        const char *payload = output.constData() + at;
        at += length;
        switch (tag) {
        case 'E':
            return refuse(length == 4 ? failureText(qFromLittleEndian<qint32>(payload)) : damaged);
        case 'D':
            // The dimension record must come exactly once and before any cell.
            if (length != 8 || rowCount >= 0)
                return refuse(damaged);
            rowCount = qFromLittleEndian<quint32>(payload);
            columnCount = qFromLittleEndian<quint32>(payload + 4);
            if (rowCount > SheetLimits::maxRows || columnCount > SheetLimits::maxColumns)
                return refuse(outOfRange);
            break;
        case 'C': {
            // A cell is a 4-byte row, a 2-byte column, a kind byte, and UTF-8 text from offset 7.
            if (length < 8 || rowCount < 0)
                return refuse(damaged);
            const qint64 row = qFromLittleEndian<quint32>(payload);
            const qint64 column = qFromLittleEndian<quint16>(payload + 4);
            const char kind = payload[6];
            // Cells must arrive strictly in row-major order. With 10 columns, cell (2,3) is 23 and
            // the next cell must exceed 23, so duplicates and backward steps are refused.
            if (row >= rowCount || column >= columnCount || row * columnCount + column <= lastCell)
                return refuse(damaged);
            lastCell = row * columnCount + column;
            QString text = QString::fromUtf8(payload + 7, length - 7);
            switch (kind) {
            // Kind 1 is number text, parsed and printed again in plain form. Kinds 2, 3 and 5 are
            // kept as they are, kind 4 is an ISO date-time, and any other kind is refused.
            case 1: {
                bool ok = false;
                const double d = text.toDouble(&ok);
                if (!ok)
                    return refuse(damaged);
                text = sheetNumberText(d);
                break;
            }
            case 2: case 3: case 5:
                break;
            case 4:
                text = isoDateText(text);   // a date-time at midnight is the date
                break;
            default:
                return refuse(damaged);
            }
            // SheetGrid positions count from 1; a false return means the sheet limits were passed.
            if (!grid.setCell(int(row) + 1, int(column) + 1, text))
                return refuse(outOfRange);
            break;
        }
        case 'Z':
            // The end record must be empty, must be the last bytes of the output, and must come
            // after the dimensions.
            if (length != 0 || at != output.size() || rowCount < 0)
                return refuse(damaged);
            // Empty rows at the end are no part of the sheet.
            while (!rows->isEmpty() && rows->last().isEmpty())
                rows->removeLast();
            return true;
        default:
            return refuse(damaged);
        }
    }
    return refuse(damaged);   // no end: the reader stopped part-way
}

bool readXls(const QString &path, QList<QStringList> *rows, QString *reason)
{
    rows->clear();
    const QString program = xlsReaderProgram();
    // Checked first so that a missing program gets its own message instead of a spawn failure.
    if (!QFileInfo(program).isExecutable()) {
        *reason = QStringLiteral("找不到读取Excel 97-2003表格的程序：") + program;
        return false;
    }
    const Run run = runReader(program, path);
    if (!run.started) {
        *reason = QStringLiteral("无法启动读取Excel 97-2003表格的程序：") + program;
        return false;
    }
    if (run.timedOut) {
        *reason = kNotXls + QStringLiteral("：读取超过%1秒，已停止。").arg(kTimeLimitMs / 1000);
        return false;
    }
    if (run.tooMuch) {
        *reason = kNotXls + QStringLiteral("：行号、列号或单元格数超出了工作表的范围。");
        return false;
    }
    // A non-zero exit or a signal is reported before decoding, so output from a failed run is
    // never decoded.
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
        // A fault in the reader, or its time or memory bound, ended it.
        *reason = kNotXls + QStringLiteral("，文件已损坏，读取时出错。");
        return false;
    }
    return decodeXlsReaderOutput(run.output, rows, reason);
}

} // namespace wage
