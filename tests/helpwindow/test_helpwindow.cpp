#include "helpwindow/helpwindow.h"
#include "helpwindow/manualcatalogue.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace kestrel;

namespace {

void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A small manual: a first page with links of every kind, a long section to scroll to and
// a page in a sub-folder.
void writeManual(const QString& root) {
    QByteArray filler;
    for (int n = 0; n < 80; ++n) filler += "<p>Filler paragraph of the first page.</p>\n";
    writeFile(root + "/start.htm",
              "<html><head><meta charset=\"utf-8\"><title>First page</title></head><body>"
              "<h1>First page</h1>"
              "<p><a href=\"sub/second.htm\">to the second page</a></p>"
              "<p><a href=\"#far\">to the far section</a></p>"
              "<p><a href=\"https://example.org/kestrel\">to the web</a></p>"
              "<p><a href=\"missing.htm\">to a page that is not there</a></p>"
              "<p><a href=\"notes.md\">to the notes</a></p>"
              "<p>A détecteur counts neutrons; the detector counts neutrons again.</p>"
              "<h2>Near section</h2>" +
                  filler +
                  "<h2><a name=\"far\"></a>Far section</h2><p>The far text.</p>"
                  "<h3>Sub-section</h3><p>Last words.</p></body></html>");
    writeFile(root + "/notes.md", "# Notes\n\n## Part one\n\nA **quokka** in Markdown.\n");
    writeFile(root + "/sub/second.htm",
              "<html><head><title>Second page</title></head><body><h1>Second page</h1>"
              "<p>Only here: wavelength. <a href=\"../start.htm\">back to the start</a></p>"
              "</body></html>");
}

// Clicks the link whose text is text, where it is drawn.
void clickLink(QTextBrowser* browser, const QString& text) {
    QTextCursor c = browser->document()->find(text);
    QVERIFY2(!c.isNull(), qPrintable(text));
    c.setPosition(c.selectionStart() + 1);
    browser->setTextCursor(c);
    browser->ensureCursorVisible();
    const QPoint at = browser->cursorRect(c).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
}

QString pageOf(QTextBrowser* browser, const QString& root) {
    return QDir(root).relativeFilePath(browser->source().toLocalFile());
}

// Clicks OK on the next message box that appears, and remembers its text.
void answerNextMessageBox(QString* text) {
    QTimer::singleShot(0, [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        *text = box->text();
        box->accept();
    });
}

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class HelpWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir config, manual, empty;

    template <class T> T* control(HelpWindow& w, const char* name) {
        T* c = w.findChild<T*>(QString::fromLatin1(name));
        if (!c) qFatal("no control %s", name);
        return c;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(config.isValid() && manual.isValid() && empty.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        writeManual(manual.path());
    }

    void theFirstFolderHoldingThePageIsTaken() {
        QTemporaryDir a, b;
        writeFile(b.path() + "/help/index.htm", "<p>b</p>");
        writeFile(a.path() + "/other.htm", "<p>a</p>");
        QCOMPARE(findManualsFolder({a.path(), b.path()}, "help/index.htm"), b.path());
        writeFile(a.path() + "/help/index.htm", "<p>a</p>");
        QCOMPARE(findManualsFolder({a.path(), b.path()}, "help/index.htm"), a.path());
        QCOMPARE(findManualsFolder({a.path(), b.path()}, "none.htm"), QString());
        // A folder of the page's name is no page.
        QDir().mkpath(a.path() + "/dir.htm");
        QCOMPARE(findManualsFolder({a.path()}, "dir.htm"), QString());
        QCOMPARE(findManualsFolder({QString(), b.path()}, "help/index.htm"), b.path());
    }

    void catalogueReadsTitlesHeadingsAndText() {
        const ManualCatalogue cat(manual.path());
        QStringList pages;
        for (const ManualPage& p : cat.pages()) pages << p.title + QLatin1Char(' ') + p.path;
        QCOMPARE(pages, (QStringList{"First page start.htm", "Notes notes.md",
                                     "Second page sub/second.htm"}));
        QCOMPARE(cat.page("notes.md")->headings.size(), 1);
        QCOMPARE(cat.page("notes.md")->headings[0].text, QStringLiteral("Part one"));
        QVERIFY(cat.page("notes.md")->text.contains(QStringLiteral("A quokka in Markdown")));
        const ManualPage* first = cat.page("start.htm");
        QVERIFY(first);
        QStringList headings;
        for (const ManualHeading& h : first->headings)
            headings << QStringLiteral("%1 %2").arg(h.level).arg(h.text);
        QCOMPARE(headings, (QStringList{"2 Near section", "2 Far section", "3 Sub-section"}));
        QVERIFY(first->text.contains(QStringLiteral("A détecteur counts")));
        QVERIFY(!first->text.contains(QLatin1Char('<')));
    }

    void searchFindsEveryWordInAnyCase() {
        const ManualCatalogue cat(manual.path());
        const struct {
            const char* query;
            QStringList pages;
        } cases[] = {
            {"WAVELENGTH", {"sub/second.htm"}},
            {"page", {"start.htm", "sub/second.htm"}}, // most occurrences first
            {"QUOKKA", {"notes.md"}},
            {"  neutrons   detector ", {"start.htm"}},
            {"détecteur", {"start.htm"}},
            {"detector wavelength", {}},
            {"nowhere", {}},
            {"   ", {}},
        };
        for (const auto& c : cases) {
            QStringList pages;
            for (const ManualHit& hit : cat.search(QString::fromUtf8(c.query))) pages << hit.path;
            QVERIFY2(pages == c.pages, c.query);
        }
        const QList<ManualHit> hits = cat.search("neutrons");
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].count, 2);
        QVERIFY(hits[0].snippet.contains(QStringLiteral("counts neutrons")));
    }

    void linksBackAndForward() {
        HelpWindow w({empty.path(), manual.path()});
        QVERIFY(w.showPage("start.htm"));
        QCOMPARE(w.manualsFolder(), QDir::cleanPath(manual.path()));
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* browser = control<QTextBrowser>(w, "helpBrowser");
        auto* back = control<QToolButton>(w, "helpBack");
        auto* forward = control<QToolButton>(w, "helpForward");
        QCOMPARE(w.windowTitle(), QStringLiteral("First page - Kestrel driver help"));
        QVERIFY(!back->isEnabled() && !forward->isEnabled());

        clickLink(browser, "to the second page");
        QCOMPARE(pageOf(browser, manual.path()), QStringLiteral("sub/second.htm"));
        QVERIFY(browser->toPlainText().contains("wavelength"));
        QVERIFY(back->isEnabled());
        back->click();
        QCOMPARE(pageOf(browser, manual.path()), QStringLiteral("start.htm"));
        QVERIFY(forward->isEnabled());
        forward->click();
        QCOMPARE(pageOf(browser, manual.path()), QStringLiteral("sub/second.htm"));
        clickLink(browser, "back to the start");
        QCOMPARE(pageOf(browser, manual.path()), QStringLiteral("start.htm"));
        clickLink(browser, "to the notes");
        QCOMPARE(pageOf(browser, manual.path()), QStringLiteral("notes.md"));
        QCOMPARE(browser->toPlainText().trimmed(),
                 QStringLiteral("Notes\nPart one\nA quokka in Markdown."));
        back->click();

        // An anchor in the page scrolls down to it.
        QCOMPARE(browser->verticalScrollBar()->value(), 0);
        clickLink(browser, "to the far section");
        QCOMPARE(browser->source().fragment(), QStringLiteral("far"));
        QVERIFY(browser->verticalScrollBar()->value() > 0);
    }

    void aMissingLinkTargetSaysSoAndBackReturns() {
        HelpWindow w({manual.path()});
        w.showPage("start.htm");
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* browser = control<QTextBrowser>(w, "helpBrowser");
        clickLink(browser, "to a page that is not there");
        QVERIFY(browser->toPlainText().contains("Page not found"));
        QVERIFY(browser->toPlainText().contains(QDir(manual.path()).filePath("missing.htm")));
        control<QToolButton>(w, "helpBack")->click();
        QCOMPARE(pageOf(browser, manual.path()), QStringLiteral("start.htm"));
    }

    void webLinksGoToTheDesktopAndAFailureSaysSo() {
        HelpWindow w({manual.path()});
        w.showPage("start.htm");
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* browser = control<QTextBrowser>(w, "helpBrowser");

        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        clickLink(browser, "to the web");
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(recorder.opened, (QList<QUrl>{QUrl("https://example.org/kestrel")}));
        QCOMPARE(pageOf(browser, manual.path()), QStringLiteral("start.htm"));

        // The offscreen platform has no web browser to start.
        QString message;
        answerNextMessageBox(&message);
        clickLink(browser, "to the web");
        QVERIFY2(message.contains("https://example.org/kestrel"), qPrintable(message));
        QVERIFY2(message.contains("Could not open"), qPrintable(message));
    }

    void findInPageGoesRoundAndSaysWhenNothingMatches() {
        HelpWindow w({manual.path()});
        w.showPage("start.htm");
        auto* browser = control<QTextBrowser>(w, "helpBrowser");
        auto* find = control<QLineEdit>(w, "helpFindBox");
        auto* next = control<QPushButton>(w, "helpFindNext");
        auto* previous = control<QPushButton>(w, "helpFindPrevious");
        auto* status = control<QLabel>(w, "helpFindStatus");

        QTest::keyClicks(find, "Neutrons");
        QCOMPARE(browser->textCursor().selectedText(), QStringLiteral("neutrons"));
        const int first = browser->textCursor().selectionStart();
        next->click();
        const int second = browser->textCursor().selectionStart();
        QVERIFY(second > first);
        next->click(); // round to the first again
        QCOMPARE(browser->textCursor().selectionStart(), first);
        previous->click();
        QCOMPARE(browser->textCursor().selectionStart(), second);
        QVERIFY(status->text().isEmpty());

        QTest::keyClicks(find, "xyz");
        QCOMPARE(status->text(), QStringLiteral("Not found"));
    }

    void searchOverEveryPageOpensTheHitWithTheWordMarked() {
        HelpWindow w({manual.path()});
        w.showPage("start.htm");
        auto* browser = control<QTextBrowser>(w, "helpBrowser");
        auto* box = control<QLineEdit>(w, "helpSearchBox");
        auto* results = control<QListWidget>(w, "helpSearchResults");
        auto* status = control<QLabel>(w, "helpSearchStatus");

        QTest::keyClicks(box, "wavelength");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(results->count(), 1);
        QVERIFY(results->item(0)->text().startsWith("Second page\n"));
        QCOMPARE(status->text(), QStringLiteral("1 page"));
        control<QTabWidget>(w, "helpTabs")->setCurrentIndex(1);
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {},
                          results->visualItemRect(results->item(0)).center());
        QCOMPARE(pageOf(browser, manual.path()), QStringLiteral("sub/second.htm"));
        QCOMPARE(browser->textCursor().selectedText(), QStringLiteral("wavelength"));

        box->clear();
        QTest::keyClicks(box, "page");
        control<QPushButton>(w, "helpSearchButton")->click();
        QCOMPARE(results->count(), 2);
        QCOMPARE(status->text(), QStringLiteral("2 pages"));

        box->clear();
        QTest::keyClicks(box, "nowhere");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(results->count(), 0);
        QCOMPARE(status->text(), QStringLiteral("No page holds \"nowhere\"."));
    }

    void contentsListPagesAndSectionsAndOpensThem() {
        HelpWindow w({manual.path()});
        w.showPage("sub/second.htm");
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* browser = control<QTextBrowser>(w, "helpBrowser");
        auto* contents = control<QTreeWidget>(w, "helpContents");
        QCOMPARE(contents->topLevelItemCount(), 3);
        QTreeWidgetItem* first = contents->topLevelItem(0);
        QCOMPARE(first->text(0), QStringLiteral("First page"));
        QCOMPARE(contents->currentItem()->text(0), QStringLiteral("Second page"));
        QCOMPARE(first->childCount(), 2);
        QTreeWidgetItem* far = first->child(1);
        QCOMPARE(far->text(0), QStringLiteral("Far section"));
        QCOMPARE(far->child(0)->text(0), QStringLiteral("Sub-section"));

        contents->expandAll();
        QTest::mouseClick(contents->viewport(), Qt::LeftButton, {},
                          contents->visualItemRect(far).center());
        QCOMPARE(pageOf(browser, manual.path()), QStringLiteral("start.htm"));
        QCOMPARE(browser->textCursor().block().text(), QStringLiteral("Far section"));
        QVERIFY(browser->verticalScrollBar()->value() > 0);
        QCOMPARE(contents->currentItem(), first);
    }

    void missingManualsAreNamedWithTheFoldersLookedIn() {
        QTemporaryDir other;
        HelpWindow w({empty.path(), other.path()});
        QVERIFY(!w.showPage("BrindleHelp/BR_Manual.htm"));
        QVERIFY(w.isVisible());
        QVERIFY(w.manualsFolder().isEmpty());
        const QString text = control<QTextBrowser>(w, "helpBrowser")->toPlainText();
        QVERIFY2(text.contains("Page not found"), qPrintable(text));
        QVERIFY(text.contains("BrindleHelp/BR_Manual.htm"));
        QVERIFY(text.contains(empty.path()) && text.contains(other.path()));
        QCOMPARE(control<QTreeWidget>(w, "helpContents")->topLevelItemCount(), 0);
        auto* box = control<QLineEdit>(w, "helpSearchBox");
        QTest::keyClicks(box, "spectrum");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(control<QLabel>(w, "helpSearchStatus")->text(),
                 QStringLiteral("No manuals were found to search."));
    }

    // The shipped manuals: every page the Help menu opens is there, and every link between
    // pages leads to a page that exists.
    void shippedManualsHoldTheirPagesAndLinks() {
        const ManualCatalogue cat(QStringLiteral(KESTREL_DOCS));
        for (const char* page :
             {"help/interprethelp.htm", "BrindleHelp/BR_Manual.htm", "ParserHelp/parserManual.htm"})
            QVERIFY2(cat.page(page), page);
        HelpWindow w({QStringLiteral(KESTREL_DOCS)});
        for (const ManualPage& page : cat.pages()) {
            QVERIFY(w.showPage(page.path));
            QTextDocument* doc = control<QTextBrowser>(w, "helpBrowser")->document();
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    const QString href = it.fragment().charFormat().anchorHref();
                    if (href.isEmpty()) continue;
                    const QUrl url = QUrl::fromLocalFile(QDir(cat.folder()).filePath(page.path))
                                         .resolved(QUrl(href));
                    if (!url.isLocalFile()) continue;
                    QVERIFY2(QFileInfo(url.toLocalFile()).isFile(),
                             qPrintable(page.path + " links to " + href));
                }
        }
    }
};

QTEST_MAIN(HelpWindowTest)
#include "test_helpwindow.moc"
