/*
 * Turns a failure that stopped a run into one message for the clerk and one Error.Log entry.
 * RunStop puts its own sentence ahead of the cause's user text and keeps the cause's log text.
 * waitingHelps reads that log text to choose the advice, and keptText words what was saved.
 */
#include "ordmon/runfailure.h"

#include "core/errlog.h"
#include "core/prompt.h"
#include "db/connection.h"

namespace ordmon {

RunStop::RunStop(const QString &sentence, const std::exception &cause, bool withReason)
    : WageError(sentence), m_sentence(sentence), m_reason(withReason ? wage::userTextOf(cause) : QString()),
      m_log(wage::logTextOf(cause))
{
}

QString RunStop::userText() const
{
    // Without a reason, the sentence stands alone with no trailing line break.
    return m_reason.isEmpty() ? m_sentence : m_sentence + QLatin1Char('\n') + m_reason;
}

bool waitingHelps(const std::exception &e)
{
    const QString log = wage::logTextOf(e);
    // The two Chinese prefixes must start the log text; the English database phrases may appear
    // anywhere, in any case.
    return log.startsWith(QStringLiteral("数据库被其他程序锁定")) || log.startsWith(QStringLiteral("执行超时"))
           || log.contains(QStringLiteral("database is locked"), Qt::CaseInsensitive)
           || log.contains(QStringLiteral("lock request time out"), Qt::CaseInsensitive)
           || log.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive);
}

QString keptText(int done, const QString &unit, const QString &rest)
{
    if (done <= 0)
        return QStringLiteral("没有保存任何修改，数据与运行前相同。");
    // With done 3 and unit "个订单", the text reports 3 个订单 as saved and `rest` as unchanged.
    return QStringLiteral("出错前已完成并保存了 %1 %2；%3没有改动。").arg(done).arg(unit, rest);
}

void reportRunStop(const QString &run, const std::exception &e, const QString &kept, const QString &again) noexcept
{
    QString shown, logged;
    try {
        logged = wage::logTextOf(e);
        const QString reason = wage::userTextOf(e);
        const QString then = again.isEmpty() ? QStringLiteral("再运行一次“%1”").arg(run) : again;
        const QString advice = (waitingHelps(e) ? QStringLiteral("请等其他工作站或程序用完数据库后，")
                                                : QStringLiteral("请排除上述问题后，"))
                               + then;
        shown = QStringLiteral("“%1”没有完成：\n%2\n%3\n%4。（详细情况已记入 Error.Log）").arg(run, reason, kept, advice);
    } catch (...) {
        shown = QStringLiteral("“%1”没有完成。").arg(run);
    }
    try {
        // one entry: its line breaks become separators
        QString entry = run + QStringLiteral("：") + logged;
        // CRLF is replaced first, so a Windows line break becomes one separator rather than two.
        entry.replace(QStringLiteral("\r\n"), QStringLiteral(" | ")).replace(QLatin1Char('\r'), QStringLiteral(" | "))
            .replace(QLatin1Char('\n'), QStringLiteral(" | "));
        wage::WriteTimedLog(entry);
    } catch (...) {
        // the box below still tells the clerk
    }
    try {
        wage::prompt().error(shown, QStringLiteral("提示"));
    } catch (...) {
    }
}

} // namespace ordmon
