#pragma once
// One transaction around the statements of a run's orders (or of one line): the embedded engine
// then writes its file once per transaction instead of once per statement. A run over many
// orders commits between orders about once a second (commitWhenDue): writing the file costs
// more than an order's statements, and other workstations wait a second at most. Nested in a
// transaction of the caller it does nothing; an error rolls back what is not committed (whole
// orders) and passes on. `saved`, when given, counts the units (orders, lines) marked done that
// a commit has made lasting: what a run that stops kept.
#include "db/connection.h"
#include "db/dataset.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

#include <initializer_list>

namespace ordmon {

class RunTransaction {
public:
    explicit RunTransaction(wage::Connection *connection, int *saved = nullptr)
        : m_connection(connection), m_own(connection && !connection->inTransaction()), m_saved(saved)
    {
        if (m_own)
            m_connection->beginTransaction();
        m_age.start();
    }
    ~RunTransaction()
    {
        if (m_own && m_connection && m_connection->inTransaction()) {
            try {
                m_connection->rollback();
            } catch (...) {
            }
        }
    }
    void commit()
    {
        if (m_own && m_connection && m_connection->inTransaction()) {
            m_connection->commit();
            keepDone();
        }
        m_own = false;
    }
    // One unit (an order, a line) is complete; it lasts with the next commit.
    void unitDone() { ++m_done; }
    // Between orders: commits and goes on in a new transaction when this one is a second old.
    void commitWhenDue()
    {
        if (!m_own || !m_connection || !m_connection->inTransaction() || m_age.elapsed() < 1000)
            return;
        m_connection->commit();
        keepDone();
        m_connection->beginTransaction();
        m_age.restart();
    }
    RunTransaction(const RunTransaction &) = delete;
    RunTransaction &operator=(const RunTransaction &) = delete;

private:
    void keepDone()
    {
        if (m_saved)
            *m_saved += m_done;
        m_done = 0;
    }

    QPointer<wage::Connection> m_connection;
    bool m_own;
    int *m_saved;
    int m_done = 0;
    QElapsedTimer m_age;
};

// The lines and process rows stay quiet while a run moves through them: the grids, and the
// process rows that would follow every line by themselves (the run refreshes them where it
// needs them), catch up once when the run ends, however it ends.
class QuietDatasets {
public:
    explicit QuietDatasets(std::initializer_list<wage::Dataset *> datasets)
    {
        for (wage::Dataset *d : datasets) {
            if (d) {
                d->disableControls();
                m_datasets << QPointer<wage::Dataset>(d);
            }
        }
    }
    ~QuietDatasets()
    {
        // Also while a failure unwinds the run: a detail that cannot catch up on a locked
        // database stays as it was (the run reports the failure once).
        for (const QPointer<wage::Dataset> &d : std::as_const(m_datasets)) {
            try {
                if (d)
                    d->enableControls();
            } catch (...) {
            }
        }
    }
    QuietDatasets(const QuietDatasets &) = delete;
    QuietDatasets &operator=(const QuietDatasets &) = delete;

private:
    QList<QPointer<wage::Dataset>> m_datasets;
};

} // namespace ordmon
