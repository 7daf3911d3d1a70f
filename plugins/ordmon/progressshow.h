#pragma once
// QProgressBar repaints at once on every visible change of its value, and a repaint of the
// window costs many times a row's statements. The long runs move their bars through this: the
// value is set as usual, the bar is painted with the rest of the window when pending messages
// next run (every 100 ms during the runs).
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>

namespace ordmon {

inline void showProgress(QProgressBar *bar, int value)
{
    if (!bar->updatesEnabled()) {
        bar->setValue(value);
        return;
    }
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);
}

// A counter label ("监控汇总中....12/40") changes with every row; its text is made and set at
// most every 100 ms, and always for the last row (`final`), so that it ends right.
template <typename MakeText>
inline void showLabel(QLabel *label, const MakeText &text, bool final = false)
{
    static QElapsedTimer last;
    if (final || !last.isValid() || last.elapsed() >= 100) {
        label->setText(text());
        last.restart();
    }
}

} // namespace ordmon
