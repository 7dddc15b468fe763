#include "logwindow/boitnoirform.h"

#include "common/text.h"
#include "logwindow/enterdlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kestrel {

Tboitnoir::Tboitnoir(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("boitnoir"));
    setWindowTitle(QStringLiteral("Boite noire"));
    resize(500, 387);

    edit2_ = new QLineEdit(QStringLiteral("toto.txt"), this);
    edit2_->setObjectName(QStringLiteral("Edit2"));
    repertoiremanip_ = new QLineEdit(this);
    repertoiremanip_->setObjectName(QStringLiteral("repertoiremanip"));
    open_ = new QPushButton(QStringLiteral("Open"), this);
    open_->setObjectName(QStringLiteral("OpenFileBoiteNoire"));
    edit1_ = new QLineEdit(this);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    edit1_->setToolTip(QStringLiteral("Text box to add a comment in the data file"));
    richEdit1_ = new QPlainTextEdit(this);
    richEdit1_->setObjectName(QStringLiteral("RichEdit1"));
    richEdit1_->setReadOnly(true);
    richEdit1_->setFocusPolicy(Qt::ClickFocus);
    richEdit1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    richEdit1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    richEdit1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("File :"), this));
    top->addWidget(edit2_);
    top->addWidget(new QLabel(QStringLiteral("Rep manip:"), this));
    top->addWidget(repertoiremanip_, 1);
    top->addWidget(open_);
    auto* comment = new QHBoxLayout;
    comment->addWidget(new QLabel(QStringLiteral("Comment :"), this));
    comment->addWidget(edit1_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(comment);
    layout->addWidget(richEdit1_, 1);

    connect(edit1_, &QLineEdit::returnPressed, this, &Tboitnoir::Edit1KeyDown);
    connect(edit2_, &QLineEdit::returnPressed, this, &Tboitnoir::Edit2KeyDown);
    connect(repertoiremanip_, &QLineEdit::returnPressed, this, &Tboitnoir::repertoiremanipKeyDown);
    // File dialogs of other windows start in the folder as typed here, saved or not.
    connect(repertoiremanip_, &QLineEdit::textEdited, this,
            [](const QString& folder) { experimentLog().setFolder(folder.toStdString()); });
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

    experimentLog().setListener(this);
}

Tboitnoir::~Tboitnoir() {
    experimentLog().setListener(nullptr);
}

void Tboitnoir::start() {
    experimentLog().start();
}

void Tboitnoir::Edit1KeyDown() {
    experimentLog().logLine(edit1_->text().toStdString());
    edit1_->clear();
}

void Tboitnoir::Edit2KeyDown() {
    experimentLog().openLog(edit2_->text().toStdString());
}

void Tboitnoir::repertoiremanipKeyDown() {
    QString name = edit2_->text().left(15);
    if (askName(name) && !name.isEmpty()) edit2_->setText(name);
    experimentLog().saveFolder(repertoiremanip_->text().toStdString());
    experimentLog().openLog(edit2_->text().toStdString());
}

void Tboitnoir::OpenFileBoiteNoireClick() {
    const QString file = askFile(repertoiremanip_->text());
    if (file.isEmpty()) return;
    const QFileInfo info(file);
    experimentLog().saveFolder(info.absolutePath().toStdString());
    experimentLog().openLog(info.completeBaseName().toStdString());
}

void Tboitnoir::logReloaded(const std::string& text) {
    if (text.empty())
        richEdit1_->clear();
    else
        richEdit1_->setPlainText(QString::fromStdString(text));
}

void Tboitnoir::lineLogged(const std::string& line) {
    richEdit1_->appendPlainText(QString::fromStdString(line));
}

void Tboitnoir::logOpened(const std::string& path, const std::string& name,
                          const std::string& folder) {
    setWindowTitle(QString::fromStdString(path));
    edit2_->setText(QString::fromStdString(name));
    repertoiremanip_->setText(QString::fromStdString(folder));
    richEdit1_->moveCursor(QTextCursor::End);
    richEdit1_->verticalScrollBar()->setValue(richEdit1_->verticalScrollBar()->maximum());
}

} // namespace kestrel
