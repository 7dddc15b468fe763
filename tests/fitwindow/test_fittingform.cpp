#include "../common/published.h"
#include "common/notifier.h"
#include "common/numbers.h"
#include "fitting/modellibrary.h"
#include "fitwindow/fittingform.h"
#include "gui/application.h"
#include "store/demo.h"
#include "store/lists.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace kestrel;
using kestrel::test::publishedNames;

namespace {

double numberIn(const QLineEdit* box) {
    bool ok = false;
    const double v = box->text().toDouble(&ok);
    return ok ? v : std::nan("");
}

// A 1D Gaussian "G" of height 40 at 48 and width parameter 50 (exp(-(x-48)^2/50)) on 3.
void addPeakCurve(spectlist& curves) {
    spectre* s = curves.at(curves.create("G", 200, 1, 1));
    for (int i = 0; i < s->nx; ++i) {
        s->x[i] = i * 0.5;
        s->z[i] = 40 * std::exp(-std::pow(i * 0.5 - 48, 2) / 50) + 3;
    }
}

} // namespace

class FittingFormTest : public QObject {
    Q_OBJECT
    Workspace ws;
private Q_SLOTS:
    void init() {
        ws.liste1D.clear();
        ws.liste2D.clear();
        ws.liste3D.clear();
        fillDemonstrationSpectra(ws);
        ws.selections = {};
        frame = std::make_unique<QMainWindow>();
        auto* mdi = new QMdiArea(frame.get());
        frame->setCentralWidget(mdi);
        form = new TFittingForm(ws);
        mdi->addSubWindow(form)->show();
        frame->show();
        recorder = std::make_unique<RecordingNotifier>();
        scoped = std::make_unique<ScopedNotifier>(ws.notifier, *recorder);
        ws.publishChanges(); // what the set-up made
    }
    void cleanup() {
        scoped.reset();
        frame.reset();
    }

    void controlsStartAsTheFormHasThem() {
        QCOMPARE(form->windowTitle(), QStringLiteral("FittingForm"));
        const struct {
            const char* name;
            const char* text;
        } boxes[] = {
            {"MyFunction", "100*exp(-sqr(X-64)/10000)*exp(-sqr(Y-64)/10000)"},
            {"Abox", "1"},
            {"Bbox", "1"},
            {"Cbox", "1"},
            {"Dbox", "1"},
            {"Ebox", "1"},
            {"Amin", ""},
            {"Emax", ""},
            {"toleranceBox", "1E-8"},
            {"EcartBox", "EcartBox"},
            {"OutputSpectrum", "OutputSpectrum"},
            {"MyFunctionSpectrum", "MyFunction"},
        };
        for (const auto& b : boxes) {
            auto* edit = form->findChild<QLineEdit*>(QString::fromLatin1(b.name));
            QVERIFY2(edit, b.name);
            QCOMPARE(edit->text(), QString::fromLatin1(b.text));
        }
        QCOMPARE(form->parameterNames(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
        QCOMPARE(label("FittingStatus")->text(), QStringLiteral("Idle"));
        auto* iterMax = form->findChild<QSpinBox*>(QStringLiteral("IterMaxBox"));
        QCOMPARE(iterMax->value(), iterMax->minimum());
        QCOMPARE(iterMax->text(), QStringLiteral("Auto"));
        QVERIFY(radio("ChoixDim2D")->isChecked());
        QCOMPARE(form->selectedDimension(), 2);
        const char* spectra[][2] = {
            {"ChoixSpectre1D", "PH"}, {"ChoixSpectre2D", "ACUP"}, {"ChoixSpectre3D", "DATA3D"}};
        for (const auto& s : spectra)
            QCOMPARE(combo(s[0])->currentText(), QString::fromLatin1(s[1]));
        const char* actions[][2] = {{"CalculateDifference1", "&Difference"},
                                    {"Simplex1", "Simplex"},
                                    {"BFGS1", "BFGS"},
                                    {"Marquardt1", "Marquardt"}};
        for (const auto& a : actions) {
            QAction* act = action(a[0]);
            QVERIFY2(act, a[0]);
            QCOMPARE(act->text(), QString::fromLatin1(a[1]));
            QVERIFY(act->isEnabled());
        }
        // "Tests" has no items: a disabled label, not a menu that opens nothing.
        QAction* tests = action("Tests1");
        QVERIFY(tests && !tests->menu());
        QVERIFY(!tests->isEnabled());
        // The further controls: weights, range, model library, cancel and report.
        QCOMPARE(combo("WeightCombo")->currentText(), QStringLiteral("None"));
        QCOMPARE(combo("WeightCombo")->count(), 4);
        QCOMPARE(combo("WeightCombo")->itemText(3), QString::fromUtf8("σ of the spectrum"));
        QVERIFY(!check("AbsoluteSigma")->isChecked());
        QCOMPARE(check("BetweenCursors")->text(), QStringLiteral("Between cursors"));
        QVERIFY(!check("BetweenCursors")->isChecked());
        QVERIFY(!check("OutsideMask")->isChecked());
        QCOMPARE(combo("ModelLibrary")->count(), 1 + static_cast<int>(modelLibrary().size()));
        QVERIFY(!button("CancelButton")->isEnabled());
        QVERIFY(button("CopyReportButton"));
        QVERIFY(report()->isReadOnly());
    }

    void differenceOnTheDemonstrationMapIsZero() {
        action("CalculateDifference1")->trigger();
        QVERIFY(recorder->messages.empty());
        QVERIFY(std::fabs(numberIn(edit("EcartBox"))) < 1e-9);
        const spectre* model = ws.liste2D.find("MyFunction");
        const spectre* diff = ws.liste2D.find("OutputSpectrum");
        QVERIFY(model && diff);
        const spectre* data = ws.liste2D.find("ACUP");
        for (std::size_t n = 0; n < data->size(); n += 97) {
            QVERIFY(std::fabs(model->z[n] - data->z[n]) < 1e-12);
            QVERIFY(std::fabs(diff->z[n]) < 1e-12);
        }
        QCOMPARE(publishedNames(ws, 2), (std::vector<std::string>{"MyFunction", "OutputSpectrum"}));
    }

    void differenceIn3DShowsTheDeviationOnly() {
        radio("ChoixDim3D")->click();
        edit("MyFunction")->setText(QStringLiteral("0"));
        action("CalculateDifference1")->trigger();
        double expected = 0;
        for (double z : ws.liste3D.find("data3D")->z) expected += z * z;
        QVERIFY(std::fabs(numberIn(edit("EcartBox")) - expected) < 1e-6 * expected);
        for (int d = 1; d <= 3; ++d) QCOMPARE(ws.listOfDimension(d)->indexOf("MyFunction"), -1);
    }

    void onePointSpectrum() {
        spectre* s = ws.liste1D.at(ws.liste1D.create("P", 1, 1, 1));
        s->z[0] = 5;
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("P"));
        edit("MyFunction")->setText(QStringLiteral("A"));
        edit("Abox")->setText(QStringLiteral("2"));
        action("CalculateDifference1")->trigger();
        QCOMPARE(numberIn(edit("EcartBox")), 9.0);
        QCOMPARE(ws.liste1D.find("MyFunction")->z[0], 2.0);
        QCOMPARE(ws.liste1D.find("OutputSpectrum")->z[0], 3.0);
    }

    void fitWithTheFormsSettingsHasNothingToMove() {
        // The default model reads none of the parameters: the fit leaves them and shows Ecart.
        action("BFGS1")->trigger();
        waitForFit();
        QVERIFY(recorder->messages.empty());
        QVERIFY(report()->toPlainText().startsWith(QStringLiteral("BFGS: no free parameter\n")));
        QVERIFY(std::fabs(numberIn(edit("EcartBox"))) < 1e-9);
        QCOMPARE(numberIn(edit("Abox")), 1.0);
        QVERIFY(ws.liste2D.find("OutputSpectrum"));
        QCOMPARE(publishedNames(ws, 2), (std::vector<std::string>{"MyFunction", "OutputSpectrum"}));
    }

    void boxesFollowTheDecimalSeparator() {
        spectre* s = ws.liste1D.at(ws.liste1D.create("P", 1, 1, 1));
        s->z[0] = 5;
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("P"));
        edit("MyFunction")->setText(QStringLiteral("A"));
        ws.decimalSeparator = ',';
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        edit("Abox")->setText(QStringLiteral("2,5"));
        action("CalculateDifference1")->trigger();
        const QString ecart = edit("EcartBox")->text();
        action("Marquardt1")->trigger();
        waitForFit();
        QString fitted = edit("Abox")->text();
        ws.decimalSeparator = '.';
        QLocale::setDefault(QLocale::c());
        QVERIFY(recorder->messages.empty());
        QCOMPARE(ecart, QStringLiteral("6,2500000000"));
        QVERIFY2(fitted.contains(QLatin1Char(',')), qPrintable(fitted));
        QVERIFY(std::fabs(fitted.replace(QLatin1Char(','), QLatin1Char('.')).toDouble() - 5) <
                1e-6);
    }

    void everyMethodFitsAPeak_data() {
        QTest::addColumn<QString>("method");
        QTest::newRow("simplex") << QStringLiteral("Simplex1");
        QTest::newRow("bfgs") << QStringLiteral("BFGS1");
        QTest::newRow("marquardt") << QStringLiteral("Marquardt1");
    }
    void everyMethodFitsAPeak() {
        QFETCH(QString, method);
        addPeakCurve(ws.liste1D);
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("G"));
        edit("MyFunction")->setText(QStringLiteral("A*exp(-sqr(X-B)/C)+D"));
        const char* start[][2] = {{"Abox", "30"}, {"Bbox", "45"}, {"Cbox", "40"}, {"Dbox", "0"}};
        for (const auto& b : start) edit(b[0])->setText(QString::fromLatin1(b[1]));
        check("Efixed")->setChecked(true);
        edit("Emin")->setText(QStringLiteral("0")); // ignored: E is fixed
        action(method)->trigger();
        QCOMPARE(label("FittingStatus")->text(), QStringLiteral("Fitting in progress"));
        QVERIFY(!action("Simplex1")->isEnabled());
        waitForFit();
        QVERIFY2(recorder->messages.empty(),
                 recorder->messages.empty() ? "" : recorder->messages[0].text.c_str());
        const double truth[] = {40, 48, 50, 3};
        const char* names[] = {"A", "B", "C", "D"};
        for (int k = 0; k < 4; ++k) {
            const QString n = QString::fromLatin1(names[k]);
            QVERIFY2(std::fabs(numberIn(edit(n + "box")) - truth[k]) < 1e-3, names[k]);
            // The standard error beside the box (exact data: almost nothing).
            QVERIFY2(label(n + "error")->text().startsWith(QStringLiteral("± ")), names[k]);
        }
        QCOMPARE(numberIn(edit("Ebox")), 1.0);
        QCOMPARE(label("Eerror")->text(), QString());
        QVERIFY(numberIn(edit("EcartBox")) < 1e-6);
        QCOMPARE(label("FittingStatus")->text(), QStringLiteral("Idle"));
        QVERIFY(action("Simplex1")->isEnabled());
        const QString text = report()->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("converged after")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("degrees of freedom = 196")));
        QVERIFY(text.contains(QStringLiteral("correlation:")));
        const spectre* diff = ws.liste1D.find("OutputSpectrum");
        QVERIFY(diff);
        QCOMPARE(diff->nx, 200);
        for (double d : diff->z) QVERIFY(std::fabs(d) < 1e-3);
        const std::vector<std::string> published = publishedNames(ws, 1);
        QVERIFY(std::count(published.begin(), published.end(), "OutputSpectrum") == 1);
        // The value boxes are wide enough for their ten decimals.
        QLineEdit* a = edit("Abox");
        QVERIFY(a->width() >= a->fontMetrics().horizontalAdvance(QStringLiteral("-80.8006307375")));
    }

    void failuresAreReportedAndChangeNothing_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("rejected model") << "MyFunction"
                                        << "1+*2"
                                        << "the model cannot be read";
        QTest::newRow("missing spectrum") << "ChoixSpectre2D"
                                          << "nothing"
                                          << "there is no spectrum \"nothing\" in liste2D";
        QTest::newRow("not a number") << "Cbox"
                                      << "abc"
                                      << "Cbox: \"abc\" is not a number";
        QTest::newRow("start out of bounds") << "Amin"
                                             << "5"
                                             << "lies outside its bounds";
        QTest::newRow("bad tolerance") << "toleranceBox"
                                       << "-1"
                                       << "tolerance";
        QTest::newRow("cursors not placed") << "BetweenCursors"
                                            << ""
                                            << "place the map window's cursors first";
        QTest::newRow("no mask") << "OutsideMask"
                                 << ""
                                 << "no mask was set in the map window";
        QTest::newRow("no sigma spectrum") << "SigmaSpectrum"
                                           << "nothing"
                                           << "there is no sigma spectrum \"nothing\"";
    }
    void failuresAreReportedAndChangeNothing() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        edit("MyFunction")->setText(QStringLiteral("A*exp(-sqr(X-64)/10000)"));
        if (box == QStringLiteral("SigmaSpectrum")) combo("WeightCombo")->setCurrentIndex(2);
        if (auto* c = check(box.toLatin1().constData()))
            c->setChecked(true);
        else if (auto* cb = combo(box.toLatin1().constData()))
            cb->setEditText(text);
        else
            edit(box.toLatin1().constData())->setText(text);
        action("Simplex1")->trigger();
        waitForFit();
        QCOMPARE(recorder->messages.size(), std::size_t(1));
        QCOMPARE(recorder->messages[0].kind, MessageKind::Error);
        QVERIFY2(QString::fromStdString(recorder->messages[0].text).contains(message),
                 recorder->messages[0].text.c_str());
        QCOMPARE(label("FittingStatus")->text(), QStringLiteral("Idle"));
        QCOMPARE(edit("EcartBox")->text(), QStringLiteral("EcartBox"));
        QCOMPARE(ws.liste2D.indexOf("MyFunction"), -1);
        QVERIFY(publishedNames(ws, 2).empty());
        QVERIFY(action("Simplex1")->isEnabled());
    }

    void fullListIsReported() {
        for (int n = 0; ws.liste2D.create("filler" + std::to_string(n), 1, 1, 1) != -1; ++n) {
        }
        action("CalculateDifference1")->trigger();
        QCOMPARE(recorder->messages.size(), std::size_t(2));
        QCOMPARE(recorder->messages[0].kind, MessageKind::Warning);
        QCOMPARE(recorder->messages[0].text,
                 std::string("liste2D is full: the spectrum \"MyFunction\" was not created"));
        QVERIFY(recorder->messages[1].text.find("OutputSpectrum") != std::string::npos);
    }

    void spectrumListsFollowTheListsAndTheDimension() {
        form->windowActivated();
        QStringList names;
        for (int n = 0; n < combo("ChoixSpectre2D")->count(); ++n)
            names << combo("ChoixSpectre2D")->itemText(n);
        QCOMPARE(names, (QStringList{"ACUP", "ACDOWN", "PROJ"}));
        QCOMPARE(combo("ChoixSpectre1D")->count(), 6);
        QCOMPARE(combo("SigmaSpectrum")->count(), 3); // the maps, as the dimension is 2D
        const bool enabled2D[] = {false, true, false};
        const char* boxes[] = {"ChoixSpectre1D", "ChoixSpectre2D", "ChoixSpectre3D"};
        for (int d = 0; d < 3; ++d) QCOMPARE(combo(boxes[d])->isEnabled(), enabled2D[d]);

        combo("ChoixSpectre1D")->setEditText(QStringLiteral("typed"));
        ws.liste1D.create("NEW", 3, 1, 1);
        radio("ChoixDim1D")->click();
        QCOMPARE(form->selectedDimension(), 1);
        QVERIFY(combo("ChoixSpectre1D")->isEnabled());
        QVERIFY(!combo("ChoixSpectre2D")->isEnabled());
        QCOMPARE(combo("ChoixSpectre1D")->itemText(6), QStringLiteral("NEW"));
        QCOMPARE(combo("ChoixSpectre1D")->currentText(), QStringLiteral("typed"));
        QCOMPARE(combo("SigmaSpectrum")->count(), 7);

        // Activating its frame in the MDI area refreshes the lists.
        auto* mdi = qobject_cast<QMdiArea*>(frame->centralWidget());
        QMdiSubWindow* other = mdi->addSubWindow(new QWidget);
        other->show();
        mdi->setActiveSubWindow(other);
        ws.liste1D.create("LATER", 3, 1, 1);
        QCOMPARE(combo("ChoixSpectre1D")->findText(QStringLiteral("LATER")), -1);
        mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form->parentWidget()));
        QCOMPARE(combo("ChoixSpectre1D")->findText(QStringLiteral("LATER")), 7);
    }

    void everyNameOfTheModelGetsARowThatScrolls() {
        addPeakCurve(ws.liste1D);
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("G"));
        edit("MyFunction")
            ->setText(QStringLiteral("AMP*exp(-sqr(X-CEN)/W)+BG+SLOPE*X+CURV*sqr(X)"));
        QCOMPARE(form->parameterNames(),
                 (std::vector<std::string>{"A", "B", "C", "D", "E", "AMP", "CEN", "W", "BG",
                                           "SLOPE", "CURV"}));
        auto* scroll = form->findChild<QScrollArea*>(QStringLiteral("ParameterScroll"));
        QVERIFY(scroll && scroll->widget()->isAncestorOf(edit("CURVbox")));
        const char* start[][2] = {{"AMPbox", "30"}, {"CENbox", "45"},  {"Wbox", "40"},
                                  {"BGbox", "0"},   {"SLOPEbox", "0"}, {"CURVbox", "0"}};
        for (const auto& b : start) edit(b[0])->setText(QString::fromLatin1(b[1]));
        action("Marquardt1")->trigger();
        waitForFit();
        QVERIFY(recorder->messages.empty());
        QVERIFY(std::fabs(numberIn(edit("AMPbox")) - 40) < 1e-4);
        QVERIFY(std::fabs(numberIn(edit("CURVbox"))) < 1e-7);
        QVERIFY(report()->toPlainText().contains(QStringLiteral("degrees of freedom = 194")));

        // A name that leaves the model takes its row away, and back with its contents.
        edit("CURVmin")->setText(QStringLiteral("-1"));
        edit("MyFunction")->setText(QStringLiteral("AMP*exp(-sqr(X-CEN)/W)+BG+SLOPE*X"));
        QCOMPARE(form->parameterNames().size(), std::size_t(10));
        QVERIFY(!edit("CURVbox"));
        edit("MyFunction")->setText(QStringLiteral("AMP*exp(-sqr(X-CEN)/W)+BG+SLOPE*X+CURV"));
        QVERIFY(edit("CURVbox"));
        QCOMPARE(edit("CURVmin")->text(), QStringLiteral("-1"));
        // While the text is no expression the rows stay.
        edit("MyFunction")->setText(QStringLiteral("AMP*(("));
        QCOMPARE(form->parameterNames().size(), std::size_t(11));
    }

    void theModelLibraryFillsTheModelAndItsStart() {
        addPeakCurve(ws.liste1D);
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("G"));
        const int gaussian = combo("ModelLibrary")->findText(QStringLiteral("Gaussian"));
        QVERIFY(gaussian > 0);
        form->modelChosen(gaussian);
        QVERIFY(recorder->messages.empty());
        QCOMPARE(edit("MyFunction")->text().toStdString(), modelLibrary()[gaussian - 1].expression);
        // exp(-(x-48)^2/50) is a Gaussian of sigma 5.
        QVERIFY(std::fabs(numberIn(edit("AMPbox")) - 40) < 2);
        QVERIFY(std::fabs(numberIn(edit("CENbox")) - 48) < 0.5);
        QVERIFY(std::fabs(numberIn(edit("SIGMAbox")) - 5) < 0.5);
        QVERIFY(report()->toPlainText().contains(QStringLiteral("200 points of G")));
        action("Marquardt1")->trigger();
        waitForFit();
        QVERIFY(report()->toPlainText().contains(QStringLiteral("converged")));
        QVERIFY(std::fabs(numberIn(edit("SIGMAbox")) - 5) < 1e-6);
        QVERIFY(std::fabs(numberIn(edit("BGbox")) - 3) < 1e-6);

        // The pseudo-Voigt's mixing fraction gets its bounds.
        form->modelChosen(combo("ModelLibrary")->findText(QStringLiteral("pseudo-Voigt")));
        QCOMPARE(edit("ETAmin")->text(), QStringLiteral("0"));
        QCOMPARE(edit("ETAmax")->text(), QStringLiteral("1"));
    }

    void weightsFromASigmaSpectrumOrPoisson() {
        spectre* s = ws.liste1D.at(ws.liste1D.create("W", 3, 1, 1));
        spectre* sigma = ws.liste1D.at(ws.liste1D.create("S", 3, 1, 1));
        s->z = {1, 2, 4};
        sigma->z = {1, 1, 2};
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("W"));
        edit("MyFunction")->setText(QStringLiteral("A"));
        combo("WeightCombo")->setCurrentIndex(2);
        combo("SigmaSpectrum")->setEditText(QStringLiteral("S"));
        check("AbsoluteSigma")->setChecked(true);
        action("Marquardt1")->trigger();
        waitForFit();
        QVERIFY(recorder->messages.empty());
        // sum(z / sigma^2) / sum(1 / sigma^2) = 16 / 9, error 1 / sqrt(9 / 4).
        QVERIFY(std::fabs(numberIn(edit("Abox")) - 16.0 / 9) < 1e-7);
        QCOMPARE(label("Aerror")->text(), QStringLiteral("± 0.6667"));
        QVERIFY(report()->toPlainText().contains(QStringLiteral("from the sigma of the points")));

        // Poisson: sigma = sqrt(max(z, 1)), so the weights are 1, 1/2, 1/4.
        combo("WeightCombo")->setCurrentIndex(1);
        edit("Abox")->setText(QStringLiteral("1"));
        action("Marquardt1")->trigger();
        waitForFit();
        QVERIFY(std::fabs(numberIn(edit("Abox")) - (1 + 1 + 1.0) / (1 + 0.5 + 0.25)) < 1e-7);
    }

    // Choosing a spectrum with a variance selects its own sigma, with absolute errors; a
    // choice made by hand stays until another spectrum is chosen.
    void aSpectrumWithAVarianceIsWeightedByItsSigma() {
        spectre* s = ws.liste1D.at(ws.liste1D.create("V", 3, 1, 1));
        s->z = {1, 2, 4};
        s->variance.assign(std::vector<double>{1, 1, 4}.data(), 3);
        ws.liste1D.at(ws.liste1D.create("N", 3, 1, 1));
        radio("ChoixDim1D")->click();
        check("AbsoluteSigma")->setChecked(false);
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("V"));
        QCOMPARE(combo("WeightCombo")->currentIndex(), 3);
        QVERIFY(check("AbsoluteSigma")->isChecked());
        edit("MyFunction")->setText(QStringLiteral("A"));
        edit("Abox")->setText(QStringLiteral("1"));
        action("Marquardt1")->trigger();
        waitForFit();
        QVERIFY(recorder->messages.empty());
        // sum(z / v) / sum(1 / v) = 4 / 2.25, error 1 / sqrt(2.25).
        QVERIFY(std::fabs(numberIn(edit("Abox")) - 4 / 2.25) < 1e-7);
        QCOMPARE(label("Aerror")->text(), QStringLiteral("± 0.6667"));

        combo("WeightCombo")->setCurrentIndex(0);
        form->windowActivated();
        QCOMPARE(combo("WeightCombo")->currentIndex(), 0);
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("N"));
        QCOMPARE(combo("WeightCombo")->currentIndex(), 0);
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("V"));
        QCOMPARE(combo("WeightCombo")->currentIndex(), 3);
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("N"));
        QCOMPARE(combo("WeightCombo")->currentIndex(), 0); // N has no sigma of its own
    }

    void cancelStopsTheFitAndKeepsTheStartValues() {
        // A map large enough, and a tolerance no simplex reaches, for a fit that runs until
        // it is cancelled.
        spectre* s = ws.liste2D.at(ws.liste2D.create("BIG", 400, 400, 1));
        for (int i = 0; i < s->nx; ++i)
            for (int j = 0; j < s->ny; ++j) {
                const std::size_t n = s->index(i, j);
                s->x[n] = i;
                s->y[n] = j;
                s->z[n] = 50 * std::exp(-(std::pow(i - 200.0, 2) + std::pow(j - 190.0, 2)) / 900);
            }
        combo("ChoixSpectre2D")->setEditText(QStringLiteral("BIG"));
        edit("MyFunction")->setText(QStringLiteral("A*exp(-(sqr(X-B)+sqr(Y-C))/D)"));
        const char* start[][2] = {
            {"Abox", "40"}, {"Bbox", "195"}, {"Cbox", "185"}, {"Dbox", "800"}};
        for (const auto& b : start) edit(b[0])->setText(QString::fromLatin1(b[1]));
        edit("toleranceBox")->setText(QStringLiteral("1E-300"));
        form->findChild<QSpinBox*>(QStringLiteral("IterMaxBox"))->setValue(100000000);
        action("Simplex1")->trigger();
        QVERIFY(form->fitRunning());
        QVERIFY(button("CancelButton")->isEnabled());
        // The window goes on handling events: the progress shows.
        QTRY_VERIFY_WITH_TIMEOUT(
            label("FitProgress")->text().startsWith(QStringLiteral("iteration ")), 20000);
        QTest::mouseClick(button("CancelButton"), Qt::LeftButton);
        waitForFit();
        QVERIFY(recorder->messages.empty());
        for (const auto& b : start) QCOMPARE(edit(b[0])->text(), QString::fromLatin1(b[1]));
        QVERIFY(report()->toPlainText().startsWith(QStringLiteral("Simplex: cancelled after ")));
        QCOMPARE(label("FittingStatus")->text(), QStringLiteral("Idle"));
        QVERIFY(!button("CancelButton")->isEnabled());
        QCOMPARE(ws.liste2D.indexOf("MyFunction"), -1);
        // Only the map the test made: the cancelled fit wrote nothing.
        QCOMPARE(publishedNames(ws, 2), std::vector<std::string>{"BIG"});
    }

    void closingTheWindowDuringAFitStopsIt() {
        spectre* s = ws.liste1D.at(ws.liste1D.create("L", 100000, 1, 1));
        for (int i = 0; i < s->nx; ++i) s->x[i] = i;
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("L"));
        edit("MyFunction")->setText(QStringLiteral("A*exp(-X/B)"));
        edit("toleranceBox")->setText(QStringLiteral("1E-300"));
        form->findChild<QSpinBox*>(QStringLiteral("IterMaxBox"))->setValue(100000000);
        action("Simplex1")->trigger();
        QVERIFY(form->fitRunning());
        frame.reset(); // the window goes with it; the fit must not outlive it
        frame = std::make_unique<QMainWindow>();
    }

    void theReportIsCopied() {
        addPeakCurve(ws.liste1D);
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("G"));
        edit("MyFunction")->setText(QStringLiteral("A*exp(-sqr(X-B)/C)+D"));
        edit("Abox")->setText(QStringLiteral("35"));
        edit("Bbox")->setText(QStringLiteral("47"));
        edit("Cbox")->setText(QStringLiteral("45"));
        action("Marquardt1")->trigger();
        waitForFit();
        QTest::mouseClick(button("CopyReportButton"), Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied, report()->toPlainText());
        QVERIFY(copied.contains(QStringLiteral("chi2 = ")));
        QVERIFY(copied.contains(QStringLiteral("\nA = ")));
    }

private:
    // Handles events while it waits, which lets the fit report its end, and returns at once when
    // no fit is running. A timeout after 30 seconds fails the test but leaves just this helper, so
    // the calling test goes on to its next line.
    void waitForFit() { QTRY_VERIFY_WITH_TIMEOUT(!form->fitRunning(), 30000); }
    // The lookups search all descendants by object name and class and return null when nothing
    // fits. Some tests rely on that null, for a row that has gone or to find out the kind of a
    // control. The result should be fetched afresh after a change of model, since rows come and
    // go.
    QLineEdit* edit(const QString& name) { return form->findChild<QLineEdit*>(name); }
    QLineEdit* edit(const char* name) { return edit(QString::fromLatin1(name)); }
    QComboBox* combo(const char* name) {
        return form->findChild<QComboBox*>(QString::fromLatin1(name));
    }
    QCheckBox* check(const char* name) {
        return form->findChild<QCheckBox*>(QString::fromLatin1(name));
    }
    QPushButton* button(const char* name) {
        return form->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QRadioButton* radio(const char* name) {
        return form->findChild<QRadioButton*>(QString::fromLatin1(name));
    }
    QLabel* label(const QString& name) { return form->findChild<QLabel*>(name); }
    QLabel* label(const char* name) { return label(QString::fromLatin1(name)); }
    QPlainTextEdit* report() {
        return form->findChild<QPlainTextEdit*>(QStringLiteral("FitReport"));
    }
    QAction* action(const QString& name) { return form->findChild<QAction*>(name); }
    QAction* action(const char* name) { return action(QString::fromLatin1(name)); }

    std::unique_ptr<QMainWindow> frame;
    TFittingForm* form = nullptr;
    std::unique_ptr<RecordingNotifier> recorder;
    // Declared after the recorder it refers to, so it is destroyed before it if the test object
    // goes while both still exist.
    std::unique_ptr<ScopedNotifier> scoped;
};

int main(int argc, char** argv) {
    // The application must exist before the first widget is made, and being declared first it also
    // outlives the test object. qExec() returns the number of failed tests, which becomes the exit
    // code.
    KestrelApplication app(argc, argv);
    FittingFormTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_fittingform.moc"
