#pragma once
// The error type that the shared routines raise where the system says a call "fails";
// callers catch it (or std::exception) and decide what follows.
//
// A failure has two readers: the clerk, who needs to know in Chinese what went wrong and what
// to do, and the administrator reading Error.Log, who needs the statement and the database's
// own words. userText() is for the first, logText() for the second; what() stays the full text.
#include <QString>
#include <exception>
#include <stdexcept>

class WageError : public std::runtime_error {
public:
    explicit WageError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }
    // What a message box may show: never a statement, never the engine's English.
    virtual QString userText() const { return m_message; }
    // What Error.Log records: everything that helps finding the cause.
    virtual QString logText() const { return m_message; }

private:
    QString m_message;
};

namespace wage {
// userText() of a WageError, else the exception's own text.
QString userTextOf(const std::exception &e);
// logText() of a WageError, else the exception's own text.
QString logTextOf(const std::exception &e);
} // namespace wage
