#pragma once
// The fitting window "FittingForm": a model expression in X, Y, Z and the parameters A..E,
// compared with a spectrum of one of the three lists. "Difference" shows the deviation and
// writes the model and difference spectra; the "Fitting" menu minimises the deviation.
// The logic lives in FitSession; the window reads its boxes and shows the results.

#include "fitting/fitsession.h"

#include <QWidget>

#include <array>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QSpinBox;

namespace kestrel {

class TEditReal;

class TFittingForm : public QWidget {
    Q_OBJECT
public:
    explicit TFittingForm(QWidget* parent = nullptr);

    FitSession& session() { return session_; }
    Parser& ParserFitFunction() { return session_.parser(); }

    // Where $0803 goes after new spectra were written: the main window holding this child,
    // unless told otherwise.
    void setMessageTarget(QObject* target) { messageTarget_ = target; }

    // The menu commands.
    void CalculateDifference1Click();
    void Simplex1Click();
    void BFGS1Click();
    void Marquardt1Click();
    void ChoixDimClick();
    void FormActivate();

    // The selected "Spectra dimension": 1, 2 or 3.
    int selectedDimension() const;

protected:
    bool event(QEvent* e) override;

private:
    // The boxes' contents; throws KestrelError naming the box whose text is not a number.
    FitSettings ReadFitSettings(bool forFit);
    void BuildFitSpectra();
    void RefreshSpectrumLists();
    void runFit(FitMethod method);
    void showParameters(const FitVector& p);
    void setStatus(const QString& text);
    void reportError(const std::exception& e);
    void dataChanged();

    QMenuBar* menu_;
    QLineEdit* myFunction_;
    std::array<TEditReal*, kFitParameterCount> valueBoxes_{};
    std::array<QCheckBox*, kFitParameterCount> fixedBoxes_{};
    std::array<TEditReal*, kFitParameterCount> lowerBoxes_{};
    std::array<TEditReal*, kFitParameterCount> upperBoxes_{};
    QButtonGroup* choixDim_;
    std::array<QComboBox*, 3> choixSpectre_{};
    TEditReal* toleranceBox_;
    QSpinBox* iterMaxBox_;
    TEditReal* ecartBox_;
    QLineEdit* outputSpectrum_;
    QLineEdit* myFunctionSpectrum_;
    QLabel* fittingStatus_;
    QLabel* fitReport_;
    QObject* messageTarget_ = nullptr;
    bool activationConnected_ = false;
    FitSession session_;
};

} // namespace kestrel
