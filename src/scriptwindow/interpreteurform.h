#pragma once
// The script window "Parser": the sequence editor, the one-line command box, the run
// buttons and the 50 ms step timer over the sequence executor.

#include "gui/hdfwaiter.h"
#include "script/interpreteur.h"
#include "script/scripthost.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTimer;

namespace kestrel {

class Workspace;
class tmultimemo;
class TVariablesListeForm;
class Tfunctionslisteform;
class TSuiviDesVariablesForm;
class TcommandsListeForm;

class Tinterpreteurform : public QWidget, public ScriptHost {
    Q_OBJECT
public:
    static constexpr int kTimerInterval = 50;

    explicit Tinterpreteurform(Workspace& ws, QWidget* parent = nullptr);
    ~Tinterpreteurform() override;

    Interpreteur& interpreteur() { return *interpreteur_; }
    Parser& parser() { return interpreteur_->parser(); }
    tmultimemo* editor() const { return editor_; }
    QLineEdit* commandBox() const { return commandBox_; }
    QLabel* ScriptStatus() const { return scriptStatus_; }
    QTimer* stepTimer() const { return stepTimer_; }
    QMenuBar* menu() const { return menu_; }

    // The list windows the menu toggles (created separately at start-up).
    void setListWindows(Tfunctionslisteform* functions, TVariablesListeForm* variables,
                        TSuiviDesVariablesForm* watch, TcommandsListeForm* commands = nullptr);

    // Shows a parser error: the box "erreur" titled with the parser's message. Tests
    // replace it.
    std::function<void(const QString& message)> showParseError;

    void ScriptExecuteButtonClick();
    void ScriptExecuteSelectionButtonClick();
    void ScriptStopButtonClick();
    void ContinueButtonClick();
    void commandEntered();
    void stepTimerTick();
    void variables1Click();
    void fonctions1Click();
    void suividevariable1Click();
    // "fonctions du programme": the list of the sequence commands.
    void commandsClick();

    // ScriptHost
    void startTimer() override;
    void stopTimer() override;
    bool timerActive() const override;
    void processEvents() override;
    void parserError(const std::string& message) override;
    void setCaption(const std::string& text) override;
    void setStatus(const std::string& text) override;
    void refreshWatch() override;
    void lineStarting(int index, const std::string& text) override;
    HelperWaiter* helperWaiter() override { return &hdfWaiter_; }

Q_SIGNALS:
    // A run of the named sequence (the page's name) is at line (counted from 1) of its
    // program, which holds text; the status label now reads status.
    void lineRunning(const QString& sequence, int line, const QString& text);
    void statusChanged(const QString& status);

private:
    Workspace& ws_;
    void run(const QString& text, const QString& name);
    QString runName_;

    std::unique_ptr<Interpreteur> interpreteur_;
    QLabel* scriptStatus_;
    QLineEdit* commandBox_;
    tmultimemo* editor_;
    QTimer* stepTimer_;
    QMenuBar* menu_;
    Tfunctionslisteform* functions_ = nullptr;
    TVariablesListeForm* variables_ = nullptr;
    TSuiviDesVariablesForm* watch_ = nullptr;
    TcommandsListeForm* commands_ = nullptr;
    HdfProgressWaiter hdfWaiter_{this};
};

} // namespace kestrel
