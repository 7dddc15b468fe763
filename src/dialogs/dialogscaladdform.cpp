#include "dialogs/dialogscaladdform.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "dialogs/dialogaddform.h"
#include "gui/application.h"
#include "gui/editreal.h"
#include "gui/refillingcombobox.h"
#include "store/arithmetic.h"
#include "workspace/workspace.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

using namespace operationdialog;

Tdialogscaladdform::Tdialogscaladdform(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName(QStringLiteral("dialogscaladdform"));
    setWindowTitle(QStringLiteral("2D spectra scalar operations"));
    resize(218, 197);

    auto* layout = new QVBoxLayout(this);
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* operands = new QVBoxLayout(panel);
    operands->setContentsMargins(0, 0, 0, 0);
    spectre1_ = new RefillingComboBox(QStringLiteral("spectre1"));
    operation_ = operationBox();
    scalarBox_ = new TEditReal;
    scalarBox_->setObjectName(QStringLiteral("scalarBox"));
    scalarBox_->setDecimals(10);
    scalarBox_->setText(QStringLiteral("0"));
    operands->addWidget(spectre1_);
    operands->addWidget(operation_);
    operands->addWidget(scalarBox_);
    layout->addWidget(panel);

    const ResultRow result = addResultRow(layout);
    spectre3_ = result.spectre3;
    QPushButton* calculer = result.calculer;
    QPushButton* annuler = result.annuler;

    for (RefillingComboBox* box : {spectre1_, spectre3_})
        connect(box, &RefillingComboBox::aboutToOpen, this, &Tdialogscaladdform::refillSelectors);
    connect(calculer, &QPushButton::clicked, this, &Tdialogscaladdform::calculerClick);
    connect(annuler, &QPushButton::clicked, this, &Tdialogscaladdform::annulerClick);
}

void Tdialogscaladdform::presetOperation(const QString& op) {
    restoreDialog(this);
    operation_->setEditText(op);
}

void Tdialogscaladdform::refillSelectors() {
    fillWithSpectra(ws_.liste2D, {spectre1_, spectre3_});
}

void Tdialogscaladdform::calculerClick() {
    const std::string a = spectre1_->currentText().toStdString();
    const std::string c = spectre3_->currentText().toStdString();
    const QString op = operation_->currentText();
    if (op != QLatin1String("+") && op != QLatin1String("-") && op != QLatin1String("*") &&
        op != QLatin1String("/"))
        return;
    double s = 0;
    try {
        s = parseNumber(scalarBox_->text().toStdString());
    } catch (const ConvertError& e) {
        KestrelApplication::showError(QString::fromUtf8(e.what()));
        return;
    }
    // A refused operation (absent operand, zero divisor, full list) says nothing.
    if (op == QLatin1String("+"))
        scalarAdd(ws_.liste2D, a, c, s);
    else if (op == QLatin1String("-"))
        scalarSubtract(ws_.liste2D, a, c, s);
    else if (op == QLatin1String("*"))
        scalarMultiply(ws_.liste2D, a, c, s);
    else
        scalarDivide(ws_.liste2D, a, c, s);
}

void Tdialogscaladdform::annulerClick() {
    minimiseDialog(this);
}

} // namespace kestrel
