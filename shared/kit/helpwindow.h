#pragma once
// The help window: a topic of a compiled help file shown with its pictures and links inside the
// file, back and forward through the topics seen, and the file's table of contents beside it.
// One window serves the process; asking for a topic of the same file shows it there.
#include <QTextBrowser>
#include <QWidget>

#include <memory>

class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QSplitter;

namespace wage {

class ChmFile;

// A text browser whose documents, style sheets and pictures come from a help file; addresses
// use the scheme "chm" ("chm:/订单监控.htm").
class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget *parent = nullptr);
    void setHelpFile(std::shared_ptr<ChmFile> chm) { m_chm = std::move(chm); }
    QVariant loadResource(int type, const QUrl &name) override;

    static QUrl topicUrl(const QString &topic);

private:
    std::shared_ptr<ChmFile> m_chm;
    QUrl m_page;    // the page being shown, for pictures named relative to it
};

} // namespace wage

class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget *owner = nullptr);
    ~THelpWindow() override;

    // False when the file is no compiled help file.
    bool openHelpFile(const QString &path);
    QString helpFilePath() const;
    bool hasTopic(const QString &topic) const;
    // The file's default topic, else the first topic of its contents.
    QString homeTopic() const;
    void showTopic(const QString &topic);
    // The topic shown ("工价调整.html"), without the leading "/".
    QString currentTopic() const;

    // The window of the process, if one is open.
    static THelpWindow *current();

    QToolButton *ToolButton_Back = nullptr;
    QToolButton *ToolButton_Forward = nullptr;
    QToolButton *ToolButton_Home = nullptr;
    QTreeWidget *TreeView_Contents = nullptr;
    wage::HelpBrowser *Browser = nullptr;

private slots:
    void BrowserAnchorClicked(const QUrl &url);
    void BrowserSourceChanged(const QUrl &url);
    void TreeView_ContentsItemClicked(QTreeWidgetItem *item, int column);
    void ToolButton_HomeClick();

private:
    void loadContents();

    std::shared_ptr<wage::ChmFile> m_chm;
    QSplitter *m_splitter = nullptr;
};

namespace wage {
// Shows `topic` of the help file `chmPath` in the help window over `owner`. A file that is no
// help file, or a topic it does not hold, is reported (naming `shownPath` and the topic) and
// nothing is shown.
bool showHelpTopic(QWidget *owner, const QString &chmPath, const QString &topic, const QString &shownPath);
} // namespace wage
