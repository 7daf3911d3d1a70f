#pragma once
// Pending window messages during a long run on the window's thread. Letting them run repaints
// the window, which with a few grids costs tens of milliseconds; run every 100 ms that doubles
// a run's time. They are let run at most every 100 ms and no sooner than nine times their last
// cost, so that they take about a tenth of the run and a pause button still answers within
// half a second.
#include <QEventLoop>

namespace wage {

// Lets pending messages run when their turn has come (`now`: at once, e.g. at a run's start);
// `flags` as QCoreApplication::processEvents takes them (a run that must not take the user's
// clicks meanwhile leaves out user input).
void letPendingMessagesRun(bool now = false, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// Whether the next letPendingMessagesRun() will let them run: what a run shows only when it is
// painted (its progress) need be brought up to date only then.
bool pendingMessagesDue();

} // namespace wage
