#pragma once
// The program's help window: the HTML manuals in a text browser with back and forward,
// a contents list, find in page and a search over every page. One window, reused by every
// item of the Help menu.

#include "helpwindow/manualcatalogue.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace kestrel {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // folders: where the manuals are looked for, in that order.
    explicit HelpWindow(const QStringList& folders, QWidget* parent = nullptr);

    // Shows page (a path relative to the manuals folder) and brings the window up. When no
    // folder holds it, the window says so and names the folders it looked in; returns
    // whether the page was found.
    bool showPage(const QString& page);

    const QStringList& folders() const { return folders_; }
    // The folder of the manuals shown, empty while none was found.
    const QString& manualsFolder() const { return catalogue_.folder(); }
    const ManualCatalogue& catalogue() const { return catalogue_; }

private:
    void useFolder(const QString& folder);
    void fillContents();
    void linkClicked(const QUrl& url);
    void sourceChanged(const QUrl& url);
    void contentsItemClicked(QTreeWidgetItem* item);
    void searchAllPages();
    void searchResultClicked(QListWidgetItem* item);
    void findInPage(bool backward);
    void findAsTyped();
    void openPageAt(const QString& page, int blockNumber);
    void scrollToBlock(int blockNumber);
    QString missingPageHtml(const QUrl& url) const;

    QStringList folders_;
    ManualCatalogue catalogue_;

    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTreeWidget* contents_ = nullptr;
    QLineEdit* searchBox_ = nullptr;
    QLabel* searchStatus_ = nullptr;
    QListWidget* searchResults_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    QLineEdit* findBox_ = nullptr;
    QLabel* findStatus_ = nullptr;
};

} // namespace kestrel
