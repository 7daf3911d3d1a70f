/*
 * Gets the clerk's or the log's text from any exception, using WageError's overrides when the
 * exception is one.
 */
#include "core/wageerror.h"

namespace wage {

QString userTextOf(const std::exception &e)
{
    if (const auto *w = dynamic_cast<const WageError *>(&e))
        return w->userText();
    return QString::fromUtf8(e.what());
}

QString logTextOf(const std::exception &e)
{
    if (const auto *w = dynamic_cast<const WageError *>(&e))
        return w->logText();
    return QString::fromUtf8(e.what());
}

} // namespace wage
