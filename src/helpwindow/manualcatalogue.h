#pragma once
// The manuals of one folder (HTML and Markdown pages) as a catalogue: each page's title, its
// headings for the contents list and its plain text for the search over every page.

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel {

struct ManualHeading {
    QString text;
    int level = 0;       // 2 for <h2>, 3 for <h3>
    int blockNumber = 0; // the heading's block in the page's document
};

struct ManualPage {
    QString path;  // relative to the manuals folder, with '/'
    QString title; // the page's <title> (Markdown: its first top heading), else its file name
    QList<ManualHeading> headings;
    QString text; // the page as plain text
};

struct ManualHit {
    QString path;
    QString title;
    int count = 0;   // occurrences of the query's words in the page
    QString snippet; // the text around the first occurrence
};

// The first of folders that holds page (a path relative to the manuals folder), or an
// empty text when none does.
QString findManualsFolder(const QStringList& folders, const QString& page);

class ManualCatalogue {
public:
    ManualCatalogue() = default;
    // Reads every .htm, .html and .md page under folder (and its sub-folders).
    explicit ManualCatalogue(const QString& folder);

    const QString& folder() const { return folder_; }
    // The pages, ordered by title.
    const QList<ManualPage>& pages() const { return pages_; }
    const ManualPage* page(const QString& path) const;

    // The pages that hold every word of query (letter case ignored, parts of words
    // count), the most occurrences first. An empty query finds nothing.
    QList<ManualHit> search(const QString& query) const;

private:
    QString folder_;
    QList<ManualPage> pages_;
};

} // namespace kestrel
