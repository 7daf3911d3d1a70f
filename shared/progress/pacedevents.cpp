#include "progress/pacedevents.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace wage {

namespace {
QElapsedTimer last;
qint64 lastCostMs = 0;
} // namespace

bool pendingMessagesDue()
{
    return !last.isValid() || last.elapsed() >= std::max<qint64>(100, 9 * lastCostMs);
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
}

} // namespace wage
