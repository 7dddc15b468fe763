#include "scriptwindow/interpreteurform.h"

#include "common/settings.h"
#include "gui/childwindows.h"
#include "gui/messagebox.h"
#include "scriptwindow/commandslisteform.h"
#include "scriptwindow/functionslisteform.h"
#include "scriptwindow/multimemo.h"
#include "scriptwindow/suividesvariablesform.h"
#include "scriptwindow/variableslisteform.h"
#include "workspace/workspace.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrel {

Tinterpreteurform::Tinterpreteurform(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName(QStringLiteral("interpreteurform"));
    setWindowTitle(QStringLiteral("Parser"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    menu_ = new QMenuBar(this);
    menu_->setObjectName(QStringLiteral("MainMenu1"));
    // A caption without items: a label, not a menu that opens nothing.
    QAction* title = menu_->addAction(QStringLiteral("Parser :"));
    title->setObjectName(QStringLiteral("Parser1"));
    title->setIcon(QIcon::fromTheme(QStringLiteral("accessories-calculator")));
    title->setEnabled(false);
    QAction* suivi = menu_->addAction(QStringLiteral("&suivi "));
    suivi->setObjectName(QStringLiteral("suividevariable1"));
    QAction* variables = menu_->addAction(QStringLiteral("&variables"));
    variables->setObjectName(QStringLiteral("variables1"));
    QMenu* fonctions = menu_->addMenu(QStringLiteral("&fonctions"));
    fonctions->setObjectName(QStringLiteral("fonctions2"));
    QAction* maths = fonctions->addAction(QStringLiteral("fonctions mathématiques"));
    maths->setObjectName(QStringLiteral("fonctions1"));
    QAction* program = fonctions->addAction(QStringLiteral("fonctions du programme"));
    program->setObjectName(QStringLiteral("fonctionsduprogramme1"));
    connect(suivi, &QAction::triggered, this, &Tinterpreteurform::suividevariable1Click);
    connect(variables, &QAction::triggered, this, &Tinterpreteurform::variables1Click);
    connect(maths, &QAction::triggered, this, &Tinterpreteurform::fonctions1Click);
    connect(program, &QAction::triggered, this, &Tinterpreteurform::commandsClick);
    layout->setMenuBar(menu_);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    auto* topLayout = new QHBoxLayout(top);
    scriptStatus_ = new QLabel(QStringLiteral("Paused"), top);
    scriptStatus_->setObjectName(QStringLiteral("ScriptStatus"));
    QFont big = scriptStatus_->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    scriptStatus_->setFont(big);
    scriptStatus_->setStyleSheet(QStringLiteral("color: red"));
    auto* label1 = new QLabel(QStringLiteral("ligne : "), top);
    label1->setObjectName(QStringLiteral("Label1"));
    commandBox_ = new QLineEdit(top);
    commandBox_->setObjectName(QStringLiteral("Edit1"));
    topLayout->addWidget(scriptStatus_);
    topLayout->addWidget(label1);
    topLayout->addWidget(commandBox_, 1);
    layout->addWidget(top);

    editor_ = new tmultimemo(ws_.notifier, this);
    editor_->setObjectName(QStringLiteral("mem1"));
    editor_->setMaxvalue(10);
    editor_->setActivepage(1);
    editor_->setPlaintext(true);
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(11);
    editor_->setMemofont(courier);
    editor_->editor()->setLineWrapMode(QTextEdit::NoWrap);
    editor_->editor()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->editor()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->setFilter(QStringLiteral("Séquences (*.seq)|*.seq|textes (*.txt)|*.txt"));
    editor_->setDefaultext(QStringLiteral(".seq"));
    editor_->setDirectory(QString::fromStdString(defaultFolder(DefaultFolder::Sequences)));
    layout->addWidget(editor_, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel2"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    auto button = [&](const char* name, const QString& caption, void (Tinterpreteurform::*slot)()) {
        auto* b = new QPushButton(caption, bottom);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        bottomLayout->addWidget(b);
    };
    button("ScriptExecuteButton", QStringLiteral("Execute"),
           &Tinterpreteurform::ScriptExecuteButtonClick);
    button("ScriptExecuteSelectionButton", QStringLiteral("ExecuteSelection"),
           &Tinterpreteurform::ScriptExecuteSelectionButtonClick);
    button("ScriptStopButton", QStringLiteral("STOP"), &Tinterpreteurform::ScriptStopButtonClick);
    button("ContinueButton", QStringLiteral("Continue"), &Tinterpreteurform::ContinueButtonClick);
    layout->addWidget(bottom);

    stepTimer_ = new QTimer(this);
    stepTimer_->setObjectName(QStringLiteral("Timer1"));
    stepTimer_->setInterval(kTimerInterval);
    connect(stepTimer_, &QTimer::timeout, this, &Tinterpreteurform::stepTimerTick);
    connect(commandBox_, &QLineEdit::returnPressed, this, &Tinterpreteurform::commandEntered);

    interpreteur_ = std::make_unique<Interpreteur>(ws_, *this);

    showParseError = [this](const QString& message) {
        // The caption is the message, as the program always showed it; a window manager cuts
        // a long caption, so the box shows the whole message below its text too.
        showMessageBox(this, QMessageBox::Warning, message, QStringLiteral("erreur"), message);
    };

    setGeometry(0, 401, 520, 270);
}

Tinterpreteurform::~Tinterpreteurform() = default;

void Tinterpreteurform::setListWindows(Tfunctionslisteform* functions,
                                       TVariablesListeForm* variables,
                                       TSuiviDesVariablesForm* watch,
                                       TcommandsListeForm* commands) {
    functions_ = functions;
    variables_ = variables;
    watch_ = watch;
    commands_ = commands;
    if (watch_) watch_->setParser(&parser());
}

void Tinterpreteurform::run(const QString& text, const QString& name) {
    runName_ = name;
    interpreteur_->setSource(text.toStdString());
    interpreteur_->prepareProgram();
    interpreteur_->startRun();
}

void Tinterpreteurform::ScriptExecuteButtonClick() {
    run(editor_->editor()->toPlainText(), editor_->pageName(editor_->activepage()));
}

void Tinterpreteurform::ScriptExecuteSelectionButtonClick() {
    // Qt marks line breaks in a selection with the paragraph separator.
    QString text = editor_->editor()->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    run(text, editor_->pageName(editor_->activepage()) + QStringLiteral(" (selection)"));
}

void Tinterpreteurform::ScriptStopButtonClick() {
    interpreteur_->stopRun();
}

// Resumes the program already prepared. The editor is not read again, so edits made since the last
// Execute take effect only with the next one.
void Tinterpreteurform::ContinueButtonClick() {
    interpreteur_->continueRun();
}

// The semicolon is added only when the text contains none: "x=2" becomes "x=2;", while "x=2;y" is
// left alone. The index 1 serves as the line number in error messages, and the returned next line
// is dropped. No tick is involved, so the watch window is refreshed by hand.
void Tinterpreteurform::commandEntered() {
    if (!commandBox_->text().contains(QLatin1Char(';')))
        commandBox_->setText(commandBox_->text() + ';');
    interpreteur_->executeLine(commandBox_->text().toStdString(), 1);
    refreshWatch();
}

void Tinterpreteurform::stepTimerTick() {
    interpreteur_->step();
}

void Tinterpreteurform::variables1Click() {
    if (!variables_) return;
    if (childWindowShown(variables_)) {
        hideChildWindow(variables_);
    } else {
        variables_->fill(parser());
        showChildWindow(variables_);
    }
}

void Tinterpreteurform::fonctions1Click() {
    if (!functions_) return;
    if (childWindowShown(functions_)) {
        hideChildWindow(functions_);
    } else {
        functions_->fill(parser());
        showChildWindow(functions_);
    }
}

void Tinterpreteurform::suividevariable1Click() {
    if (!watch_) return;
    if (childWindowShown(watch_)) {
        hideChildWindow(watch_);
    } else {
        showChildWindow(watch_);
        watch_->refresh();
    }
}

void Tinterpreteurform::commandsClick() {
    if (!commands_) return;
    if (childWindowShown(commands_))
        hideChildWindow(commands_);
    else
        showChildWindow(commands_);
}

// Starting a timer that is already active restarts its interval, so the next tick comes a full
// interval later.
void Tinterpreteurform::startTimer() {
    stepTimer_->start();
}

void Tinterpreteurform::stopTimer() {
    stepTimer_->stop();
}

bool Tinterpreteurform::timerActive() const {
    return stepTimer_->isActive();
}

// User input is included, so a click on STOP is handled while a long command works. Timer ticks
// may be delivered too, but step ignores them while the executor is busy.
void Tinterpreteurform::processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Tinterpreteurform::parserError(const std::string& message) {
    showParseError(QString::fromStdString(message));
}

void Tinterpreteurform::setCaption(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
}

void Tinterpreteurform::setStatus(const std::string& text) {
    scriptStatus_->setText(QString::fromStdString(text));
    Q_EMIT statusChanged(scriptStatus_->text());
}

void Tinterpreteurform::lineStarting(int index, const std::string& text) {
    Q_EMIT lineRunning(runName_, index + 1, QString::fromStdString(text));
}

void Tinterpreteurform::refreshWatch() {
    if (watch_) watch_->refresh();
}

} // namespace kestrel
