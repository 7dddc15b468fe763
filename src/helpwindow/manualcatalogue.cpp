#include "helpwindow/manualcatalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace kestrel {

QString findManualsFolder(const QStringList& folders, const QString& page) {
    for (const QString& folder : folders)
        if (!folder.isEmpty() && QFileInfo(QDir(folder).filePath(page)).isFile())
            return QDir::cleanPath(folder);
    return {};
}

namespace {

QString readHtml(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    // The page's own <meta charset>, UTF-8 when it names none.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

bool isMarkdown(const QString& path) {
    return QFileInfo(path).suffix().compare(QLatin1String("md"), Qt::CaseInsensitive) == 0;
}

QString readMarkdown(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

ManualPage readPage(const QString& folder, const QString& path) {
    ManualPage page;
    page.path = QDir(folder).relativeFilePath(path);
    QTextDocument doc;
    if (isMarkdown(path))
        doc.setMarkdown(readMarkdown(path));
    else
        doc.setHtml(readHtml(path));
    page.title = doc.metaInformation(QTextDocument::DocumentTitle).simplified();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        // A Markdown page has no <title>: its first top heading names it.
        if (level == 1 && page.title.isEmpty()) page.title = b.text().simplified();
        if (level == 2 || level == 3)
            page.headings.append({b.text().simplified(), level, b.blockNumber()});
    }
    if (page.title.isEmpty()) page.title = QFileInfo(path).completeBaseName();
    page.text = doc.toPlainText();
    return page;
}

QString snippetAround(const QString& text, qsizetype at, qsizetype length) {
    constexpr qsizetype before = 40, after = 80;
    const qsizetype from = std::max<qsizetype>(0, at - before);
    const qsizetype to = std::min(text.size(), at + length + after);
    QString s = text.mid(from, to - from).simplified();
    if (from > 0) s.prepend(QStringLiteral("…"));
    if (to < text.size()) s.append(QStringLiteral("…"));
    return s;
}

} // namespace

ManualCatalogue::ManualCatalogue(const QString& folder) : folder_(folder) {
    QDirIterator it(folder,
                    {QStringLiteral("*.htm"), QStringLiteral("*.html"), QStringLiteral("*.md")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) pages_.append(readPage(folder, it.next()));
    std::sort(pages_.begin(), pages_.end(), [](const ManualPage& a, const ManualPage& b) {
        const int c = a.title.compare(b.title, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.path < b.path;
    });
}

const ManualPage* ManualCatalogue::page(const QString& path) const {
    const QString wanted = QDir::cleanPath(path);
    for (const ManualPage& p : pages_)
        if (p.path == wanted) return &p;
    return nullptr;
}

QList<ManualHit> ManualCatalogue::search(const QString& query) const {
    const QStringList words = query.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<ManualHit> hits;
    if (words.isEmpty()) return hits;
    for (const ManualPage& p : pages_) {
        int count = 0;
        bool all = true;
        for (const QString& w : words) {
            const auto n = p.text.count(w, Qt::CaseInsensitive);
            if (n == 0) {
                all = false;
                break;
            }
            count += static_cast<int>(n);
        }
        if (!all) continue;
        const qsizetype at = p.text.indexOf(words.first(), 0, Qt::CaseInsensitive);
        hits.append({p.path, p.title, count, snippetAround(p.text, at, words.first().size())});
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const ManualHit& a, const ManualHit& b) { return a.count > b.count; });
    return hits;
}

} // namespace kestrel
