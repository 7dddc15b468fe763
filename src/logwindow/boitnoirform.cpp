#include "logwindow/boitnoirform.h"

#include "common/text.h"
#include "gui/controls.h"
#include "logwindow/enterdlg.h"
#include "workspace/workspace.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kestrel {

Tboitnoir::Tboitnoir(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName(QStringLiteral("boitnoir"));
    setWindowTitle(QStringLiteral("Boite noire"));
    resize(500, 387);

    logNameBox_ = new QLineEdit(QStringLiteral("toto.txt"), this);
    logNameBox_->setObjectName(QStringLiteral("Edit2"));
    repertoiremanip_ = new QLineEdit(this);
    repertoiremanip_->setObjectName(QStringLiteral("repertoiremanip"));
    open_ = new QPushButton(QStringLiteral("Open"), this);
    open_->setObjectName(QStringLiteral("OpenFileBoiteNoire"));
    commentBox_ = new QLineEdit(this);
    commentBox_->setObjectName(QStringLiteral("Edit1"));
    commentBox_->setToolTip(QStringLiteral("Text box to add a comment in the data file"));
    logView_ = new QPlainTextEdit(this);
    logView_->setObjectName(QStringLiteral("RichEdit1"));
    logView_->setReadOnly(true);
    logView_->setFocusPolicy(Qt::ClickFocus);
    logView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    logView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // One row each for the log's name, its folder (with "Open") and the comment, so that
    // a folder path has the whole width.
    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("File :"), this), 0, 0);
    fields->addWidget(logNameBox_, 0, 1, 1, 2);
    fields->addWidget(new QLabel(QStringLiteral("Rep manip:"), this), 1, 0);
    fields->addWidget(repertoiremanip_, 1, 1);
    fields->addWidget(open_, 1, 2);
    fields->addWidget(new QLabel(QStringLiteral("Comment :"), this), 2, 0);
    fields->addWidget(commentBox_, 2, 1, 1, 2);
    fields->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(logView_, 1);

    connect(commentBox_, &QLineEdit::returnPressed, this, &Tboitnoir::commentEntered);
    connect(logNameBox_, &QLineEdit::returnPressed, this, &Tboitnoir::logNameEntered);
    connect(repertoiremanip_, &QLineEdit::returnPressed, this, &Tboitnoir::repertoiremanipKeyDown);
    // File dialogs of other windows start in the folder as typed here, saved or not.
    connect(repertoiremanip_, &QLineEdit::textEdited, this,
            [this](const QString& folder) { ws_.log.setFolder(folder.toStdString()); });
    connect(open_, &QPushButton::clicked, this, &Tboitnoir::OpenFileBoiteNoireClick);

    askName = [this](QString& name) {
        TenterDlg local(this);
        TenterDlg* dlg = enterDlg_ ? enterDlg_ : &local;
        dlg->editeur()->setMaxLength(15);
        dlg->editeur()->setText(name);
        if (dlg->exec() != QDialog::Accepted) return false;
        name = dlg->editeur()->text();
        return true;
    };
    askFile = [this](const QString& startFolder) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Open"), startFolder,
                                            QStringLiteral("*.txt"));
    };

    ws_.log.setListener(this);
}

Tboitnoir::~Tboitnoir() {
    ws_.log.setListener(nullptr);
}

void Tboitnoir::start() {
    ws_.log.start();
}

void Tboitnoir::commentEntered() {
    ws_.log.logLine(commentBox_->text().toStdString());
    commentBox_->clear();
}

void Tboitnoir::logNameEntered() {
    ws_.log.openLog(logNameBox_->text().toStdString());
}

void Tboitnoir::repertoiremanipKeyDown() {
    QString name = logNameBox_->text().left(15);
    if (askName(name) && !name.isEmpty()) logNameBox_->setText(name);
    ws_.log.saveFolder(repertoiremanip_->text().toStdString());
    ws_.log.openLog(logNameBox_->text().toStdString());
}

void Tboitnoir::OpenFileBoiteNoireClick() {
    const QString file = askFile(repertoiremanip_->text());
    if (file.isEmpty()) return;
    const QFileInfo info(file);
    ws_.log.saveFolder(info.absolutePath().toStdString());
    ws_.log.openLog(info.completeBaseName().toStdString());
}

void Tboitnoir::logReloaded(const std::string& text) {
    // openLog calls this with an empty text first, then with the content when the file exists, so
    // a new log starts from a blank view.
    if (text.empty())
        logView_->clear();
    else
        logView_->setPlainText(QString::fromStdString(text));
}

void Tboitnoir::lineLogged(const std::string& line) {
    logView_->appendPlainText(QString::fromStdString(line));
}

void Tboitnoir::logOpened(const std::string& path, const std::string& name,
                          const std::string& folder) {
    setWindowTitle(QString::fromStdString(path));
    // The caption is the log's path; the Windows menu names the window as well.
    setWindowMenuName(this, QStringLiteral("Boite noire - ") + QString::fromStdString(path));
    logNameBox_->setText(QString::fromStdString(name));
    repertoiremanip_->setText(QString::fromStdString(folder));
    logView_->moveCursor(QTextCursor::End);
    logView_->verticalScrollBar()->setValue(logView_->verticalScrollBar()->maximum());
}

} // namespace kestrel
