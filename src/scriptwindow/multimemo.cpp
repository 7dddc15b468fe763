#include "scriptwindow/multimemo.h"

#include "common/atomicfile.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/notifier.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "gui/printing.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace kestrel {

namespace {

// "Séquences (*.seq)|*.seq|textes (*.txt)|*.txt" -> "Séquences (*.seq);;textes (*.txt)".
QString qtFilter(const QString& filter) {
    // Descriptions and patterns alternate, so the loop steps by two and a last part without a
    // partner is dropped. An empty filter splits into one empty part and gives an empty result.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        // Qt takes the patterns from the parentheses, so a bare "textes|*.txt" has to become
        // "textes (*.txt)".
        if (!desc.contains(QLatin1Char('('))) desc += QStringLiteral(" (") + parts[i + 1] + ')';
        out << desc;
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace

tmultimemo::tmultimemo(Notifier& messages, QWidget* parent) : QWidget(parent), messages_(messages) {
    // The bevel fills the control and holds its parts: the page's name and the page
    // selector on top, the editor below.
    bevel_ = new QFrame(this);
    bevel_->setFrameShape(QFrame::Panel);
    bevel_->setFrameShadow(QFrame::Raised);
    editor_ = new QTextEdit(bevel_);
    editor_->setObjectName(QStringLiteral("editor"));
    editor_->setLineWrapMode(QTextEdit::WidgetWidth);
    editor_->setTabChangesFocus(true);
    selector_ = new QSpinBox(bevel_);
    selector_->setObjectName(QStringLiteral("selector"));
    selector_->setRange(1, maxvalue_);
    label_ = new QLabel(QStringLiteral("inconnu"), bevel_);
    label_->setObjectName(QStringLiteral("nameLabel"));
    auto* parts = new QGridLayout(bevel_);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(0);
    parts->addWidget(label_, 0, 0);
    parts->addWidget(selector_, 0, 1);
    parts->addWidget(editor_, 1, 0, 1, 2);
    parts->setColumnStretch(0, 1);
    parts->setRowStretch(1, 1);
    auto* fill = new QHBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(bevel_);
    toto_ = new QMenu(this);
    toto_->setObjectName(QStringLiteral("toto"));
    buildMenu();

    // The built-in context menu, unless the owner sets a menu policy of its own.
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { toto_->popup(editor_->mapToGlobal(p)); });

    askOpenFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), directory_, qtFilter(filter_));
    };
    askSaveFile = [this] {
        QFileDialog dialog(this, QString(), directory_, qtFilter(filter_));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultext_);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };

    connect(selector_, &QSpinBox::valueChanged, this, &tmultimemo::switchPage);
    resize(200, 100);
}

void tmultimemo::buildMenu() {
    auto add = [this](QMenu* m, const QString& caption, void (tmultimemo::*slot)()) {
        QAction* a = m->addAction(caption);
        if (slot) connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = toto_->addMenu(QStringLiteral("&Fichier"));
    add(file, QStringLiteral("&Nouveau"), &tmultimemo::newPage);
    add(file, QStringLiteral("&ouvrir..."), &tmultimemo::openPage);
    add(file, QStringLiteral("&Insérer..."), &tmultimemo::insertFile);
    add(file, QStringLiteral("&Enregistrer"), &tmultimemo::save);
    add(file, QStringLiteral("&Enregistrer sous..."), &tmultimemo::saveAs);
    file->addSeparator();
    add(file, QStringLiteral("&Imprimer"), &tmultimemo::printPage);
    add(file, QStringLiteral("&Configuration de l'impression..."), &tmultimemo::printerSetup);
    QMenu* edit = toto_->addMenu(QStringLiteral("&Edition"));
    add(edit, QStringLiteral("&Défaire"), &tmultimemo::undo);
    edit->addSeparator();
    add(edit, QStringLiteral("Co&pier"), &tmultimemo::copy);
    add(edit, QStringLiteral("C&oller"), &tmultimemo::paste);
    add(edit, QStringLiteral("&Couper"), &tmultimemo::cut);
    edit->addSeparator();
    add(edit, QStringLiteral("C&hercher..."), &tmultimemo::showFind);
    add(edit, QStringLiteral("Re&mplacer..."), &tmultimemo::showReplace);
    QMenu* global = toto_->addMenu(QStringLiteral("&Global"));
    add(global, QStringLiteral("&Effacer tout"), &tmultimemo::clearAll);
    add(global, QStringLiteral("&Chercher.."), &tmultimemo::showFindInPages);
    add(global, QStringLiteral("&Sauver tout"), &tmultimemo::copyAll);
}

void tmultimemo::setMaxvalue(int v) {
    maxvalue_ = v <= 0 ? 1 : (v >= 20 ? kPages : v);
    // A maximum below the selector's value makes the spin box clamp it and emit valueChanged, so
    // switchPage moves to the new last page. Entries above the maximum stay in pages_ and can be
    // reached again once it is raised.
    selector_->setMaximum(maxvalue_);
}

void tmultimemo::setActivepage(int v) {
    if (activepage_ == 0) {
        // The first page set takes the editor as it stands.
        if (v < 1 || v > maxvalue_) return;
        activepage_ = v;
        // With the signal through, switchPage would move the editor's text to entry 0 and show the
        // stored text of page v instead. The page number and label are therefore set by hand here.
        const QSignalBlocker block(selector_);
        selector_->setValue(v);
        label_->setText(pages_[v].name);
        return;
    }
    // The selector emits only on a change, so asking for the page already on view does nothing.
    if (v >= 1 && v <= maxvalue_) selector_->setValue(v);
}

void tmultimemo::restorePage(int page, const QString& text, const QString& name,
                             const QString& path) {
    if (page < 1 || page > kPages) return;
    if (page > maxvalue_) setMaxvalue(page);
    pages_[page] = {text, name, path};
    if (page == activepage_ || (activepage_ == 0 && page == 1)) {
        editor_->setPlainText(text);
        label_->setText(name);
    }
}

// The old text must be stored before activepage_ changes, or it would land in the new page. Pages
// are kept as plain text, and setPlainText resets the undo history, so undo does not reach back
// into the page just left.
void tmultimemo::switchPage(int p) {
    pages_[activepage_].text = editor_->toPlainText();
    if (p < 1 || p > kPages) return;
    activepage_ = p;
    editor_->setPlainText(pages_[p].text);
    label_->setText(pages_[p].name);
}

// One leading dot is removed before the cut, so ".html" gives "htm".
void tmultimemo::setDefaultext(const QString& e) {
    defaultext_ = (e.startsWith(QLatin1Char('.')) ? e.mid(1) : e).left(3);
}

void tmultimemo::setPlaintext(bool p) {
    plaintext_ = p;
    // This governs what typing and pasting may bring in; text already in the editor is not
    // converted.
    editor_->setAcceptRichText(!p);
}

QFont tmultimemo::memofont() const {
    return editor_->font();
}

void tmultimemo::setMemofont(const QFont& f) {
    editor_->setFont(f);
    editor_->document()->setDefaultFont(f);
}

QStringList tmultimemo::lines() const {
    const QString text = editor_->toPlainText();
    // Splitting an empty string would give one empty line; returning no lines lets writeFile
    // produce an empty file for an empty page.
    if (text.isEmpty()) return {};
    return text.split(QLatin1Char('\n'));
}

void tmultimemo::appendLines(const QStringList& lines) {
    // Inserted as plain text: append() would take a line that looks like HTML as markup.
    QTextCursor c(editor_->document());
    c.movePosition(QTextCursor::End);
    // An empty document already has one block, which the first line fills; starting a new block
    // there would leave a blank line on top.
    bool first = editor_->document()->isEmpty();
    for (const QString& l : lines) {
        if (!first) c.insertBlock();
        c.insertText(l);
        first = false;
    }
}

QString tmultimemo::readText(const QString& path) const {
    // Regular files only: a named pipe or a device would hold the window until it is written.
    const std::string text = cp1252ToUtf8(readFileBytes(path.toStdString()));
    QStringList out;
    for (std::string_view l : splitLines(text))
        out << QString::fromUtf8(l.data(), qsizetype(l.size()));
    return out.join(QLatin1Char('\n'));
}

void tmultimemo::nameAfter(const QString& path) {
    Page& page = pages_[activepage_];
    page.path = path;
    const QString file = QFileInfo(path).fileName();
    // The name stops at the first dot, not the last: "essai.v2.seq" gives "essai". The full path
    // is kept apart for save.
    const int dot = file.indexOf(QLatin1Char('.'));
    page.name = (dot >= 0 ? file.left(dot) : file).left(25);
    label_->setText(page.name);
}

void tmultimemo::loadFile(const QString& path) {
    showText(readText(path), path);
}

void tmultimemo::showText(const QString& text, const QString& path) {
    if (plaintext_)
        editor_->setPlainText(text);
    else
        editor_->setHtml(text);
    nameAfter(path);
}

bool tmultimemo::pageIsFree(int page) const {
    const Page& p = pages_[page];
    const bool empty = page == activepage_ ? editor_->document()->isEmpty() : p.text.isEmpty();
    return empty && p.path.isEmpty() && p.name == QStringLiteral("inconnu");
}

bool tmultimemo::loadIntoFreePage(const QString& path) {
    // A control that was never given a page takes the editor's text as page 1 first.
    if (activepage_ == 0) setActivepage(1);
    int free = activepage_ >= 1 && pageIsFree(activepage_) ? activepage_ : 0;
    for (int p = 1; p <= kPages && !free; ++p)
        if (pageIsFree(p)) free = p;
    if (!free) return false;
    const QString text = readText(path);
    if (free > maxvalue_) setMaxvalue(free);
    setActivepage(free);
    showText(text, path);
    return true;
}

void tmultimemo::writeFile(const QString& path) {
    std::string bytes;
    if (plaintext_) {
        // Each line gets its own "\r\n", the last one too: "a\nb" is written as "a\r\nb\r\n".
        for (const QString& l : lines()) bytes += utf8ToCp1252(l.toStdString()) + "\r\n";
    } else {
        bytes = editor_->toHtml().toStdString();
    }
    writeFileAtomically(path.toStdString(), bytes);
}

// With a maximum of 3 this raises it to 4 and shows page 4. At 19 no page is added and page 19 is
// shown.
void tmultimemo::newPage() {
    if (maxvalue_ < kPages) setMaxvalue(maxvalue_ + 1);
    setActivepage(maxvalue_);
}

void tmultimemo::openPage() {
    const QString path = askOpenFile();
    if (!path.isEmpty()) loadFile(path);
}

void tmultimemo::insertFile() {
    const QString path = askOpenFile();
    if (path.isEmpty()) return;
    QString text = readText(path);
    // The line break keeps the text after the cursor from joining the file's last line. Nothing is
    // added for an empty file.
    if (!text.isEmpty()) text += QLatin1Char('\n');
    editor_->textCursor().insertText(text);
}

void tmultimemo::save() {
    // The default name marks a page that has no file yet, so its path cannot be used.
    if (pages_[activepage_].name == QStringLiteral("inconnu")) {
        saveAs();
        return;
    }
    writeFile(pages_[activepage_].path);
}

void tmultimemo::saveAs() {
    const QString path = askSaveFile();
    if (path.isEmpty()) return;
    // Written first: if this throws, the page keeps its former name and path.
    writeFile(path);
    nameAfter(path);
}

void tmultimemo::printPage() {
    const QString title = pages_[activepage_].name;
    printThroughDialog(this, messages_, [this, &title](QPrinter& printer) {
        printer.setDocName(title);
        editor_->print(&printer);
        return true;
    });
}

void tmultimemo::printerSetup() {
    QPrinter printer;
    QPageSetupDialog dialog(&printer, this);
    dialog.exec();
}

void tmultimemo::undo() {
    editor_->undo();
}
void tmultimemo::copy() {
    editor_->copy();
}
void tmultimemo::paste() {
    editor_->paste();
}
void tmultimemo::cut() {
    editor_->cut();
}

void tmultimemo::showFind() {
    // Built on first use and then reused. Closing merely hides the dialog, so the pointer stays
    // valid and the last search text is still there.
    if (!findDialog_) {
        findDialog_ = new QDialog(this);
        findDialog_->setObjectName(QStringLiteral("findDialog"));
        findDialog_->setWindowTitle(QStringLiteral("Chercher"));
        findDialog_->setModal(false);
        auto* layout = new QHBoxLayout(findDialog_);
        findText_ = new QLineEdit(findDialog_);
        findText_->setObjectName(QStringLiteral("findText"));
        auto* next = new QPushButton(QStringLiteral("Suivant"), findDialog_);
        next->setObjectName(QStringLiteral("findNextButton"));
        next->setDefault(true);
        layout->addWidget(findText_);
        layout->addWidget(next);
        connect(next, &QPushButton::clicked, this, [this] { findNext(findText_->text()); });
    }
    findDialog_->show();
    findDialog_->raise();
}

void tmultimemo::findNext(const QString& text) {
    const QString content = editor_->toPlainText();
    int q = content.indexOf(text, findPosition_, Qt::CaseInsensitive);
    if (q < 0 && findPosition_ != 0) {
        findPosition_ = 0;
        q = content.indexOf(text, 0, Qt::CaseInsensitive);
    }
    if (q < 0) {
        notify(messages_, MessageKind::Warning, "Chaîne non trouvée");
        if (findDialog_) findDialog_->close();
        return;
    }
    QTextCursor c = editor_->textCursor();
    c.setPosition(q);
    c.setPosition(q + text.size(), QTextCursor::KeepAnchor);
    editor_->setTextCursor(c);
    editor_->setFocus();
    findPosition_ = q + text.size();
}

// A small non-modal dialog of text boxes (each named) and one default button.
QDialog* tmultimemo::textDialog(const QString& name, const QString& title,
                                const QList<std::pair<QString, QLineEdit**>>& boxes,
                                const QString& button, const std::function<void()>& pressed) {
    auto* dlg = new QDialog(this);
    dlg->setObjectName(name);
    dlg->setWindowTitle(title);
    dlg->setModal(false);
    auto* layout = new QHBoxLayout(dlg);
    for (const auto& [boxName, box] : boxes) {
        *box = new QLineEdit(dlg);
        (*box)->setObjectName(boxName);
        layout->addWidget(*box);
    }
    auto* go = new QPushButton(button, dlg);
    go->setObjectName(name + QStringLiteral("Button"));
    go->setDefault(true);
    layout->addWidget(go);
    connect(go, &QPushButton::clicked, this, pressed);
    return dlg;
}

void tmultimemo::showReplace() {
    if (!replaceDialog_)
        replaceDialog_ = textDialog(QStringLiteral("replaceDialog"), QStringLiteral("Remplacer"),
                                    {{QStringLiteral("replaceWhat"), &replaceWhat_},
                                     {QStringLiteral("replaceWith"), &replaceWith_}},
                                    QStringLiteral("Remplacer tout"), [this] {
                                        replaceAll(replaceWhat_->text(), replaceWith_->text());
                                    });
    replaceDialog_->show();
    replaceDialog_->raise();
}

int tmultimemo::replaceAll(const QString& what, const QString& with) {
    if (what.isEmpty()) return 0;
    QTextDocument* doc = editor_->document();
    QTextCursor edit(doc);
    // One step for "Défaire".
    edit.beginEditBlock();
    int count = 0;
    QTextCursor found = doc->find(what, 0);
    while (!found.isNull()) {
        found.insertText(with);
        ++count;
        found = doc->find(what, found.position());
    }
    edit.endEditBlock();
    if (count == 0) notify(messages_, MessageKind::Warning, "Chaîne non trouvée");
    return count;
}

void tmultimemo::showFindInPages() {
    if (!pagesFindDialog_)
        pagesFindDialog_ =
            textDialog(QStringLiteral("pagesFindDialog"), QStringLiteral("Chercher dans les pages"),
                       {{QStringLiteral("pagesFindText"), &pagesFindText_}},
                       QStringLiteral("Suivant"), [this] { findInPages(pagesFindText_->text()); });
    pagesFindDialog_->show();
    pagesFindDialog_->raise();
}

bool tmultimemo::findInPages(const QString& text) {
    if (text.isEmpty()) return false;
    // The rest of the page on view, then the other pages in turn, then the page on view
    // from its start.
    const int from = editor_->textCursor().selectionEnd();
    const int start = activepage_;
    for (int step = 0; step <= maxvalue_; ++step) {
        const int page = (start - 1 + step) % maxvalue_ + 1;
        const QString content = page == start ? editor_->toPlainText() : pages_[page].text;
        const int q = content.indexOf(text, step == 0 ? from : 0, Qt::CaseInsensitive);
        if (q < 0) continue;
        if (page != activepage_) setActivepage(page);
        QTextCursor c = editor_->textCursor();
        c.setPosition(q);
        c.setPosition(q + text.size(), QTextCursor::KeepAnchor);
        editor_->setTextCursor(c);
        editor_->setFocus();
        return true;
    }
    notify(messages_, MessageKind::Warning, "Chaîne non trouvée");
    return false;
}

// The stored texts and the editor are emptied separately because the page on view lives in the
// editor. Names and paths stay, so save still writes to the same file.
void tmultimemo::clearAll() {
    for (int i = 1; i <= maxvalue_; ++i) pages_[i].text.clear();
    editor_->clear();
}

void tmultimemo::copyAll() {
    QStringList out;
    for (int i = 1; i <= maxvalue_; ++i) {
        // The number is filled in before the path is appended, so a "%1" inside a path is left
        // alone. A page with no stored text gives just these three heading lines.
        out << QStringLiteral(" ") << QStringLiteral("Fichier %1 : ").arg(i) + pages_[i].path
            << QStringLiteral(" ");
        if (!pages_[i].text.isEmpty()) out << pages_[i].text.split(QLatin1Char('\n'));
    }
    QApplication::clipboard()->setText(out.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

} // namespace kestrel
