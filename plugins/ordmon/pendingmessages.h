#pragma once
// "Let pending window messages run" inside the long runs, paced by the shared library: the
// pause button and scrolling stay live while the window is not repainted after every row
// (a repaint of the grids costs more than many rows' statements).
#include "progress/pacedevents.h"

namespace ordmon {

inline void letMessagesRun(bool now = false)
{
    wage::letPendingMessagesRun(now);
}

} // namespace ordmon
