#include "progress/pacedevents.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

#include <time.h>

namespace wage {

namespace {
QElapsedTimer last;
qint64 lastCostMs = 0;

// A run asks many times a millisecond: a clock of a few milliseconds' grain, read for less,
// serves a pace of a hundred.
qint64 coarseMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
qint64 lastAt = 0;
} // namespace

bool pendingMessagesDue()
{
    return !last.isValid() || coarseMs() - lastAt >= std::max<qint64>(100, 9 * lastCostMs);
}

void letPendingMessagesRun(bool now, QEventLoop::ProcessEventsFlags flags)
{
    if (!now && !pendingMessagesDue())
        return;
    QElapsedTimer cost;
    cost.start();
    QCoreApplication::processEvents(flags);
    lastCostMs = cost.elapsed();
    last.restart();
    lastAt = coarseMs();
}

} // namespace wage
