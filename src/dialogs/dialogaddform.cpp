#include "dialogs/dialogaddform.h"

#include "gui/refillingcombobox.h"
#include "store/arithmetic.h"
#include "workspace/workspace.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

namespace operationdialog {

QComboBox* operationBox() {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("operation"));
    // Editable, so that presetOperation can set the text directly; NoInsert keeps a text typed and
    // confirmed with Enter from joining the four signs in the list.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(
        {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/")});
    box->setCurrentIndex(0);
    QFont font = box->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    box->setFont(font);
    return box;
}

void fillWithSpectra(const spectlist& maps, std::initializer_list<RefillingComboBox*> selectors) {
    const QStringList names = spectrumNames(maps);
    for (RefillingComboBox* box : selectors) box->refill(names);
}

void minimiseDialog(QWidget* w) {
    // Inside an MDI area the widget's parent is its sub-window, and that frame has to be
    // minimised, not the widget within it. With another parent, or none, the cast gives null and
    // the widget is hidden.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
        sub->showMinimized();
    else
        w->hide();
}

void restoreDialog(QWidget* w) {
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    if (!sub) {
        w->showNormal();
        return;
    }
    sub->showNormal();
    if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
}

ResultRow addResultRow(QVBoxLayout* layout) {
    auto* equals = new QLabel(QStringLiteral("="));
    equals->setObjectName(QStringLiteral("Label1"));
    QFont big = equals->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    equals->setFont(big);
    equals->setAlignment(Qt::AlignCenter);
    layout->addWidget(equals);
    ResultRow row;
    row.spectre3 = new RefillingComboBox(QStringLiteral("spectre3"));
    layout->addWidget(row.spectre3);
    row.calculer = new QPushButton(QStringLiteral("Calculate"));
    row.calculer->setObjectName(QStringLiteral("calculer"));
    row.annuler = new QPushButton(QStringLiteral("Cancel"));
    row.annuler->setObjectName(QStringLiteral("annuler"));
    layout->addWidget(row.calculer);
    layout->addWidget(row.annuler);
    return row;
}

} // namespace operationdialog

using namespace operationdialog;

Tdialogaddform::Tdialogaddform(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName(QStringLiteral("dialogaddform"));
    setWindowTitle(QStringLiteral("2D spectra operations"));
    resize(218, 212);

    auto* layout = new QVBoxLayout(this);
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* operands = new QVBoxLayout(panel);
    operands->setContentsMargins(0, 0, 0, 0);
    spectre1_ = new RefillingComboBox(QStringLiteral("spectre1"));
    operation_ = operationBox();
    spectre2_ = new RefillingComboBox(QStringLiteral("spectre2"));
    operands->addWidget(spectre1_);
    operands->addWidget(operation_);
    operands->addWidget(spectre2_);
    layout->addWidget(panel);

    const ResultRow result = addResultRow(layout);
    spectre3_ = result.spectre3;
    QPushButton* calculer = result.calculer;
    QPushButton* annuler = result.annuler;

    for (RefillingComboBox* box : {spectre1_, spectre2_, spectre3_})
        connect(box, &RefillingComboBox::aboutToOpen, this, &Tdialogaddform::refillSelectors);
    connect(calculer, &QPushButton::clicked, this, &Tdialogaddform::calculerClick);
    connect(annuler, &QPushButton::clicked, this, &Tdialogaddform::annulerClick);
}

void Tdialogaddform::presetOperation(const QString& op) {
    restoreDialog(this);
    operation_->setEditText(op);
}

void Tdialogaddform::refillSelectors() {
    fillWithSpectra(ws_.liste2D, {spectre1_, spectre2_, spectre3_});
}

void Tdialogaddform::calculerClick() {
    const std::string a = spectre1_->currentText().toStdString();
    const std::string b = spectre2_->currentText().toStdString();
    const std::string c = spectre3_->currentText().toStdString();
    // A refused operation (absent operand, other sizes, full list) leaves everything as it
    // was and says nothing.
    const QString op = operation_->currentText();
    if (op == QLatin1String("+"))
        add(ws_.liste2D, a, b, c);
    else if (op == QLatin1String("-"))
        subtract(ws_.liste2D, a, b, c);
    else if (op == QLatin1String("*"))
        multiply(ws_.liste2D, a, b, c);
    else if (op == QLatin1String("/"))
        divide(ws_.liste2D, a, b, c);
}

// The widget and its entries survive, so the next presetOperation shows the same operands again.
void Tdialogaddform::annulerClick() {
    minimiseDialog(this);
}

} // namespace kestrel
