#pragma once
// A run of order monitoring (刷新, 汇总统计, a synchronisation of the context menu, a realtime
// tick) stops at its first failing statement and tells the clerk once. Going on after a failure
// meant a box for every row against a locked database and figures computed from half-written
// rows. The clerk reads what failed, what was kept and what to do; the statement and the
// database's own words go to Error.Log only.
#include "core/wageerror.h"

#include <exception>

namespace ordmon {

// A failure that the system words in a sentence of its own (a process row that could not be
// saved: "<order>统计未完成，稍后重试！"), shown ahead of the reason; without `withReason` the
// sentence alone (the reason would name an object the clerk never heard of).
class RunStop : public WageError {
public:
    RunStop(const QString &sentence, const std::exception &cause, bool withReason = true);
    QString userText() const override;
    QString logText() const override { return m_log; }

private:
    QString m_sentence;
    QString m_reason;
    QString m_log;
};

// True for a database that is busy or locked by another program or workstation, or that did not
// answer in time: waiting and running again helps.
bool waitingHelps(const std::exception &e);

// The one message of a run named `run` that stopped on `e`: what failed, `kept` (what the run
// had completed and saved before), what to do (`again`, by default running it once more).
// Error.Log gets one entry with the statement and the database's words. Never throws.
void reportRunStop(const QString &run, const std::exception &e, const QString &kept, const QString &again = QString()) noexcept;

// What a run kept: nothing, or `done` units ("3 个订单") saved before the failure.
QString keptText(int done, const QString &unit, const QString &rest);

} // namespace ordmon
