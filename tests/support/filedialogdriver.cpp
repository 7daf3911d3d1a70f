/*
 * Waits for a modal QFileDialog and then drives it through its own child widgets, found by Qt
 * object name, the way a clerk would. whenFileDialogOpens polls until such a dialog is active and
 * hands it to a callback, usually pickTypeAndAccept. pickTypeAndAccept records the dialog's type
 * list and captions in FileDialogSeen, picks a type, types the name through typeText, and clicks
 * the accept button.
 */
#include "filedialogdriver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace wagetest {

void typeText(QWidget *w, const QString &text)
{
    // QTest::keyClick takes a Latin-1 char, so only ASCII goes as keys; for "报表1" each Chinese
    // character is sent as one input-method commit and '1' as a key click.
    for (QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(w, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(w, &commit);
        }
    }
}

void whenFileDialogOpens(std::function<void(QFileDialog *)> drive)
{
    // The timer has no parent and is freed with deleteLater once the dialog is found; polling is
    // needed because the dialog's exec blocks the code that opened it.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // Ticks are skipped, and polling goes on, until the active modal widget is a visible file
        // dialog.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopping before drive matters: drive waits with qWait, which runs the event loop, and a
        // live timer would call drive a second time.
        poll->stop();
        poll->deleteLater();
        drive(dialog);
    });
    poll->start();
}

void pickTypeAndAccept(QFileDialog *dialog, int index, const QString &name, bool nameFirst, FileDialogSeen *seen,
                       const QString &shotDir)
{
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    // When any part is absent, the dialog is rejected so the waiting exec returns instead of
    // blocking the test.
    if (!types || !edit || !buttons) {
        dialog->reject();
        return;
    }
    for (int i = 0; i < types->count(); ++i)
        seen->types << types->itemText(i);
    // An open dialog has an Open button and a save dialog a Save button; either one serves as
    // accept.
    QPushButton *accept = buttons->button(QDialogButtonBox::Open) ? buttons->button(QDialogButtonBox::Open)
                                                                  : buttons->button(QDialogButtonBox::Save);
    QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
    seen->acceptText = accept ? accept->text() : QString();
    seen->cancelText = cancel ? cancel->text() : QString();
    if (auto *l = dialog->findChild<QLabel *>(QStringLiteral("fileTypeLabel")))
        seen->typeLabel = l->text();
    if (auto *l = dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel")))
        seen->nameLabel = l->text();
    // The dialog reads the folder in the background; a person looks before typing.
    QTest::qWait(300);
    auto typeName = [&] {
        edit->setFocus();
        edit->selectAll();
        // Select-all and Backspace clear any name the dialog filled in before the new one is
        // typed.
        QTest::keyClick(edit, Qt::Key_Backspace);
        typeText(edit, name);
    };
    if (nameFirst)
        typeName();
    QTest::mouseClick(types, Qt::LeftButton);
    QAbstractItemView *list = types->view();
    seen->popupShown = list->isVisible();
    // From the first entry down to the wanted one, then Enter.
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 1; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    if (!shotDir.isEmpty()) {
        QDir().mkpath(shotDir);
        list->window()->grab().save(shotDir + QStringLiteral("/export-dialog-types.png"));
    }
    QTest::keyClick(list, Qt::Key_Return);
    // When nameFirst is false, the name is typed only after the type is chosen, so a test can
    // cover either order.
    if (!nameFirst)
        typeName();
    if (!shotDir.isEmpty())
        dialog->grab().save(shotDir + QStringLiteral("/export-dialog.png"));
    // The accept click closes the dialog and lets the code that opened it go on.
    QTest::mouseClick(accept, Qt::LeftButton);
}

} // namespace wagetest
