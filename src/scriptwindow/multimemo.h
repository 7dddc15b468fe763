#pragma once
// The multi-page text editor of the script window: one editing area showing one of 19
// pages, a page selector, a label with the page's name and a French context menu with
// file, edit and global commands.

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

class QFrame;
class QLabel;
class QMenu;
class QSpinBox;
class QTextEdit;
class QDialog;
class QLineEdit;

namespace kestrel {

class Notifier;

class tmultimemo : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPages = 19;

    // A search that finds nothing says so to messages.
    explicit tmultimemo(Notifier& messages, QWidget* parent = nullptr);

    QTextEdit* editor() const { return editor_; }
    QSpinBox* selector() const { return selector_; }
    QLabel* nameLabel() const { return label_; }
    QMenu* contextMenu() const { return toto_; }

    int maxvalue() const { return maxvalue_; }
    // Values <= 0 become 1 and values >= 20 become 19; also the selector's maximum.
    void setMaxvalue(int v);
    int activepage() const { return activepage_; }
    // Shows page v when 1 <= v <= maxvalue (the page on view is kept first).
    void setActivepage(int v);

    QString directory() const { return directory_; }
    void setDirectory(const QString& d) { directory_ = d; }
    QString filter() const { return filter_; }
    void setFilter(const QString& f) { filter_ = f; }
    QString defaultext() const { return defaultext_; }
    // Stored without a leading "." and cut to three characters (".seq" gives "seq").
    void setDefaultext(const QString& e);
    bool plaintext() const { return plaintext_; }
    // Plain text, or Qt rich text (HTML) when false, for loading and saving.
    void setPlaintext(bool p);
    QFont memofont() const;
    void setMemofont(const QFont& f);

    // The editor's lines; appendLines adds the given lines after the existing ones.
    QStringList lines() const;
    void appendLines(const QStringList& lines);

    // Stored state of a page 1..19 (the page on view holds what it had when last left).
    QString pageText(int page) const { return pages_[page].text; }
    QString pageName(int page) const { return pages_[page].name; }
    QString pagePath(int page) const { return pages_[page].path; }
    // Gives page 1..19 a text, a name and the path of its file (empty: none), as a page kept
    // from an earlier run of the program; pages beyond those offered are offered.
    void restorePage(int page, const QString& text, const QString& name, const QString& path);

    // File choosers of the open/insert and save commands; an empty result means Cancel.
    // Tests replace them.
    std::function<QString()> askOpenFile;
    std::function<QString()> askSaveFile;

    // Context menu commands.
    void newPage();
    void openPage();
    void insertFile();
    void save();
    void saveAs();
    void printPage();
    void printerSetup();
    void undo();
    void copy();
    void paste();
    void cut();
    void showFind();
    void clearAll();
    void copyAll();
    // The find dialog's search: the next match from the find position, wrapping once.
    void findNext(const QString& text);
    // "Remplacer...": every match of what on the page on view (case ignored) becomes with,
    // as one step to undo; returns how many.
    void showReplace();
    int replaceAll(const QString& what, const QString& with);
    // "Global > Chercher..": the next match in any page, from the caret on, the page shown.
    void showFindInPages();
    bool findInPages(const QString& text);

    // Loads a file into the page on view / writes the page on view, naming the page after
    // the file. Throw IoError when the file cannot be read or written.
    void loadFile(const QString& path);
    void writeFile(const QString& path);
    // Loads a file into a page of its own, named after it: the page on view when it is empty
    // and unnamed, else the first such page (a new one past the pages offered so far, up to
    // 19). Returns false, every page left as it was, when no page is free; throws IoError
    // when the file cannot be read.
    bool loadIntoFreePage(const QString& path);

private:
    Notifier& messages_;
    struct Page {
        QString text;
        QString name = QStringLiteral("inconnu");
        QString path;
    };
    void buildMenu();
    void switchPage(int p);
    void nameAfter(const QString& path);
    void showText(const QString& text, const QString& path);
    bool pageIsFree(int page) const;
    QString readText(const QString& path) const;

    QTextEdit* editor_;
    QSpinBox* selector_;
    QLabel* label_;
    QFrame* bevel_;
    QMenu* toto_;
    QDialog* findDialog_ = nullptr;
    QLineEdit* findText_ = nullptr;
    QDialog* textDialog(const QString& name, const QString& title,
                        const QList<std::pair<QString, QLineEdit**>>& boxes, const QString& button,
                        const std::function<void()>& pressed);
    QDialog* replaceDialog_ = nullptr;
    QLineEdit* replaceWhat_ = nullptr;
    QLineEdit* replaceWith_ = nullptr;
    QDialog* pagesFindDialog_ = nullptr;
    QLineEdit* pagesFindText_ = nullptr;
    std::array<Page, kPages + 1> pages_; // page 0 holds the editor's text before a page is set
    int maxvalue_ = 1;
    int activepage_ = 0;
    QString directory_;
    QString filter_;
    QString defaultext_;
    bool plaintext_ = false;
    int findPosition_ = 0;
};

} // namespace kestrel
