#include "fitwindow/fittingform.h"

#include "common/notifier.h"
#include "common/numbers.h"
#include "fitting/fitstatistics.h"
#include "fitting/modellibrary.h"
#include "gui/application.h"
#include "gui/editreal.h"
#include "workspace/workspace.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>

namespace kestrel {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The value of IterMaxBox that shows "Auto".
constexpr int kAutomaticIterations = -1;
const char* const kDefaultModel = "100*exp(-sqr(X-64)/10000)*exp(-sqr(Y-64)/10000)";
// The five parameters the window always shows, documented as Abox..Ebox.
const char* const kFirstParameters[] = {"A", "B", "C", "D", "E"};
// Items of the weights box, in the order of FitWeighting.
const char* const kWeightItems[] = {"None", "Poisson: sigma = sqrt(z)", "Sigma spectrum",
                                    "σ of the spectrum"};

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* label(const QString& text, const QString& name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// At least wide enough for sample in the box's font, so long numbers stay readable.
void fitWidthTo(QLineEdit* box, const QString& sample) {
    // The style adds its own frame and margins to the text's size, so the width follows the
    // platform's look instead of a fixed padding. The box must already have its final font, since
    // the width is measured once.
    QStyleOptionFrame option;
    option.initFrom(box);
    const QFontMetrics fm = box->fontMetrics();
    const QSize text(fm.horizontalAdvance(sample), fm.height());
    box->setMinimumWidth(
        box->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, box).width());
}

TEditReal* realBox(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new TEditReal(parent);
    b->setObjectName(name);
    // Must come before the number is shown; showValue relies on this count when it decides whether
    // a value would lose its digits.
    b->setDecimals(10);
    b->setText(text);
    return b;
}

// The number in a box; an error naming the box when its text is not one.
double numberIn(const QLineEdit* box) {
    double v = 0;
    // The box is named by its object name, so a bad value for A is reported as "Abox". Callers let
    // the exception end the whole reading, so the first bad box is the one the user hears about.
    if (!tryParseNumber(box->text().toStdString(), v))
        throw KestrelError(box->objectName().toStdString() + ": \"" + box->text().toStdString() +
                           "\" is not a number");
    return v;
}

// An empty bound box means no bound on that side.
double boundIn(const QLineEdit* box, double none) {
    // A box holding just spaces counts as empty. Any other text has to be a number, so a mistyped
    // bound is an error and not a missing bound.
    return box->text().trimmed().isEmpty() ? none : numberIn(box);
}

// Ten decimals, unless they would hide a small value's digits.
void showValue(TEditReal* box, double v) {
    if (v != 0 && std::fabs(v) < 1e-4)
        box->setText(qs(formatGeneral(v, uiDecimalSeparator())));
    else
        box->setValue(v);
}

// A standard error to four significant digits, with the decimal separator sep.
QString shortNumber(double v, char sep) {
    if (!std::isfinite(v)) return qs(formatGeneral(v, sep));
    QString s = QString::number(v, 'G', 4);
    return s.replace(QLatin1Char('.'), QLatin1Char(sep));
}

QString methodCaption(FitMethod m) {
    return QString::fromLatin1(methodName(m));
}

} // namespace

TFittingForm::TFittingForm(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName(QStringLiteral("FittingForm"));
    setWindowTitle(QStringLiteral("FittingForm"));
    resize(523, 250);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(3);
    buildMenu();
    layout->setMenuBar(menu_);

    auto* top = new QHBoxLayout;
    top->addWidget(label(QStringLiteral("Model function"), QStringLiteral("Label1"), this));
    myFunction_ = new QLineEdit(QString::fromLatin1(kDefaultModel), this);
    myFunction_->setObjectName(QStringLiteral("MyFunction"));
    top->addWidget(myFunction_, 1);
    modelLibrary_ = new QComboBox(this);
    modelLibrary_->setObjectName(QStringLiteral("ModelLibrary"));
    modelLibrary_->setToolTip(QStringLiteral(
        "Puts a model with a linear background in the model box, with starting values "
        "estimated from the 1D spectrum (between the cursors when that box is ticked)"));
    modelLibrary_->addItem(QStringLiteral("Model library"));
    for (const LibraryModel& m : modelLibrary()) modelLibrary_->addItem(qs(m.name));
    connect(modelLibrary_, &QComboBox::activated, this, [this](int i) { modelChosen(i); });
    top->addWidget(modelLibrary_);
    layout->addLayout(top);

    auto* columns = new QHBoxLayout;
    layout->addLayout(columns, 1);
    columns->addWidget(buildParameters(), 3);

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
    connect(choixDim_, &QButtonGroup::idClicked, this, [this] { dimensionChanged(); });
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
        connect(choixSpectre_[d], &QComboBox::currentTextChanged, this,
                [this] { followChosenSpectrum(); });
        spectraGrid->addWidget(choixSpectre_[d], 1, d);
    }
    right->addWidget(spectra);
    right->addWidget(buildWeightsAndRange());

    auto* settingsRow = new QHBoxLayout;
    settingsRow->setSpacing(3);
    right->addLayout(settingsRow);
    right->addStretch(1);
    auto addPair = [this](QHBoxLayout* row, const QString& caption, const QString& labelName,
                          QWidget* w, int stretch = 1) {
        row->addWidget(label(caption, labelName, this));
        row->addWidget(w, stretch);
    };
    toleranceBox_ = realBox(QStringLiteral("toleranceBox"), QStringLiteral("1E-8"), this);
    addPair(settingsRow, QStringLiteral("Tolerance"), QStringLiteral("LabelTolerance"),
            toleranceBox_, 3);
    // Below 0, "Auto": a limit that grows with the free parameters.
    iterMaxBox_ = new QSpinBox(this);
    iterMaxBox_->setObjectName(QStringLiteral("IterMaxBox"));
    iterMaxBox_->setRange(kAutomaticIterations, INT_MAX);
    iterMaxBox_->setSpecialValueText(QStringLiteral("Auto"));
    iterMaxBox_->setValue(kAutomaticIterations);
    iterMaxBox_->setToolTip(
        QStringLiteral("The iteration limit; Auto: %1 iterations per free parameter for the "
                       "simplex, %2 for BFGS, %3 for Marquardt")
            .arg(iterationsPerParameter(FitMethod::Simplex))
            .arg(iterationsPerParameter(FitMethod::Bfgs))
            .arg(iterationsPerParameter(FitMethod::Marquardt)));
    addPair(settingsRow, QStringLiteral("Nb. max iter"), QStringLiteral("LabelIterMax"),
            iterMaxBox_);

    auto* resultsRow = new QHBoxLayout;
    resultsRow->setSpacing(3);
    layout->addLayout(resultsRow);
    ecartBox_ = realBox(QStringLiteral("EcartBox"), QStringLiteral("EcartBox"), this);
    ecartBox_->setReadOnly(true);
    fitWidthTo(ecartBox_, QStringLiteral("-0000000000.0000000000"));
    addPair(resultsRow, QStringLiteral("Ecart"), QStringLiteral("LabelEcart"), ecartBox_, 2);
    outputSpectrum_ = new QLineEdit(QStringLiteral("OutputSpectrum"), this);
    outputSpectrum_->setObjectName(QStringLiteral("OutputSpectrum"));
    fitWidthTo(outputSpectrum_, outputSpectrum_->text());
    addPair(resultsRow, QStringLiteral("Diff spect."), QStringLiteral("LabelOutput"),
            outputSpectrum_);
    myFunctionSpectrum_ = new QLineEdit(QStringLiteral("MyFunction"), this);
    myFunctionSpectrum_->setObjectName(QStringLiteral("MyFunctionSpectrum"));
    fitWidthTo(myFunctionSpectrum_, QStringLiteral("OutputSpectrum"));
    addPair(resultsRow, QStringLiteral("My function"), QStringLiteral("LabelMyFunction"),
            myFunctionSpectrum_);

    auto* statusRow = new QHBoxLayout;
    fittingStatus_ = label(QStringLiteral("Idle"), QStringLiteral("FittingStatus"), this);
    fittingStatus_->setStyleSheet(QStringLiteral("QLabel { color: red; font-weight: bold; }"));
    statusRow->addWidget(fittingStatus_);
    fitProgress_ = label(QString(), QStringLiteral("FitProgress"), this);
    statusRow->addWidget(fitProgress_, 1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    cancelButton_->setEnabled(false);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelClicked(); });
    statusRow->addWidget(cancelButton_);
    auto* copy = new QPushButton(QStringLiteral("Copy report"), this);
    copy->setObjectName(QStringLiteral("CopyReportButton"));
    connect(copy, &QPushButton::clicked, this, [this] { copyReportClicked(); });
    statusRow->addWidget(copy);
    layout->addLayout(statusRow);

    fitReport_ = new QPlainTextEdit(this);
    fitReport_->setObjectName(QStringLiteral("FitReport"));
    fitReport_->setReadOnly(true);
    fitReport_->setLineWrapMode(QPlainTextEdit::NoWrap);
    fitReport_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(fitReport_, 1);

    connect(myFunction_, &QLineEdit::textChanged, this, [this] { modelTextChanged(); });
    modelTextChanged();
    refreshSpectrumLists();
}

TFittingForm::~TFittingForm() {
    // A fit still running stops at its next model evaluation; its last messages to this
    // window are dropped with it.
    if (worker_.joinable()) {
        // The thread's function captures this window, so it has to end before any member goes. The
        // join blocks until runFitJob returns. When no fit was started, or fitFinished has already
        // joined the last one, the thread is not joinable and there is nothing to wait for.
        worker_.request_stop();
        worker_.join();
    }
}

void TFittingForm::buildMenu() {
    menu_ = new QMenuBar(this);
    menu_->setObjectName(QStringLiteral("MainMenu1"));
    QAction* difference = menu_->addAction(QStringLiteral("&Difference"));
    difference->setObjectName(QStringLiteral("CalculateDifference1"));
    connect(difference, &QAction::triggered, this, [this] { differenceClicked(); });
    commands_[0] = difference;
    QMenu* fitting = menu_->addMenu(QStringLiteral("&Fitting"));
    fitting->setObjectName(QStringLiteral("Fitting1"));
    const struct {
        const char* name;
        FitMethod method;
    } methods[] = {{"Simplex1", FitMethod::Simplex},
                   {"BFGS1", FitMethod::Bfgs},
                   {"Marquardt1", FitMethod::Marquardt}};
    for (int k = 0; k < 3; ++k) {
        QAction* a = fitting->addAction(methodCaption(methods[k].method));
        a->setObjectName(QString::fromLatin1(methods[k].name));
        connect(a, &QAction::triggered, this, [this, m = methods[k].method] { fitClicked(m); });
        commands_[k + 1] = a;
    }
    // A caption without items: a label, not a menu that opens nothing.
    QAction* tests = menu_->addAction(QStringLiteral("Tests"));
    tests->setObjectName(QStringLiteral("Tests1"));
    tests->setEnabled(false);
}

QWidget* TFittingForm::buildParameters() {
    // Each parameter: its value, its standard error after a fit, whether the fits hold it
    // fixed, and its bounds (empty for none). A..E always, then every further name of the
    // model; the table scrolls when they are many.
    auto* group = new QGroupBox(QStringLiteral("Parameters"), this);
    group->setObjectName(QStringLiteral("Parameters"));
    auto* box = new QVBoxLayout(group);
    box->setContentsMargins(2, 2, 2, 2);
    auto* scroll = new QScrollArea(group);
    scroll->setObjectName(QStringLiteral("ParameterScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // It scrolls down through many parameters, never sideways: it is as wide as its rows.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    parameterScroll_ = scroll;
    parameterTable_ = new QWidget(scroll);
    parameterTable_->setObjectName(QStringLiteral("ParameterTable"));
    parameterGrid_ = new QGridLayout(parameterTable_);
    parameterGrid_->setContentsMargins(2, 0, 2, 0);
    parameterGrid_->setSpacing(1);
    const char* headers[][2] = {
        {"Error", "ErrorLabel"}, {"Fixed", "FixedLabel"}, {"Min", "MinLabel"}, {"Max", "MaxLabel"}};
    // Row 0 holds the headings. The columns are name, value, error, fixed, min and max, so the
    // four headings start at column 2; setParameterRows places its cells in that same order.
    for (int c = 0; c < 4; ++c)
        parameterGrid_->addWidget(label(QString::fromLatin1(headers[c][0]),
                                        QString::fromLatin1(headers[c][1]), parameterTable_),
                                  0, c + 2);
    parameterGrid_->setColumnStretch(1, 3);
    parameterGrid_->setColumnStretch(4, 2);
    parameterGrid_->setColumnStretch(5, 2);
    // An empty row far below the parameters takes the spare height, which keeps the rows packed at
    // the top of the table instead of spread over it.
    parameterGrid_->setRowStretch(1000, 1);
    // The table already has its layout here; a layout added after setWidget would leave the table
    // invisible inside the scroll area.
    scroll->setWidget(parameterTable_);
    box->addWidget(scroll);
    return group;
}

QWidget* TFittingForm::buildWeightsAndRange() {
    auto* group = new QGroupBox(QStringLiteral("Weights and range"), this);
    group->setObjectName(QStringLiteral("WeightsAndRange"));
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(1);
    grid->addWidget(label(QStringLiteral("Weights"), QStringLiteral("LabelWeights"), group), 0, 0);
    weights_ = new QComboBox(group);
    weights_->setObjectName(QStringLiteral("WeightCombo"));
    for (const char* item : kWeightItems) weights_->addItem(QString::fromUtf8(item));
    weights_->setItemData(static_cast<int>(FitWeighting::Variance),
                          QStringLiteral("The square root of the chosen spectrum's variance; the "
                                         "errors are then absolute"),
                          Qt::ToolTipRole);
    grid->addWidget(weights_, 0, 1);
    grid->addWidget(label(QStringLiteral("Sigma"), QStringLiteral("LabelSigma"), group), 1, 0);
    sigmaSpectrum_ = new QComboBox(group);
    sigmaSpectrum_->setObjectName(QStringLiteral("SigmaSpectrum"));
    sigmaSpectrum_->setEditable(true);
    sigmaSpectrum_->setInsertPolicy(QComboBox::NoInsert);
    sigmaSpectrum_->setToolTip(
        QStringLiteral("A spectrum of the same list and sizes whose z is the sigma of each point"));
    grid->addWidget(sigmaSpectrum_, 1, 1);
    absoluteSigma_ = new QCheckBox(QStringLiteral("Absolute sigma"), group);
    absoluteSigma_->setObjectName(QStringLiteral("AbsoluteSigma"));
    absoluteSigma_->setToolTip(
        QStringLiteral("Standard errors from the sigma as given, not scaled by the reduced chi2"));
    grid->addWidget(absoluteSigma_, 2, 0, 1, 2);
    // The spectrum's own sigma is known, not estimated: its errors are absolute.
    connect(weights_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index == static_cast<int>(FitWeighting::Variance)) absoluteSigma_->setChecked(true);
    });
    betweenCursors_ = new QCheckBox(QStringLiteral("Between cursors"), group);
    betweenCursors_->setObjectName(QStringLiteral("BetweenCursors"));
    betweenCursors_->setToolTip(QStringLiteral(
        "Fit only the points between the two cursors of the 1D window, or for maps inside "
        "the box between the map window's cursors"));
    grid->addWidget(betweenCursors_, 3, 0, 1, 2);
    outsideMask_ = new QCheckBox(QStringLiteral("Outside the mask"), group);
    outsideMask_->setObjectName(QStringLiteral("OutsideMask"));
    outsideMask_->setToolTip(
        QStringLiteral("Maps: fit only the points that the mask last set in the map window keeps"));
    grid->addWidget(outsideMask_, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return group;
}

// ---- parameter rows

std::vector<std::string> TFittingForm::parameterNames() const {
    std::vector<std::string> names;
    for (const ParameterRow& r : rows_) names.push_back(r.name);
    return names;
}

// A linear search giving a pointer into rows_, valid until setParameterRows replaces the vector.
// Null means the model shows no such name. While setParameterRows runs, rows already taken over
// have an empty name and are no longer found.
TFittingForm::ParameterRow* TFittingForm::row(const std::string& name) {
    for (ParameterRow& r : rows_)
        if (r.name == name) return &r;
    return nullptr;
}

// Creates a row's six widgets as children of the table but leaves placing them to
// setParameterRows. A new name starts at 1, free and without bounds, unless contents were set
// aside when its row last went. The standard error is not restored, since it belonged to an
// earlier fit.
TFittingForm::ParameterRow TFittingForm::makeRow(const std::string& name) {
    const QString n = qs(name);
    ParameterRow r;
    r.name = name;
    r.label = label(n, n + QStringLiteral("Label"), parameterTable_);
    r.value = realBox(n + QStringLiteral("box"), QStringLiteral("1"), parameterTable_);
    r.error = label(QString(), n + QStringLiteral("error"), parameterTable_);
    r.error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room is kept for a long error text while the label is still empty, so the table's width,
    // measured in setParameterRows, need not change when a fit fills it in.
    r.error->setMinimumWidth(
        r.error->fontMetrics().horizontalAdvance(QStringLiteral("± -8.888e-888 at max")));
    r.fixed = new QCheckBox(parameterTable_);
    r.fixed->setObjectName(n + QStringLiteral("fixed"));
    r.lower = realBox(n + QStringLiteral("min"), QString(), parameterTable_);
    r.upper = realBox(n + QStringLiteral("max"), QString(), parameterTable_);
    if (auto it = setAside_.find(name); it != setAside_.end()) {
        r.value->setText(it->second.value);
        r.lower->setText(it->second.lower);
        r.upper->setText(it->second.upper);
        r.fixed->setChecked(it->second.fixed);
        // The contents now live in the row's widgets; they are set aside again, with later edits
        // included, if the name leaves the model once more.
        setAside_.erase(it);
    }
    return r;
}

// Makes the rows match names, in that order, while keeping the widgets of names that stay, so what
// the user typed survives an edit of the model. Going from A to E plus F to A to E plus G, the
// first five rows are carried over, G is made new, and F's texts go to setAside_ before its
// widgets are deleted. Typing F again brings them back.
void TFittingForm::setParameterRows(const std::vector<std::string>& names) {
    std::vector<ParameterRow> rows;
    for (const std::string& name : names) {
        if (ParameterRow* old = row(name)) {
            rows.push_back(*old);
            // The copy just pushed shares the row's widget pointers and keeps the name. Emptying
            // the name here marks the old entry as taken over, so the next loop does not delete
            // widgets still in use.
            old->name.clear();
        } else {
            rows.push_back(makeRow(name));
        }
    }
    // Rows of names the model no longer reads go, their contents kept for their return.
    for (ParameterRow& old : rows_) {
        if (old.name.empty()) continue;
        setAside_[old.name] = {old.value->text(), old.lower->text(), old.upper->text(),
                               old.fixed->isChecked()};
        for (QWidget* w : std::initializer_list<QWidget*>{old.label, old.value, old.error,
                                                          old.fixed, old.lower, old.upper})
            delete w;
    }
    // Rows may have moved up or down, so every widget leaves the grid before being placed again;
    // otherwise a kept widget would sit in two cells. For a newly made widget, which is not in the
    // grid yet, this does nothing.
    for (const ParameterRow& r : rows)
        for (QWidget* w :
             std::initializer_list<QWidget*>{r.label, r.value, r.error, r.fixed, r.lower, r.upper})
            parameterGrid_->removeWidget(w);
    rows_ = std::move(rows);
    for (std::size_t k = 0; k < rows_.size(); ++k) {
        // Grid row 0 holds the headings, so rows_[0] goes to row 1.
        const int line = static_cast<int>(k) + 1;
        const ParameterRow& r = rows_[k];
        QWidget* cells[] = {r.label, r.value, r.error, r.fixed, r.lower, r.upper};
        for (int c = 0; c < 6; ++c) parameterGrid_->addWidget(cells[c], line, c);
    }
    // The vertical scroll bar's width is counted even when the bar is hidden: horizontal scrolling
    // is off, and without this room the bar would cover the last column when it appears.
    parameterScroll_->setMinimumWidth(parameterTable_->sizeHint().width() +
                                      parameterScroll_->verticalScrollBar()->sizeHint().width());
}

void TFittingForm::modelTextChanged() {
    // A to E come first whether the model uses them or not; further names follow in the order
    // windowParameterNames gives them, each once. If it returns B and K, the rows are A, B, C, D,
    // E, K.
    std::vector<std::string> names(std::begin(kFirstParameters), std::end(kFirstParameters));
    try {
        for (const std::string& n : windowParameterNames(myFunction_->text().toStdString()))
            if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    } catch (const FitError&) {
        // While the text is being typed it may not be an expression yet: the rows stay.
        return;
    }
    setParameterRows(names);
}

// ---- events and lists

int TFittingForm::selectedDimension() const {
    return choixDim_->checkedId() + 1;
}

// Watches for the moments when the lists of spectra may be out of date and refreshes them, then
// hands the event to QWidget, so the usual handling still takes place.
bool TFittingForm::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::ParentChange:
        // As an MDI child the window is activated through its frame.
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
            frame && !activationConnected_) {
            connect(frame, &QMdiSubWindow::aboutToActivate, this, [this] { windowActivated(); });
            // ParentChange can arrive more than once, and a lambda cannot be connected as a unique
            // connection, so this flag prevents a second refresh for each activation.
            activationConnected_ = true;
        }
        break;
    case QEvent::WindowActivate:
    case QEvent::Show: // restored from minimised while its frame was already the active one
        windowActivated();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void TFittingForm::windowActivated() {
    refreshSpectrumLists();
}

void TFittingForm::dimensionChanged() {
    refreshSpectrumLists();
}

void TFittingForm::refreshSpectrumLists() {
    const int selected = selectedDimension();
    auto fill = [](QComboBox* box, const spectlist* list) {
        // The name typed or chosen stays, whether or not the list holds it now; refilling is
        // no new choice.
        const QSignalBlocker quiet(box);
        const QString current = box->currentText();
        box->clear();
        for (int slot = 1; slot <= spectlist::kSlots; ++slot)
            if (const spectre* s = list->at(slot)) box->addItem(qs(s->nom));
        box->setEditText(current);
    };
    for (int d = 0; d < 3; ++d) {
        fill(choixSpectre_[d], ws_.listOfDimension(d + 1));
        choixSpectre_[d]->setEnabled(d + 1 == selected);
    }
    fill(sigmaSpectrum_, ws_.listOfDimension(selected));
    followChosenSpectrum();
}

void TFittingForm::followChosenSpectrum() {
    // Called while the boxes are built, before the weights box exists.
    if (!weights_) return;
    const int d = selectedDimension();
    const std::string name = choixSpectre_[d - 1]->currentText().toStdString();
    const spectre* s = ws_.listOfDimension(d)->find(name);
    std::string key = std::to_string(d) + (s && s->hasVariance() ? "+" : "-") + name;
    if (key == followed_) return;
    followed_ = std::move(key);
    const int variance = static_cast<int>(FitWeighting::Variance);
    if (s && s->hasVariance())
        weights_->setCurrentIndex(variance);
    else if (weights_->currentIndex() == variance)
        weights_->setCurrentIndex(static_cast<int>(FitWeighting::None));
}

// ---- settings

void TFittingForm::readRange(FitSettings& s) const {
    const ViewSelections& v = ws_.selections;
    if (betweenCursors_->isChecked()) {
        if (s.dimension == 1) {
            if (!v.curveRed || !v.curveBlue)
                throw FitError("\"Between cursors\": place both cursors in the 1D window first");
            s.xRange = FitInterval{*v.curveRed, *v.curveBlue};
        } else {
            if (!v.mapBox)
                throw FitError("\"Between cursors\": place the map window's cursors first");
            s.xRange = FitInterval{v.mapBox->x1, v.mapBox->x2};
            s.yRange = FitInterval{v.mapBox->y1, v.mapBox->y2};
        }
    }
    if (outsideMask_->isChecked()) {
        if (s.dimension != 2) throw FitError("\"Outside the mask\" applies to 2D spectra");
        if (v.mapMask.empty())
            throw FitError("\"Outside the mask\": no mask was set in the map window");
        s.maskName = v.mapMask;
    }
}

FitSettings TFittingForm::readSettings(bool forFit) {
    FitSettings s;
    s.expression = myFunction_->text().toStdString();
    for (const ParameterRow& r : rows_) {
        FitParameter p;
        p.name = r.name;
        p.value = numberIn(r.value);
        if (forFit) {
            p.fixed = r.fixed->isChecked();
            p.lower = boundIn(r.lower, -kInf);
            p.upper = boundIn(r.upper, kInf);
        }
        s.parameters.push_back(p);
    }
    s.dimension = selectedDimension();
    s.spectrumName = choixSpectre_[s.dimension - 1]->currentText().toStdString();
    s.modelName = myFunctionSpectrum_->text().toStdString();
    s.differenceName = outputSpectrum_->text().toStdString();
    s.weighting = static_cast<FitWeighting>(weights_->currentIndex());
    s.sigmaName = sigmaSpectrum_->currentText().toStdString();
    s.options.absoluteSigma = absoluteSigma_->isChecked();
    s.options.decimalSeparator = ws_.decimalSeparator;
    if (forFit) {
        s.options.tolerance = numberIn(toleranceBox_);
        if (iterMaxBox_->value() != kAutomaticIterations)
            s.options.maxIterations = iterMaxBox_->value();
    }
    readRange(s);
    return s;
}

// ---- commands

void TFittingForm::differenceClicked() {
    if (fitRunning()) return;
    fitReport_->clear();
    try {
        const FitSettings s = readSettings(false);
        ecartBox_->setValue(fitDeviation(ws_, s));
        std::vector<double> values;
        for (const FitParameter& p : s.parameters) values.push_back(p.value);
        buildSpectra(s, values);
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void TFittingForm::fitClicked(FitMethod method) {
    if (fitRunning()) return;
    fitReport_->clear();
    fitProgress_->clear();
    FitJob job;
    try {
        FitSettings s = readSettings(true);
        job = fitJobFor(ws_, s, method);
        running_ = std::move(s);
    } catch (const std::exception& e) {
        reportError(e);
        return;
    }
    setRunning(true);
    // The job owns copies of the points: the lists may change while it runs. Its messages
    // reach this window through its event queue.
    worker_ = std::jthread([this, job = std::move(job)](std::stop_token stop) {
        FitMonitor monitor;
        monitor.stop = stop;
        auto shown = std::chrono::steady_clock::now();
        monitor.progress = [this, &shown](const FitProgress& p) {
            const auto now = std::chrono::steady_clock::now();
            if (now - shown < std::chrono::milliseconds(100)) return;
            shown = now;
            QMetaObject::invokeMethod(
                this, [this, p] { showProgress(p); }, Qt::QueuedConnection);
        };
        std::optional<FitResult> result;
        std::string error;
        try {
            result = runFitJob(job, monitor);
        } catch (const std::exception& e) {
            error = e.what();
        }
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result), error] { fitFinished(result, error); },
            Qt::QueuedConnection);
    });
}

void TFittingForm::cancelClicked() {
    if (!fitRunning()) return;
    // This merely asks. The window keeps its running state until fitFinished arrives, and a fit
    // that completes before noticing the request is shown as a normal result.
    worker_.request_stop();
    setStatus(QStringLiteral("Cancelling"));
}

void TFittingForm::showProgress(const FitProgress& p) {
    if (!fitRunning()) return;
    fitProgress_->setText(QStringLiteral("iteration %1, chi2 = %2")
                              .arg(p.iteration)
                              .arg(qs(formatGeneral(p.chi2, ws_.decimalSeparator))));
}

void TFittingForm::fitFinished(const std::optional<FitResult>& result, const std::string& error) {
    worker_.join();
    const FitSettings s = std::move(*running_);
    setRunning(false);
    fitProgress_->clear();
    if (!result) {
        reportError(KestrelError(error));
        return;
    }
    const FitResult& r = *result;
    if (r.status == FitStatus::Cancelled) {
        fitReport_->setPlainText(qs(statusText(r)));
        return;
    }
    showResult(r);
    try {
        buildSpectra(s, r.values());
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void TFittingForm::showResult(const FitResult& r) {
    for (const FitParameterResult& p : r.parameters) {
        ParameterRow* line = row(p.name);
        if (!line) continue;
        showValue(line->value, p.value);
        QString error;
        if (p.noEffect)
            error = QStringLiteral("no effect");
        else if (p.free)
            error = QStringLiteral("± ") + shortNumber(p.error, ws_.decimalSeparator);
        if (p.atLower) error += QStringLiteral(" at min");
        if (p.atUpper) error += QStringLiteral(" at max");
        line->error->setText(error);
    }
    ecartBox_->setValue(r.chi2);
    fitReport_->setPlainText(qs(fitReport(r, ws_.decimalSeparator)));
}

void TFittingForm::copyReportClicked() {
    QGuiApplication::clipboard()->setText(fitReport_->toPlainText());
}

void TFittingForm::modelChosen(int index) {
    if (index < 1 || index > static_cast<int>(modelLibrary().size())) return;
    const LibraryModel& m = modelLibrary()[index - 1];
    myFunction_->setText(qs(m.expression));
    for (ParameterRow& r : rows_) r.error->clear();
    if (selectedDimension() != 1) {
        fitReport_->setPlainText(qs(m.name + ": start values are estimated from 1D spectra only"));
        return;
    }
    try {
        FitSettings s = readSettings(false);
        const spectre* data = ws_.liste1D.find(s.spectrumName);
        if (!data) throw FitError("there is no spectrum \"" + s.spectrumName + "\" in liste1D");
        FitRange range;
        range.x = s.xRange;
        const FitPoints points = selectFitPoints(*data, 1, range);
        for (const FitParameter& p : estimateStart(m, points)) {
            ParameterRow* line = row(p.name);
            if (!line) continue;
            showValue(line->value, p.value);
            line->fixed->setChecked(false);
            line->lower->setText(std::isfinite(p.lower)
                                     ? qs(formatGeneral(p.lower, ws_.decimalSeparator))
                                     : QString());
            line->upper->setText(std::isfinite(p.upper)
                                     ? qs(formatGeneral(p.upper, ws_.decimalSeparator))
                                     : QString());
        }
        fitReport_->setPlainText(qs(m.name + ": start values estimated from " +
                                    std::to_string(points.size()) + " points of " + data->nom));
    } catch (const std::exception& e) {
        reportError(e);
    }
}

// ---- helpers

void TFittingForm::buildSpectra(const FitSettings& s, const std::vector<double>& values) {
    const FitSpectraReport report = buildFitSpectra(ws_, s, values);
    if (!report.built) return;
    const std::string list = "liste" + std::to_string(s.dimension) + "D";
    for (const auto& [slot, name] : {std::pair{report.modelSlot, s.modelName},
                                     std::pair{report.differenceSlot, s.differenceName}})
        if (slot == -1)
            notify(ws_.notifier, MessageKind::Warning,
                   list + " is full: the spectrum \"" + name + "\" was not created",
                   kApplicationTitle.toStdString());
}

// Switches the commands and Cancel to opposite states. Ending a run also drops the stored
// settings, so they must be moved out beforehand; starting one expects fitClicked to have filled
// running_ already.
void TFittingForm::setRunning(bool running) {
    if (!running) running_.reset();
    for (QAction* a : commands_) a->setEnabled(!running);
    cancelButton_->setEnabled(running);
    setStatus(running ? QStringLiteral("Fitting in progress") : QStringLiteral("Idle"));
}

void TFittingForm::setStatus(const QString& text) {
    fittingStatus_->setText(text);
}

void TFittingForm::reportError(const std::exception& e) {
    notify(ws_.notifier, MessageKind::Error, e.what(), kApplicationTitle.toStdString());
}

} // namespace kestrel
