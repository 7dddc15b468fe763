#include "helpwindow/helpwindow.h"

#include "gui/application.h"
#include "gui/controls.h"
#include "gui/geometrymemory.h"
#include "gui/messagebox.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <functional>

namespace kestrel {

namespace {

// A page that could not be found is shown as a page of its own, so that back and forward
// pass through it like through any other page.
const QString kMissingScheme = QStringLiteral("kestrel-missing");

// Packs the page name into the path and the kind of failure into the query. For example,
// "intro.html" with searchedFolders set gives kestrel-missing:intro.html?searched=1, which
// missingPageHtml takes apart again.
QUrl missingPageUrl(const QString& page, bool searchedFolders) {
    QUrl url;
    url.setScheme(kMissingScheme);
    url.setPath(page);
    if (searchedFolders) url.setQuery(QStringLiteral("searched=1"));
    return url;
}

// QTextBrowser asks loadResource for the text of each source it opens, so answering here for the
// missing-page scheme makes setSource, back and forward work without a file on disk. The text is
// built anew by the callback at each load; other addresses take the normal route.
class ManualBrowser : public QTextBrowser {
public:
    ManualBrowser(std::function<QString(const QUrl&)> missing, QWidget* parent)
        : QTextBrowser(parent), missing_(std::move(missing)) {}

    QVariant loadResource(int type, const QUrl& name) override {
        if (name.scheme() == kMissingScheme) return missing_(name);
        return QTextBrowser::loadResource(type, name);
    }

private:
    std::function<QString(const QUrl&)> missing_;
};

// What the browser shows itself; any other file goes to the desktop's own program.
bool isManualPage(const QString& path) {
    // Lower-cased first, so that INDEX.HTM counts as a page too.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("htm") || suffix == QLatin1String("html") ||
           suffix == QLatin1String("md") || suffix == QLatin1String("txt");
}

// PageRole holds a page path relative to the manuals folder. BlockRole holds the text block of a
// heading, or -1 for the page as a whole; only items of the contents tree carry it.
enum ItemRole { PageRole = Qt::UserRole, BlockRole };

} // namespace

// Builds and connects the widgets but loads nothing: the tree and the browser stay empty until
// showPage finds a folder. Qt::Window gives it a frame of its own even when it has a parent.
HelpWindow::HelpWindow(const QStringList& folders, QWidget* parent)
    : QWidget(parent, Qt::Window), folders_(folders) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Kestrel driver help"));

    back_ = toolButton(QStringLiteral("helpBack"), QStringLiteral("Back (Alt+Left)"), this);
    back_->setText(QStringLiteral("Back"));
    back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Has to come after setText, because setting a button's text replaces its shortcut with the
    // one the text defines, or with none.
    back_->setShortcut(QKeySequence::Back);
    // There is no history yet; from here on the browser's backwardAvailable signal switches the
    // button.
    back_->setEnabled(false);
    forward_ =
        toolButton(QStringLiteral("helpForward"), QStringLiteral("Forward (Alt+Right)"), this);
    forward_->setText(QStringLiteral("Forward"));
    forward_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    forward_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    forward_->setShortcut(QKeySequence::Forward);
    forward_->setEnabled(false);

    contents_ = new QTreeWidget(this);
    contents_->setObjectName(QStringLiteral("helpContents"));
    contents_->setHeaderHidden(true);
    contents_->setColumnCount(1);

    searchBox_ = new QLineEdit(this);
    searchBox_->setObjectName(QStringLiteral("helpSearchBox"));
    searchBox_->setPlaceholderText(QStringLiteral("Words to find in every page"));
    searchBox_->setClearButtonEnabled(true);
    QPushButton* searchButton =
        button(QStringLiteral("helpSearchButton"), QStringLiteral("Search"), this);
    searchStatus_ = new QLabel(this);
    searchStatus_->setObjectName(QStringLiteral("helpSearchStatus"));
    searchStatus_->setWordWrap(true);
    searchResults_ = new QListWidget(this);
    searchResults_->setObjectName(QStringLiteral("helpSearchResults"));
    searchResults_->setWordWrap(true);
    searchResults_->setTextElideMode(Qt::ElideNone);

    auto* searchPage = new QWidget(this);
    auto* searchGrid = new QGridLayout(searchPage);
    searchGrid->addWidget(searchBox_, 0, 0);
    searchGrid->addWidget(searchButton, 0, 1);
    searchGrid->addWidget(searchStatus_, 1, 0, 1, 2);
    searchGrid->addWidget(searchResults_, 2, 0, 1, 2);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("helpTabs"));
    tabs_->addTab(contents_, QStringLiteral("Contents"));
    tabs_->addTab(searchPage, QStringLiteral("Search"));

    browser_ = new ManualBrowser([this](const QUrl& url) { return missingPageHtml(url); }, this);
    browser_->setObjectName(QStringLiteral("helpBrowser"));
    // The browser still emits anchorClicked but does not follow the link itself, which leaves the
    // choice between page, missing page and desktop program to linkClicked.
    browser_->setOpenLinks(false);

    findBox_ = new QLineEdit(this);
    findBox_->setObjectName(QStringLiteral("helpFindBox"));
    findBox_->setPlaceholderText(QStringLiteral("Find in page (Ctrl+F)"));
    findBox_->setClearButtonEnabled(true);
    QPushButton* findPrevious =
        button(QStringLiteral("helpFindPrevious"), QStringLiteral("Previous"), this);
    QPushButton* findNext = button(QStringLiteral("helpFindNext"), QStringLiteral("Next"), this);
    findStatus_ = new QLabel(this);
    findStatus_->setObjectName(QStringLiteral("helpFindStatus"));

    auto* findRow = new QHBoxLayout;
    findRow->addWidget(findBox_, 1);
    findRow->addWidget(findPrevious);
    findRow->addWidget(findNext);
    findRow->addWidget(findStatus_);

    auto* pagePane = new QWidget(this);
    auto* pageColumn = new QVBoxLayout(pagePane);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->addWidget(browser_, 1);
    pageColumn->addLayout(findRow);

    auto* splitter = new QSplitter(this);
    splitter->setObjectName(QStringLiteral("helpSplitter"));
    splitter->addWidget(tabs_);
    splitter->addWidget(pagePane);
    // Space gained by widening the window is shared one part to the tabs and three to the page.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);

    auto* navigation = new QHBoxLayout;
    navigation->addWidget(back_);
    navigation->addWidget(forward_);
    navigation->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->addLayout(navigation);
    column->addWidget(splitter, 1);

    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::linkClicked);
    // Also emitted when back and forward change the page, so the title and the contents mark
    // follow those as well.
    connect(browser_, &QTextBrowser::sourceChanged, this, &HelpWindow::sourceChanged);
    connect(contents_, &QTreeWidget::itemClicked, this, &HelpWindow::contentsItemClicked);
    // Activation covers the Enter key. Where the desktop activates on a single click both signals
    // arrive, and the second call merely repeats the scroll, as the page is already open.
    connect(contents_, &QTreeWidget::itemActivated, this, &HelpWindow::contentsItemClicked);
    connect(searchBox_, &QLineEdit::returnPressed, this, &HelpWindow::searchAllPages);
    connect(searchButton, &QPushButton::clicked, this, &HelpWindow::searchAllPages);
    connect(searchResults_, &QListWidget::itemClicked, this, &HelpWindow::searchResultClicked);
    connect(searchResults_, &QListWidget::itemActivated, this, &HelpWindow::searchResultClicked);
    // textEdited reports typing but not setText, so filling the box from searchResultClicked does
    // not start a search of its own.
    connect(findBox_, &QLineEdit::textEdited, this, &HelpWindow::findAsTyped);
    connect(findBox_, &QLineEdit::returnPressed, this, [this] { findInPage(false); });
    // The lambda keeps the button's checked argument from being passed on as the backward flag.
    connect(findNext, &QPushButton::clicked, this, [this] { findInPage(false); });
    connect(findPrevious, &QPushButton::clicked, this, [this] { findInPage(true); });
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        findBox_->setFocus();
        findBox_->selectAll();
    });
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this,
            [this] { findInPage(false); });
    connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this,
            [this] { findInPage(true); });

    // The starting size is set before the geometry helper runs. The helper is given the object
    // name, so that must already be set at this point.
    resize(900, 650);
    rememberGeometry(this, objectName());
}

// An empty result from findManualsFolder means no folder holds the page. The catalogue, tree and
// search hits then stay as they were, and only the browser changes.
bool HelpWindow::showPage(const QString& page) {
    const QString folder = findManualsFolder(folders_, page);
    if (folder.isEmpty()) {
        browser_->setSource(missingPageUrl(page, true));
    } else {
        // Must precede setSource: sourceChanged looks the page up in the tree and works out its
        // path from the catalogue's folder. Skipping an unchanged folder keeps the search hits and
        // the state of the tree.
        if (folder != catalogue_.folder()) useFolder(folder);
        browser_->setSource(QUrl::fromLocalFile(QDir(folder).filePath(page)));
    }
    show();
    // The window may already be open behind others, where show alone would not bring it forward.
    raise();
    activateWindow();
    return !folder.isEmpty();
}

void HelpWindow::useFolder(const QString& folder) {
    catalogue_ = ManualCatalogue(folder);
    fillContents();
    // The hits hold paths relative to the previous folder, and openPageAt would resolve them
    // against the new one.
    searchResults_->clear();
    searchStatus_->clear();
}

void HelpWindow::fillContents() {
    contents_->clear();
    for (const ManualPage& page : catalogue_.pages()) {
        auto* top = new QTreeWidgetItem(contents_, {page.title});
        top->setData(0, PageRole, page.path);
        top->setData(0, BlockRole, -1);
        top->setToolTip(0, page.path);
        QTreeWidgetItem* section = nullptr;
        for (const ManualHeading& h : page.headings) {
            // Builds two levels below the page. Headings of levels 2, 3, 3, 2 give two sections,
            // the first with two children; a level 3 heading before any level 2 goes directly
            // under the page. section starts empty for each page, so headings do not land under
            // the page before.
            QTreeWidgetItem* parent = (h.level == 3 && section) ? section : top;
            auto* item = new QTreeWidgetItem(parent, {h.text});
            item->setData(0, PageRole, page.path);
            item->setData(0, BlockRole, h.blockNumber);
            item->setToolTip(0, h.text);
            if (h.level == 2) section = item;
        }
    }
}

void HelpWindow::linkClicked(const QUrl& url) {
    const QUrl target = browser_->source().resolved(url);
    if (target.isLocalFile()) {
        const QString path = target.toLocalFile();
        if (!QFileInfo(path).isFile()) {
            browser_->setSource(missingPageUrl(path, false));
            return;
        }
        if (isManualPage(path)) {
            browser_->setSource(target);
            return;
        }
    }
    if (!QDesktopServices::openUrl(target))
        showMessageBox(this, QMessageBox::Warning, kApplicationTitle,
                       QStringLiteral("Could not open %1: no program to show it could be "
                                      "started (is a web browser installed?).")
                           .arg(target.toDisplayString()));
}

void HelpWindow::sourceChanged(const QUrl& url) {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Kestrel driver help")
                                   : title + QStringLiteral(" - Kestrel driver help"));
    // The message belonged to a search in the previous page.
    findStatus_->clear();
    // Mark the page in the contents list.
    const QString page = url.isLocalFile() && !catalogue_.folder().isEmpty()
                             ? QDir(catalogue_.folder()).relativeFilePath(url.toLocalFile())
                             : QString();
    // Page items alone are compared, by relative path: with the folder /m, the source
    // /m/a/b.html#x becomes a/b.html. setCurrentItem emits neither itemClicked nor itemActivated,
    // so marking the page does not open it again.
    for (int n = 0; n < contents_->topLevelItemCount(); ++n) {
        QTreeWidgetItem* item = contents_->topLevelItem(n);
        if (item->data(0, PageRole).toString() == page) {
            contents_->setCurrentItem(item);
            return;
        }
    }
    // Reached when no page item matches, as for a missing page or a file outside the catalogue; an
    // old mark would name the wrong page.
    contents_->setCurrentItem(nullptr);
}

void HelpWindow::contentsItemClicked(QTreeWidgetItem* item) {
    if (!item) return;
    openPageAt(item->data(0, PageRole).toString(), item->data(0, BlockRole).toInt());
}

void HelpWindow::openPageAt(const QString& page, int blockNumber) {
    const QUrl url = QUrl::fromLocalFile(QDir(catalogue_.folder()).filePath(page));
    // The fragment is ignored in the comparison, so choosing a section of the page already shown
    // only scrolls and does not load it again. A negative block number leaves the position to the
    // browser.
    if (browser_->source().adjusted(QUrl::RemoveFragment) != url) browser_->setSource(url);
    if (blockNumber >= 0) scrollToBlock(blockNumber);
}

// Relies on the catalogue numbering text blocks as the browser's document does. A number beyond
// the last block gives an invalid block and leaves the view alone.
void HelpWindow::scrollToBlock(int blockNumber) {
    const QTextBlock block = browser_->document()->findBlockByNumber(blockNumber);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    // Makes the next find in page start at this heading. Moving the cursor only brings it into
    // view somewhere, so the scroll bar is then set to put the heading at the top, or as near as
    // the end of the page allows.
    browser_->setTextCursor(cursor);
    const QRectF r = browser_->document()->documentLayout()->blockBoundingRect(block);
    browser_->verticalScrollBar()->setValue(static_cast<int>(r.top()));
}

void HelpWindow::searchAllPages() {
    // Cleared before the checks below, so that no early return leaves old hits beside a new
    // status.
    searchResults_->clear();
    const QString query = searchBox_->text().simplified();
    if (query.isEmpty()) {
        searchStatus_->clear();
        return;
    }
    if (catalogue_.folder().isEmpty()) {
        searchStatus_->setText(QStringLiteral("No manuals were found to search."));
        return;
    }
    const QList<ManualHit> hits = catalogue_.search(query);
    for (const ManualHit& hit : hits) {
        auto* item =
            new QListWidgetItem(hit.title + QLatin1Char('\n') + hit.snippet, searchResults_);
        item->setData(PageRole, hit.path);
        item->setToolTip(hit.path);
    }
    if (hits.isEmpty())
        searchStatus_->setText(QStringLiteral("No page holds \"%1\".").arg(query));
    else
        searchStatus_->setText(hits.size() == 1 ? QStringLiteral("1 page")
                                                : QStringLiteral("%1 pages").arg(hits.size()));
}

void HelpWindow::searchResultClicked(QListWidgetItem* item) {
    if (!item) return;
    openPageAt(item->data(PageRole).toString(), -1);
    // Mark the first word of the search in the page.
    findBox_->setText(searchBox_->text().simplified().section(QLatin1Char(' '), 0, 0));
    // The page may already have been open with its cursor further down; starting at the top finds
    // the first occurrence.
    browser_->moveCursor(QTextCursor::Start);
    findInPage(false);
}

void HelpWindow::findAsTyped() {
    // Start again from the current match, so that a longer text can still match there.
    QTextCursor c = browser_->textCursor();
    // A forward search starts at the end of the selection. With "pu" matched at 10 to 12, typing
    // "pum" would search from 12 and miss the match at 10; collapsing the selection to its start
    // searches from 10 again.
    c.setPosition(c.selectionStart());
    browser_->setTextCursor(c);
    findInPage(false);
}

// A match becomes the browser's selection, and the next call continues from it, which is how
// repeated calls step through the page. With a single match, the second pass from the other end
// finds that same one again.
void HelpWindow::findInPage(bool backward) {
    const QString text = findBox_->text();
    if (text.isEmpty()) {
        findStatus_->clear();
        return;
    }
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = browser_->find(text, flags);
    if (!found) {
        // Go round: from the other end of the page.
        browser_->moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
        found = browser_->find(text, flags);
    }
    findStatus_->setText(found ? QString() : QStringLiteral("Not found"));
}

// Serves both failures: a link to a file that is not there gets one sentence, while a page asked
// for through showPage also gets the folders, listed in the order they were given. Page and folder
// names are escaped because they are placed into markup. The title element reaches the window
// title through sourceChanged.
QString HelpWindow::missingPageHtml(const QUrl& url) const {
    const QString page = url.path().toHtmlEscaped();
    QString html = QStringLiteral("<html><head><title>Page not found</title></head><body>"
                                  "<h1>Page not found</h1>");
    if (!QUrlQuery(url).hasQueryItem(QStringLiteral("searched"))) {
        html += QStringLiteral("<p>The page <b>%1</b> does not exist.</p>").arg(page);
    } else {
        html += QStringLiteral("<p>The manual page <b>%1</b> is in none of the folders where "
                               "the program looks for its manuals:</p><ol>")
                    .arg(page);
        for (const QString& folder : folders_)
            html +=
                QStringLiteral("<li>%1</li>").arg(QDir::toNativeSeparators(folder).toHtmlEscaped());
        html += QStringLiteral("</ol><p>Install the program with its manuals "
                               "(<code>cmake --install</code>), or start it from a folder that "
                               "holds the manuals' folders.</p>");
    }
    return html + QStringLiteral("</body></html>");
}

} // namespace kestrel
