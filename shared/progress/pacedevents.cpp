#include "progress/pacedevents.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

#include <time.h>

namespace wage {

namespace {
qint64 lastCostMs = 0;

// A run asks many times a millisecond: a clock of a few milliseconds' grain, read for less,
// serves a pace of a hundred.
qint64 coarseMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
qint64 lastAt = 0;   // when messages last ran; 0: not yet

// The turn counts from the last time any event loop ran, not only this pacer: a run started
// by a click starts on a window that was brought up to date a moment before.
void followEventLoop()
{
    static bool following = false;
    if (following || !qApp || QThread::currentThread() != qApp->thread())
        return;
    if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance()) {
        following = true;
        QObject::connect(loop, &QAbstractEventDispatcher::awake, [] { lastAt = coarseMs(); });
    }
}
} // namespace

bool pendingMessagesDue()
{
    followEventLoop();
    return lastAt == 0 || coarseMs() - lastAt >= std::max<qint64>(100, 9 * lastCostMs);
}

void letPendingMessagesRun(bool now, QEventLoop::ProcessEventsFlags flags)
{
    if (!now && !pendingMessagesDue())
        return;
    QElapsedTimer cost;
    cost.start();
    QCoreApplication::processEvents(flags);
    lastCostMs = cost.elapsed();
    lastAt = coarseMs();
}

} // namespace wage
