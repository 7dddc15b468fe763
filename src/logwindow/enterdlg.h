#pragma once

#include <QDialog>

class QLineEdit;

namespace kestrel {

// The name entry dialog of the experiment log: "Entrez le nom", OK / Annuler.
class TenterDlg : public QDialog {
    Q_OBJECT
public:
    explicit TenterDlg(QWidget* parent = nullptr);
    QLineEdit* editeur() const { return editeur_; }

private:
    QLineEdit* editeur_;
};

} // namespace kestrel
