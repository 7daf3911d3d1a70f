#include "progress/pacedevents.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace wage {

void letPendingMessagesRun(bool now, QEventLoop::ProcessEventsFlags flags)
{
    static QElapsedTimer last;
    static qint64 lastCostMs = 0;
    if (!now && last.isValid() && last.elapsed() < std::max<qint64>(100, 9 * lastCostMs))
        return;
    QElapsedTimer cost;
    cost.start();
    QCoreApplication::processEvents(flags);
    lastCostMs = cost.elapsed();
    last.restart();
}

} // namespace wage
