#include "dialogs/dialogaddform.h"

#include "gui/dropdowncombobox.h"
#include "store/arithmetic.h"
#include "store/lists.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

namespace operationdialog {

DropDownComboBox* spectrumSelector(const char* name) {
    auto* box = new DropDownComboBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    // A typed name stays typed: it names a spectrum to create, not a new list item.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QComboBox* operationBox() {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("operation"));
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

void fillWithSpectra(std::initializer_list<QComboBox*> selectors) {
    QStringList names;
    for (int s = 1; s <= spectlist::kSlots; ++s)
        if (const spectre* sp = liste2D.at(s)) names << QString::fromStdString(sp->nom);
    for (QComboBox* box : selectors) {
        const QString text = box->currentText();
        box->clear();
        box->addItems(names);
        box->setEditText(text);
    }
}

void minimiseDialog(QWidget* w) {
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
    row.spectre3 = spectrumSelector("spectre3");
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

Tdialogaddform::Tdialogaddform(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dialogaddform"));
    setWindowTitle(QStringLiteral("2D spectra operations"));
    resize(218, 212);

    auto* layout = new QVBoxLayout(this);
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* operands = new QVBoxLayout(panel);
    operands->setContentsMargins(0, 0, 0, 0);
    spectre1_ = spectrumSelector("spectre1");
    operation_ = operationBox();
    spectre2_ = spectrumSelector("spectre2");
    operands->addWidget(spectre1_);
    operands->addWidget(operation_);
    operands->addWidget(spectre2_);
    layout->addWidget(panel);

    const ResultRow result = addResultRow(layout);
    spectre3_ = result.spectre3;
    QPushButton* calculer = result.calculer;
    QPushButton* annuler = result.annuler;

    for (DropDownComboBox* box : {spectre1_, spectre2_, spectre3_})
        connect(box, &DropDownComboBox::droppingDown, this, &Tdialogaddform::refillSelectors);
    connect(calculer, &QPushButton::clicked, this, &Tdialogaddform::calculerClick);
    connect(annuler, &QPushButton::clicked, this, &Tdialogaddform::annulerClick);
}

void Tdialogaddform::presetOperation(const QString& op) {
    restoreDialog(this);
    operation_->setEditText(op);
}

void Tdialogaddform::refillSelectors() {
    fillWithSpectra({spectre1_, spectre2_, spectre3_});
}

void Tdialogaddform::calculerClick() {
    const std::string a = spectre1_->currentText().toStdString();
    const std::string b = spectre2_->currentText().toStdString();
    const std::string c = spectre3_->currentText().toStdString();
    // A refused operation (absent operand, other sizes, full list) leaves everything as it
    // was and says nothing.
    const QString op = operation_->currentText();
    if (op == QLatin1String("+"))
        add(liste2D, a, b, c);
    else if (op == QLatin1String("-"))
        subtract(liste2D, a, b, c);
    else if (op == QLatin1String("*"))
        multiply(liste2D, a, b, c);
    else if (op == QLatin1String("/"))
        divide(liste2D, a, b, c);
}

void Tdialogaddform::annulerClick() {
    minimiseDialog(this);
}

} // namespace kestrel
