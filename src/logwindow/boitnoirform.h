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

class TenterDlg;

class Tboitnoir : public QWidget, public LogListener {
    Q_OBJECT
public:
    explicit Tboitnoir(QWidget* parent = nullptr);
    ~Tboitnoir() override;

    // Opens the persisted log (the window's creation step).
    void start();
    // The name entry dialog used by the default askName (created last at start-up).
    void setEnterDialog(TenterDlg* dlg) { enterDlg_ = dlg; }

    QLineEdit* Edit1() const { return edit1_; }
    QLineEdit* Edit2() const { return edit2_; }
    QLineEdit* repertoiremanip() const { return repertoiremanip_; }
    QPlainTextEdit* RichEdit1() const { return richEdit1_; }

    // Asks for a log name (the name entry dialog); tests replace it. Returns false when
    // the user cancelled.
    std::function<bool(QString&)> askName;
    // Asks for a log file to open; an empty result means cancelled. Tests replace it.
    std::function<QString(const QString& startFolder)> askFile;

    void Edit1KeyDown();
    void Edit2KeyDown();
    void repertoiremanipKeyDown();
    void OpenFileBoiteNoireClick();

    void logReloaded(const std::string& text) override;
    void lineLogged(const std::string& line) override;
    void logOpened(const std::string& path, const std::string& name,
                   const std::string& folder) override;

private:
    QLineEdit* edit1_;
    QLineEdit* edit2_;
    QLineEdit* repertoiremanip_;
    QPushButton* open_;
    QPlainTextEdit* richEdit1_;
    TenterDlg* enterDlg_ = nullptr;
};

} // namespace kestrel
