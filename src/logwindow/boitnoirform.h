#pragma once
// The experiment log window "Boite noire": the log's view, the comment box, the log name
// and the experiment folder.

#include "log/experimentlog.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kestrel {

class Workspace;
class TenterDlg;

class Tboitnoir : public QWidget, public LogListener {
    Q_OBJECT
public:
    explicit Tboitnoir(Workspace& ws, QWidget* parent = nullptr);
    ~Tboitnoir() override;

    // Opens the persisted log (the window's creation step).
    void start();
    // The name entry dialog used by the default askName (created last at start-up).
    void setEnterDialog(TenterDlg* dlg) { enterDlg_ = dlg; }

    QLineEdit* commentBox() const { return commentBox_; }
    QLineEdit* logNameBox() const { return logNameBox_; }
    QLineEdit* repertoiremanip() const { return repertoiremanip_; }
    QPlainTextEdit* logView() const { return logView_; }

    // Asks for a log name (the name entry dialog); tests replace it. Returns false when
    // the user cancelled.
    std::function<bool(QString&)> askName;
    // Asks for a log file to open; an empty result means cancelled. Tests replace it.
    std::function<QString(const QString& startFolder)> askFile;

    void commentEntered();
    void logNameEntered();
    void repertoiremanipKeyDown();
    void OpenFileBoiteNoireClick();

    void logReloaded(const std::string& text) override;
    void lineLogged(const std::string& line) override;
    void logOpened(const std::string& path, const std::string& name,
                   const std::string& folder) override;

private:
    Workspace& ws_;
    QLineEdit* commentBox_;
    QLineEdit* logNameBox_;
    QLineEdit* repertoiremanip_;
    QPushButton* open_;
    QPlainTextEdit* logView_;
    TenterDlg* enterDlg_ = nullptr;
};

} // namespace kestrel
