#pragma once
// Drives Qt's own file dialog as a clerk does: waits for it to open, picks a type from its list
// with a click and the arrow keys, types a name (Chinese through the input method) and presses
// the accept button.
#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace wagetest {

// Latin letters, digits and marks as keys; Chinese as committed input-method text.
void typeText(QWidget *w, const QString &text);

// Runs `drive` on the file dialog once it is open and modal.
void whenFileDialogOpens(std::function<void(QFileDialog *)> drive);

// What the dialog showed while it was driven.
struct FileDialogSeen {
    QStringList types;
    QString acceptText, typeLabel, nameLabel, cancelText;
    bool popupShown = false;
};

// Picks type `index` (1-based), types `name` (before picking when `nameFirst`) and clicks the
// accept button. With `shotDir`, pictures of the open type list and of the dialog are saved there.
void pickTypeAndAccept(QFileDialog *dialog, int index, const QString &name, bool nameFirst, FileDialogSeen *seen,
                       const QString &shotDir = QString());

} // namespace wagetest
