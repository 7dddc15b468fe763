#include "fitwindow/fittingform.h"

#include "common/notifier.h"
#include "common/numbers.h"
#include "gui/application.h"
#include "gui/editreal.h"
#include "gui/events.h"
#include "store/lists.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <limits>

namespace kestrel {

namespace {

QLabel* label(const QString& text, const QString& name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

TEditReal* realBox(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new TEditReal(parent);
    b->setObjectName(name);
    b->setDecimals(10);
    b->setText(text);
    return b;
}

QString boxName(const char* parameter, const char* suffix) {
    return QString::fromLatin1(parameter) + QString::fromLatin1(suffix);
}

// The number in a box; an error naming the box when its text is not one.
double numberIn(const QLineEdit* box) {
    double v = 0;
    if (!tryParseNumber(box->text().toStdString(), v))
        throw KestrelError(box->objectName().toStdString() + ": \"" + box->text().toStdString() +
                           "\" is not a number");
    return v;
}

// An empty bound box means no bound on that side.
double boundIn(const QLineEdit* box, double none) {
    return box->text().trimmed().isEmpty() ? none : numberIn(box);
}

// Ten decimals, unless they would hide a small value's digits.
void showValue(TEditReal* box, double v) {
    if (v != 0 && std::fabs(v) < 1e-4)
        box->setText(QString::fromStdString(formatGeneral(v)));
    else
        box->setValue(v);
}

} // namespace

TFittingForm::TFittingForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FittingForm"));
    setWindowTitle(QStringLiteral("FittingForm"));
    resize(523, 250);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(3);
    menu_ = new QMenuBar(this);
    menu_->setObjectName(QStringLiteral("MainMenu1"));
    QAction* difference = menu_->addAction(QStringLiteral("Difference"));
    difference->setObjectName(QStringLiteral("CalculateDifference1"));
    connect(difference, &QAction::triggered, this, [this] { CalculateDifference1Click(); });
    QMenu* fitting = menu_->addMenu(QStringLiteral("Fitting"));
    fitting->setObjectName(QStringLiteral("Fitting1"));
    const struct {
        const char* caption;
        const char* name;
        void (TFittingForm::*handler)();
    } methods[] = {{"Simplex", "Simplex1", &TFittingForm::Simplex1Click},
                   {"BFGS", "BFGS1", &TFittingForm::BFGS1Click},
                   {"Marquardt", "Marquardt1", &TFittingForm::Marquardt1Click}};
    for (const auto& m : methods) {
        QAction* a = fitting->addAction(QString::fromLatin1(m.caption));
        a->setObjectName(QString::fromLatin1(m.name));
        connect(a, &QAction::triggered, this, [this, h = m.handler] { (this->*h)(); });
    }
    menu_->addMenu(QStringLiteral("Tests"))->setObjectName(QStringLiteral("Tests1"));
    layout->setMenuBar(menu_);

    auto* top = new QHBoxLayout;
    top->addWidget(label(QStringLiteral("Model function"), QStringLiteral("Label1"), this));
    myFunction_ =
        new QLineEdit(QStringLiteral("100*exp(-sqr(X-64)/10000)*exp(-sqr(Y-64)/10000)"), this);
    myFunction_->setObjectName(QStringLiteral("MyFunction"));
    top->addWidget(myFunction_, 1);
    layout->addLayout(top);

    auto* columns = new QHBoxLayout;
    layout->addLayout(columns, 1);

    // Each parameter: its value, whether it is held fixed by the fits, and its bounds
    // (empty for none).
    auto* parameters = new QGroupBox(QStringLiteral("Parameters"), this);
    parameters->setObjectName(QStringLiteral("Parameters"));
    auto* grid = new QGridLayout(parameters);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setSpacing(1);
    grid->addWidget(label(QStringLiteral("Fixed"), QStringLiteral("FixedLabel"), parameters), 0, 2);
    grid->addWidget(label(QStringLiteral("Min"), QStringLiteral("MinLabel"), parameters), 0, 3);
    grid->addWidget(label(QStringLiteral("Max"), QStringLiteral("MaxLabel"), parameters), 0, 4);
    for (int k = 0; k < kFitParameterCount; ++k) {
        const char* p = kFitParameterNames[k];
        const int row = k + 1;
        grid->addWidget(label(QString::fromLatin1(p), boxName(p, "Label"), parameters), row, 0);
        valueBoxes_[k] = realBox(boxName(p, "box"), QStringLiteral("1"), parameters);
        grid->addWidget(valueBoxes_[k], row, 1);
        fixedBoxes_[k] = new QCheckBox(parameters);
        fixedBoxes_[k]->setObjectName(boxName(p, "fixed"));
        grid->addWidget(fixedBoxes_[k], row, 2);
        lowerBoxes_[k] = realBox(boxName(p, "min"), QString(), parameters);
        upperBoxes_[k] = realBox(boxName(p, "max"), QString(), parameters);
        grid->addWidget(lowerBoxes_[k], row, 3);
        grid->addWidget(upperBoxes_[k], row, 4);
    }
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    grid->setColumnStretch(4, 2);
    columns->addWidget(parameters, 3);

    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    columns->addLayout(right, 2);
    auto* dimension = new QGroupBox(QStringLiteral("Spectra dimension"), this);
    dimension->setObjectName(QStringLiteral("ChoixDim"));
    auto* dimRow = new QHBoxLayout(dimension);
    dimRow->setContentsMargins(4, 2, 4, 2);
    choixDim_ = new QButtonGroup(dimension);
    const char* dims[] = {"1D", "2D", "3D"};
    for (int d = 0; d < 3; ++d) {
        auto* b = new QRadioButton(QString::fromLatin1(dims[d]), dimension);
        b->setObjectName(QStringLiteral("ChoixDim") + QString::fromLatin1(dims[d]));
        choixDim_->addButton(b, d);
        dimRow->addWidget(b);
    }
    choixDim_->button(1)->setChecked(true);
    connect(choixDim_, &QButtonGroup::idClicked, this, [this] { ChoixDimClick(); });
    right->addWidget(dimension);

    auto* spectra = new QGroupBox(QStringLiteral("Spectra"), this);
    spectra->setObjectName(QStringLiteral("Spectra"));
    auto* spectraGrid = new QGridLayout(spectra);
    spectraGrid->setContentsMargins(4, 2, 4, 2);
    spectraGrid->setVerticalSpacing(1);
    const char* initial[] = {"PH", "ACUP", "DATA3D"};
    for (int d = 0; d < 3; ++d) {
        const QString dim = QString::fromLatin1(dims[d]);
        spectraGrid->addWidget(label(dim, QStringLiteral("Label") + dim, spectra), 0, d);
        choixSpectre_[d] = new QComboBox(spectra);
        choixSpectre_[d]->setObjectName(QStringLiteral("ChoixSpectre") + dim);
        choixSpectre_[d]->setEditable(true);
        choixSpectre_[d]->setInsertPolicy(QComboBox::NoInsert);
        choixSpectre_[d]->setEditText(QString::fromLatin1(initial[d]));
        spectraGrid->addWidget(choixSpectre_[d], 1, d);
    }
    right->addWidget(spectra);

    // The fit settings under the spectra; the deviation and the names of the new spectra
    // in one row across the window.
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setSpacing(3);
    right->addLayout(settingsRow);
    right->addStretch(1);
    auto* resultsRow = new QHBoxLayout;
    resultsRow->setSpacing(3);
    layout->addLayout(resultsRow);
    auto addPair = [this](QHBoxLayout* row, const QString& caption, const QString& labelName,
                          QWidget* w, int stretch = 1) {
        row->addWidget(label(caption, labelName, this));
        row->addWidget(w, stretch);
    };
    toleranceBox_ = realBox(QStringLiteral("toleranceBox"), QStringLiteral("1E-8"), this);
    addPair(settingsRow, QStringLiteral("Tolerance"), QStringLiteral("LabelTolerance"),
            toleranceBox_, 3);
    iterMaxBox_ = new QSpinBox(this);
    iterMaxBox_->setObjectName(QStringLiteral("IterMaxBox"));
    iterMaxBox_->setRange(INT_MIN, INT_MAX);
    iterMaxBox_->setValue(100);
    addPair(settingsRow, QStringLiteral("Nb. max iter"), QStringLiteral("LabelIterMax"),
            iterMaxBox_);
    ecartBox_ = realBox(QStringLiteral("EcartBox"), QStringLiteral("EcartBox"), this);
    addPair(resultsRow, QStringLiteral("Ecart"), QStringLiteral("LabelEcart"), ecartBox_);
    outputSpectrum_ = new QLineEdit(QStringLiteral("OutputSpectrum"), this);
    outputSpectrum_->setObjectName(QStringLiteral("OutputSpectrum"));
    addPair(resultsRow, QStringLiteral("Diff spect."), QStringLiteral("LabelOutput"),
            outputSpectrum_);
    myFunctionSpectrum_ = new QLineEdit(QStringLiteral("MyFunction"), this);
    myFunctionSpectrum_->setObjectName(QStringLiteral("MyFunctionSpectrum"));
    addPair(resultsRow, QStringLiteral("My function"), QStringLiteral("LabelMyFunction"),
            myFunctionSpectrum_);

    auto* statusRow = new QHBoxLayout;
    fittingStatus_ = label(QStringLiteral("Idle"), QStringLiteral("FittingStatus"), this);
    fittingStatus_->setStyleSheet(QStringLiteral("QLabel { color: red; font-weight: bold; }"));
    statusRow->addWidget(fittingStatus_);
    fitReport_ = label(QString(), QStringLiteral("FitReport"), this);
    statusRow->addWidget(fitReport_, 1);
    layout->addLayout(statusRow);

    RefreshSpectrumLists();
}

int TFittingForm::selectedDimension() const {
    return choixDim_->checkedId() + 1;
}

bool TFittingForm::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::ParentChange:
        // As an MDI child the window is activated through its frame.
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
            frame && !activationConnected_) {
            connect(frame, &QMdiSubWindow::aboutToActivate, this, [this] { FormActivate(); });
            activationConnected_ = true;
        }
        break;
    case QEvent::WindowActivate:
    case QEvent::Show: // restored from minimised while its frame was already the active one
        FormActivate();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void TFittingForm::FormActivate() {
    RefreshSpectrumLists();
}

void TFittingForm::ChoixDimClick() {
    RefreshSpectrumLists();
}

void TFittingForm::RefreshSpectrumLists() {
    const int selected = selectedDimension();
    for (int d = 0; d < 3; ++d) {
        QComboBox* box = choixSpectre_[d];
        // The name typed or chosen stays, whether or not the list holds it now.
        const QString current = box->currentText();
        box->clear();
        const spectlist* list = listOfDimension(d + 1);
        for (int slot = 1; slot <= spectlist::kSlots; ++slot)
            if (const spectre* s = list->at(slot)) box->addItem(QString::fromStdString(s->nom));
        box->setEditText(current);
        box->setEnabled(d + 1 == selected);
    }
}

FitSettings TFittingForm::ReadFitSettings(bool forFit) {
    FitSettings s;
    s.expression = myFunction_->text().toStdString();
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (int k = 0; k < kFitParameterCount; ++k) {
        FitParameter& p = s.parameters[k];
        p.value = numberIn(valueBoxes_[k]);
        if (!forFit) continue;
        p.fixed = fixedBoxes_[k]->isChecked();
        p.lower = boundIn(lowerBoxes_[k], -inf);
        p.upper = boundIn(upperBoxes_[k], inf);
    }
    s.dimension = selectedDimension();
    s.spectrumName = choixSpectre_[s.dimension - 1]->currentText().toStdString();
    s.modelName = myFunctionSpectrum_->text().toStdString();
    s.differenceName = outputSpectrum_->text().toStdString();
    if (forFit) {
        s.options.tolerance = numberIn(toleranceBox_);
        s.options.maxIterations = iterMaxBox_->value();
    }
    return s;
}

void TFittingForm::BuildFitSpectra() {
    const FitSpectraReport report = session_.buildSpectra();
    if (!report.built) return;
    const std::string list = "liste" + std::to_string(session_.dimension()) + "D";
    for (const auto& [slot, box] : {std::pair{report.modelSlot, myFunctionSpectrum_},
                                    std::pair{report.differenceSlot, outputSpectrum_}})
        if (slot == -1)
            notify(MessageKind::Warning,
                   list + " is full: the spectrum \"" + box->text().toStdString() +
                       "\" was not created",
                   kApplicationTitle.toStdString());
}

void TFittingForm::CalculateDifference1Click() {
    fitReport_->clear();
    try {
        session_.readSettings(ReadFitSettings(false));
        ecartBox_->setValue(session_.cost());
        BuildFitSpectra();
        dataChanged();
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void TFittingForm::Simplex1Click() {
    runFit(FitMethod::Simplex);
}
void TFittingForm::BFGS1Click() {
    runFit(FitMethod::Bfgs);
}
void TFittingForm::Marquardt1Click() {
    runFit(FitMethod::Marquardt);
}

void TFittingForm::runFit(FitMethod method) {
    // Nothing is processed while the fit runs: the status is painted at once.
    setStatus(QStringLiteral("Fitting in progress"));
    fitReport_->clear();
    try {
        session_.readSettings(ReadFitSettings(true));
        const FitResult r = session_.fit(method);
        showParameters(r.parameters);
        ecartBox_->setValue(r.cost);
        const QString name = QString::fromLatin1(methodName(method));
        if (r.freeParameters == 0)
            fitReport_->setText(QStringLiteral("%1: no free parameter").arg(name));
        else if (r.converged)
            fitReport_->setText(
                QStringLiteral("%1: converged after %2 iterations").arg(name).arg(r.iterations));
        else
            fitReport_->setText(QStringLiteral("%1: stopped after %2 iterations, not converged")
                                    .arg(name)
                                    .arg(r.iterations));
        setStatus(QStringLiteral("Idle"));
        BuildFitSpectra();
        dataChanged();
    } catch (const std::exception& e) {
        setStatus(QStringLiteral("Idle"));
        reportError(e);
    }
}

void TFittingForm::showParameters(const FitVector& p) {
    for (int k = 0; k < kFitParameterCount; ++k) showValue(valueBoxes_[k], p[k]);
}

void TFittingForm::setStatus(const QString& text) {
    fittingStatus_->setText(text);
    fittingStatus_->repaint();
}

void TFittingForm::reportError(const std::exception& e) {
    notify(MessageKind::Error, e.what(), kApplicationTitle.toStdString());
}

void TFittingForm::dataChanged() {
    QObject* target = messageTarget_ ? messageTarget_ : window();
    if (target != this) sendWindowMessage(target, DataChangedMessage);
}

} // namespace kestrel
