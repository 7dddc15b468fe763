#pragma once
// The fitting window "FittingForm": a model expression in X, Y, Z and named parameters,
// compared with a spectrum of one of the three lists. "Difference" shows the deviation and
// writes the model and difference spectra; the "Fitting" menu minimises it in a thread of
// its own, with its progress shown and a Cancel button, then shows the parameters with their
// standard errors and the fit report. The logic lives in the fitting core (fitsession.h);
// the window reads its boxes and shows the results.

#include "fitting/fitsession.h"

#include <QWidget>

#include <array>
#include <map>
#include <optional>
#include <thread>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace kestrel {

class Workspace;
class TEditReal;

class TFittingForm : public QWidget {
    Q_OBJECT
public:
    explicit TFittingForm(Workspace& ws, QWidget* parent = nullptr);
    ~TFittingForm() override;

    // The commands of the menu and buttons, public so that tests run them as the controls do.
    void differenceClicked();
    void fitClicked(FitMethod method);
    void cancelClicked();
    void modelChosen(int index);
    void copyReportClicked();
    void dimensionChanged();
    void windowActivated();

    // The selected "Spectra dimension": 1, 2 or 3.
    int selectedDimension() const;
    bool fitRunning() const { return running_.has_value(); }
    // The names of the parameter rows, in their order.
    std::vector<std::string> parameterNames() const;

protected:
    bool event(QEvent* e) override;

private:
    Workspace& ws_;
    // One parameter: its value box, the standard error beside it, the fixed flag and the
    // bounds (empty for none).
    struct ParameterRow {
        std::string name;
        QLabel* label = nullptr;
        TEditReal* value = nullptr;
        QLabel* error = nullptr;
        QCheckBox* fixed = nullptr;
        TEditReal* lower = nullptr;
        TEditReal* upper = nullptr;
    };
    // What a row held, kept while its name is out of the model.
    struct RowState {
        QString value, lower, upper;
        bool fixed = false;
    };

    void buildMenu();
    QWidget* buildParameters();
    QWidget* buildWeightsAndRange();
    void modelTextChanged();
    void setParameterRows(const std::vector<std::string>& names);
    ParameterRow makeRow(const std::string& name);
    ParameterRow* row(const std::string& name);
    void refreshSpectrumLists();
    // The weighting that follows a newly chosen spectrum: its own sigma when it has a variance.
    void followChosenSpectrum();
    // The boxes' contents; throws KestrelError naming the box whose text is not a number.
    FitSettings readSettings(bool forFit);
    void readRange(FitSettings& s) const;
    void fitFinished(const std::optional<FitResult>& result, const std::string& error);
    void showResult(const FitResult& r);
    void showProgress(const FitProgress& p);
    void buildSpectra(const FitSettings& s, const std::vector<double>& values);
    void setRunning(bool running);
    void setStatus(const QString& text);
    void reportError(const std::exception& e);

    QMenuBar* menu_ = nullptr;
    std::array<QAction*, 4> commands_{}; // Difference, Simplex, BFGS, Marquardt
    QLineEdit* myFunction_ = nullptr;
    QComboBox* modelLibrary_ = nullptr;
    QGridLayout* parameterGrid_ = nullptr;
    QScrollArea* parameterScroll_ = nullptr;
    QWidget* parameterTable_ = nullptr;
    std::vector<ParameterRow> rows_;
    std::map<std::string, RowState> setAside_;
    QButtonGroup* choixDim_ = nullptr;
    std::array<QComboBox*, 3> choixSpectre_{};
    QComboBox* weights_ = nullptr;
    // The spectrum the weighting last followed (dimension, name, whether it had a variance):
    // a choice made by hand stays until another spectrum is chosen.
    std::string followed_;
    QComboBox* sigmaSpectrum_ = nullptr;
    QCheckBox* absoluteSigma_ = nullptr;
    QCheckBox* betweenCursors_ = nullptr;
    QCheckBox* outsideMask_ = nullptr;
    TEditReal* toleranceBox_ = nullptr;
    QSpinBox* iterMaxBox_ = nullptr;
    TEditReal* ecartBox_ = nullptr;
    QLineEdit* outputSpectrum_ = nullptr;
    QLineEdit* myFunctionSpectrum_ = nullptr;
    QLabel* fittingStatus_ = nullptr;
    QLabel* fitProgress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPlainTextEdit* fitReport_ = nullptr;
    bool activationConnected_ = false;
    // The settings of the fit that runs, for the spectra written when it ends.
    std::optional<FitSettings> running_;
    std::jthread worker_;
};

} // namespace kestrel
