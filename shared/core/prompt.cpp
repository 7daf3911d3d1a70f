/*
 * Provides the process-wide prompt service: by default Qt message boxes and Qt-drawn file dialogs,
 * or any service installed through setPrompt, or the scripted variant that records each box and
 * answers from queued lists. prompt() looks first at a pointer kept as a property of the
 * application object, then at this library copy's own static slot, and falls back to one static
 * MessageBoxPrompt. fileDialogFilters turns either filter form into the entries that runFileDialog
 * hands to QFileDialog. The default saveFileNameOfType and openFileNames reduce to the single-file
 * dialogs of whatever service is in force.
 */
#include "core/prompt.h"

#include "core/qttranslations.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QVariant>

namespace wage {
namespace {

// Every box and dialog is built through here, so the Chinese translations are installed (once per
// process) before the first of them appears. The active window, which may be null, becomes the
// parent.
QWidget *dialogParent()
{
    // Qt's standard buttons and the file dialogs speak Chinese, whoever shows the first box.
    installQtChineseTranslations();
    return QApplication::activeWindow();
}

// Qt's own dialog rather than the desktop's: the same window, texts and keys on every platform,
// in Chinese through Qt's translations. `dir` may also be a file name to start with.
QStringList runFileDialog(QFileDialog::AcceptMode mode, QFileDialog::FileMode fileMode, const QString &caption,
                          const QString &dir, const QStringList &filters, int *chosen)
{
    // The application attribute and the dialog option are both set, so Qt never hands this dialog
    // to the platform.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    QFileDialog dialog(dialogParent(), caption);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // `*chosen` is 1-based on input: 2 preselects the second filter, while 0 or a number past the
    // list leaves Qt's own default.
    if (chosen && *chosen >= 1 && *chosen <= filters.size())
        dialog.selectNameFilter(filters.at(*chosen - 1));
    // A `dir` that names an existing directory opens there. Anything else counts as a file path:
    // "D:/out/report.csv" opens "D:/out" with "report.csv" typed in, even when that file does not
    // exist yet.
    const QFileInfo start(dir);
    if (!dir.isEmpty() && start.isDir()) {
        dialog.setDirectory(start.absoluteFilePath());
    } else if (!dir.isEmpty()) {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Converted back to 1-based. A filter not in the list gives indexOf -1, so `*chosen` becomes
    // 0.
    if (chosen)
        *chosen = filters.indexOf(dialog.selectedNameFilter()) + 1;
    return dialog.selectedFiles();
}

// Default service: each call blocks in a modal Qt box or dialog until the user answers.
class MessageBoxPrompt : public Prompt {
public:
    void message(const QString &text) override
    {
        // No icon, and the application's display name as the caption, because message() takes no
        // caption.
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                        QMessageBox::Ok, dialogParent());
        box.exec();
    }
    void warning(const QString &text, const QString &caption) override
    {
        QMessageBox::warning(dialogParent(), caption, text, QMessageBox::Ok);
    }
    void information(const QString &text, const QString &caption) override
    {
        QMessageBox::information(dialogParent(), caption, text, QMessageBox::Ok);
    }
    void error(const QString &text, const QString &caption) override
    {
        QMessageBox::critical(dialogParent(), caption, text, QMessageBox::Ok);
    }
    bool question(const QString &text, const QString &caption) override
    {
        return QMessageBox::question(dialogParent(), caption, text, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    }
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override
    {
        // value(0) gives an empty string when a cancelled dialog returned no files.
        return runFileDialog(QFileDialog::AcceptOpen, QFileDialog::ExistingFile, caption, dir, fileDialogFilters(filter),
                             nullptr)
            .value(0);
    }
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter) override
    {
        return runFileDialog(QFileDialog::AcceptSave, QFileDialog::AnyFile, caption, dir, fileDialogFilters(filter), nullptr)
            .value(0);
    }
    QString saveFileNameOfType(const QString &caption, const QString &name, const QStringList &types, int *chosen) override
    {
        // Starts at 1 so that the first type is preselected. A cancelled dialog returns before
        // writing it back, so the caller still gets 1.
        int index = 1;
        const QString file = runFileDialog(QFileDialog::AcceptSave, QFileDialog::AnyFile, caption, name, types, &index).value(0);
        if (chosen)
            *chosen = index;
        return file;
    }
    QStringList openFileNames(const QString &caption, const QString &dir, const QString &filter) override
    {
        return runFileDialog(QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, caption, dir, fileDialogFilters(filter),
                             nullptr);
    }
};

// Function-local static: each linked copy of the library has its own slot, created on first use.
Prompt *&localService()
{
    static Prompt *service = nullptr;
    return service;
}

} // namespace

// Host and plug-ins each link their own copy of this library: the service in force travels
// on the application object so that a test's script answers the plug-ins' boxes as well.
Prompt &prompt()
{
    // The property is read first, so a service set by any copy of the library (host or plug-in)
    // wins over this copy's own slot.
    if (auto *app = QCoreApplication::instance()) {
        const QVariant v = app->property("wage.prompt");
        // A zero pointer, as stored by setPrompt(nullptr), counts as no service, and the search
        // goes on.
        if (v.isValid() && v.value<quintptr>() != 0)
            return *reinterpret_cast<Prompt *>(v.value<quintptr>());
    }
    if (localService())
        return *localService();
    // Built on first use and kept for the rest of the process.
    static MessageBoxPrompt boxes;
    return boxes;
}

void setPrompt(Prompt *service)
{
    // Both places are set. The local slot still serves before an application object exists; the
    // property lets every copy of the library reach the same service.
    localService() = service;
    if (auto *app = QCoreApplication::instance())
        app->setProperty("wage.prompt", QVariant::fromValue(reinterpret_cast<quintptr>(service)));
}

// Records only: no box is shown.
void ScriptedPrompt::message(const QString &text) { shown.push_back({PromptKind::Message, {}, text}); }
void ScriptedPrompt::warning(const QString &text, const QString &caption) { shown.push_back({PromptKind::Warning, caption, text}); }
void ScriptedPrompt::information(const QString &text, const QString &caption) { shown.push_back({PromptKind::Information, caption, text}); }
void ScriptedPrompt::error(const QString &text, const QString &caption) { shown.push_back({PromptKind::Error, caption, text}); }

bool ScriptedPrompt::question(const QString &text, const QString &caption)
{
    shown.push_back({PromptKind::Question, caption, text});
    // Scripted answers are used up in order, one per question; once they run out, every further
    // question gets defaultAnswer.
    if (answers.isEmpty())
        return defaultAnswer;
    return answers.takeFirst();
}

QString ScriptedPrompt::openFileName(const QString &caption, const QString &, const QString &)
{
    shown.push_back({PromptKind::OpenFile, caption, {}});
    // Open and save dialogs draw from the same `files` queue, one entry per dialog, and an empty
    // queue means cancelled. The directory and the filter are not recorded.
    return files.isEmpty() ? QString() : files.takeFirst();
}

QString ScriptedPrompt::saveFileName(const QString &caption, const QString &, const QString &)
{
    shown.push_back({PromptKind::SaveFile, caption, {}});
    return files.isEmpty() ? QString() : files.takeFirst();
}

QStringList fileDialogFilters(const QString &filter)
{
    // Text that has ";;", or has no "|", is already Qt's form and is only split: "a (*.x);;b
    // (*.y)" gives two entries, and a lone label such as "全部" gives one.
    if (filter.contains(QLatin1String(";;")) || !filter.contains(QLatin1Char('|')))
        return filter.split(QLatin1String(";;"), Qt::SkipEmptyParts);
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Label and pattern are taken in pairs: "xls格式|*.xls|csv格式|*.csv" gives "xls格式 (*.xls)" and
    // "csv格式 (*.csv)". A last label with no pattern after it is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt reads the patterns inside the last brackets; ";" separates several in the system's form.
        const QString patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts.at(i).trimmed(), patterns.trimmed());
    }
    return out;
}

// Default used by services that have no typed save dialog; the type is inferred after the dialog
// from the name it returned.
QString Prompt::saveFileNameOfType(const QString &caption, const QString &name, const QStringList &types, int *chosen)
{
    const QString file = saveFileName(caption, name, types.join(QLatin1String(";;")));
    if (chosen) {
        *chosen = 1;
        // For "a.CSV" and the types ["xls格式 (*.xls)", "csv格式 (*.csv)"], the second type's pattern
        // matches without regard to case, so `*chosen` is 2. A name without an extension (a
        // cancelled dialog included) or a suffix that no pattern lists leaves 1.
        const QString suffix = QFileInfo(file).suffix();
        static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
        for (int i = 0; i < types.size() && !suffix.isEmpty(); ++i) {
            // One entry may list several patterns, such as "(*.xls *.xlsx)", and each of them is
            // tried.
            auto it = pattern.globalMatch(types.at(i));
            bool found = false;
            while (it.hasNext() && !found)
                found = it.next().captured(1).compare(suffix, Qt::CaseInsensitive) == 0;
            if (found) {
                *chosen = i + 1;
                break;
            }
        }
    }
    return file;
}

QStringList Prompt::openFileNames(const QString &caption, const QString &dir, const QString &filter)
{
    // Default for services without a multi-file dialog: at most one file, and an empty list on
    // cancel.
    const QString file = openFileName(caption, dir, filter);
    return file.isEmpty() ? QStringList() : QStringList{file};
}

QStringList ScriptedPrompt::openFileNames(const QString &caption, const QString &, const QString &)
{
    shown.push_back({PromptKind::OpenFile, caption, {}});
    // One `files` entry stands for one whole selection: "a.txt\nb.txt" gives two names, and an
    // entry that holds only line breaks gives an empty list, as a cancel does.
    return files.isEmpty() ? QStringList() : files.takeFirst().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList ScriptedPrompt::texts() const
{
    QStringList out;
    // Texts in the order shown, kinds and captions left out.
    for (const auto &r : shown)
        out << r.text;
    return out;
}

bool ScriptedPrompt::saw(const QString &text) const
{
    for (const auto &r : shown)
        if (r.text == text)
            return true;
    return false;
}

} // namespace wage
