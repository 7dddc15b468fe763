/*
 * Builds a small modal dialog that asks for one name. The buttons only end it with accept or
 * reject; the caller puts the starting text into editeur before exec() and reads the answer from
 * there afterwards.
 */
#include "logwindow/enterdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

TenterDlg::TenterDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("enterDlg"));
    setModal(true);
    auto* label = new QLabel(QStringLiteral("Entrez le nom"), this);
    editeur_ = new QLineEdit(this);
    editeur_->setObjectName(QStringLiteral("editeur"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    // As the default button it is pressed by Enter in the text field.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    // The stretch takes the spare width and pushes both buttons to the end of the row.
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(editeur_);
    layout->addLayout(buttons);
    // A fixed size: the designed one, or more when the fonts need it.
    setFixedSize(QSize(233, 93).expandedTo(minimumSizeHint()));
}

} // namespace kestrel
