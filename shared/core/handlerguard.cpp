/*
 * Both overloads write a timed log entry and then show an error box, each step in its own try so
 * that a failing log still lets the box appear and neither failure leaves these noexcept
 * functions.
 */
#include "core/handlerguard.h"

#include "core/errlog.h"
#include "core/prompt.h"
#include "core/wageerror.h"

namespace wage {

void reportHandlerError(const QString &caption, const QString &message) noexcept
{
    try {
        WriteTimedLog(message);
    } catch (...) {
        // A log that cannot be written must not hide the message from the user.
    }
    try {
        prompt().error(message, caption.isEmpty() ? systemCaption() : caption);
    } catch (...) {
    }
}

void reportHandlerError(const QString &caption, const std::exception &e) noexcept
{
    QString shown, logged;
    try {
        shown = userTextOf(e);
        logged = logTextOf(e);
    } catch (...) {
        // When the texts of the error cannot be built, the box and the log both fall back to one
        // generic message.
        shown = logged = QStringLiteral("发生未知错误。");
    }
    try {
        WriteTimedLog(caption.isEmpty() ? logged : caption + QStringLiteral("：") + logged);
    } catch (...) {
    }
    try {
        prompt().error(shown, caption.isEmpty() ? systemCaption() : caption);
    } catch (...) {
    }
}

} // namespace wage
