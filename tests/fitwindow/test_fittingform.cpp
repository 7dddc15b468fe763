#include "common/notifier.h"
#include "common/numbers.h"
#include "fitwindow/fittingform.h"
#include "gui/application.h"
#include "gui/events.h"
#include "store/demo.h"
#include "store/lists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace kestrel;

namespace {

// The main window's part in the tests: it counts the "data changed" messages.
class MessageCounter : public QMainWindow {
public:
    bool event(QEvent* e) override {
        if (WindowMessageEvent::messageOf(e) == DataChangedMessage) {
            ++dataChanged;
            return true;
        }
        return QMainWindow::event(e);
    }
    int dataChanged = 0;
};

double numberIn(const QLineEdit* box) {
    bool ok = false;
    const double v = box->text().toDouble(&ok);
    return ok ? v : std::nan("");
}

} // namespace

class FittingFormTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        liste1D.clear();
        liste2D.clear();
        liste3D.clear();
        fillDemonstrationSpectra();
        frame = std::make_unique<MessageCounter>();
        auto* mdi = new QMdiArea(frame.get());
        frame->setCentralWidget(mdi);
        form = new TFittingForm;
        mdi->addSubWindow(form)->show();
        frame->show();
        recorder = std::make_unique<RecordingNotifier>();
        scoped = std::make_unique<ScopedNotifier>(*recorder);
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
        QCOMPARE(label("FittingStatus")->text(), QStringLiteral("Idle"));
        QCOMPARE(form->findChild<QSpinBox*>(QStringLiteral("IterMaxBox"))->value(), 100);
        QVERIFY(radio("ChoixDim2D")->isChecked());
        QCOMPARE(form->selectedDimension(), 2);
        const char* spectra[][2] = {
            {"ChoixSpectre1D", "PH"}, {"ChoixSpectre2D", "ACUP"}, {"ChoixSpectre3D", "DATA3D"}};
        for (const auto& s : spectra)
            QCOMPARE(combo(s[0])->currentText(), QString::fromLatin1(s[1]));
        const char* actions[][2] = {{"CalculateDifference1", "Difference"},
                                    {"Simplex1", "Simplex"},
                                    {"BFGS1", "BFGS"},
                                    {"Marquardt1", "Marquardt"}};
        for (const auto& a : actions) {
            QAction* act = action(a[0]);
            QVERIFY2(act, a[0]);
            QCOMPARE(act->text(), QString::fromLatin1(a[1]));
            QVERIFY(act->isEnabled());
        }
        auto* tests = form->findChild<QMenu*>(QStringLiteral("Tests1"));
        QVERIFY(tests);
        QVERIFY(tests->actions().isEmpty());
    }

    void differenceOnTheDemonstrationMapIsZero() {
        action("CalculateDifference1")->trigger();
        QVERIFY(recorder->messages.empty());
        QVERIFY(std::fabs(numberIn(edit("EcartBox"))) < 1e-9);
        const spectre* model = liste2D.find("MyFunction");
        const spectre* diff = liste2D.find("OutputSpectrum");
        QVERIFY(model && diff);
        const spectre* data = liste2D.find("ACUP");
        for (std::size_t n = 0; n < data->size(); n += 97) {
            QVERIFY(std::fabs(model->z[n] - data->z[n]) < 1e-12);
            QVERIFY(std::fabs(diff->z[n]) < 1e-12);
        }
        QCOMPARE(frame->dataChanged, 1);
    }

    void differenceIn3DShowsTheDeviationOnly() {
        radio("ChoixDim3D")->click();
        edit("MyFunction")->setText(QStringLiteral("0"));
        action("CalculateDifference1")->trigger();
        double expected = 0;
        for (double z : liste3D.find("data3D")->z) expected += z * z;
        QVERIFY(std::fabs(numberIn(edit("EcartBox")) - expected) < 1e-6 * expected);
        for (int d = 1; d <= 3; ++d) QCOMPARE(listOfDimension(d)->indexOf("MyFunction"), -1);
    }

    void onePointSpectrum() {
        spectre* s = liste1D.at(liste1D.create("P", 1, 1, 1));
        s->z[0] = 5;
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("P"));
        edit("MyFunction")->setText(QStringLiteral("A"));
        edit("Abox")->setText(QStringLiteral("2"));
        action("CalculateDifference1")->trigger();
        QCOMPARE(numberIn(edit("EcartBox")), 9.0);
        QCOMPARE(liste1D.find("MyFunction")->z[0], 2.0);
        QCOMPARE(liste1D.find("OutputSpectrum")->z[0], 3.0);
    }

    void fitWithTheFormsSettingsHasNothingToMove() {
        // The default model reads none of A..E: the fit leaves them and shows Ecart.
        action("BFGS1")->trigger();
        QVERIFY(recorder->messages.empty());
        QCOMPARE(label("FitReport")->text(), QStringLiteral("BFGS: no free parameter"));
        QVERIFY(std::fabs(numberIn(edit("EcartBox"))) < 1e-9);
        QCOMPARE(numberIn(edit("Abox")), 1.0);
        QVERIFY(liste2D.find("OutputSpectrum"));
        QCOMPARE(frame->dataChanged, 1);
    }

    void boxesFollowTheDecimalSeparator() {
        spectre* s = liste1D.at(liste1D.create("P", 1, 1, 1));
        s->z[0] = 5;
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("P"));
        edit("MyFunction")->setText(QStringLiteral("A"));
        const char saved = decimalSeparator();
        setDecimalSeparator(',');
        edit("Abox")->setText(QStringLiteral("2,5"));
        action("CalculateDifference1")->trigger();
        const QString ecart = edit("EcartBox")->text();
        action("Marquardt1")->trigger();
        QString fitted = edit("Abox")->text();
        setDecimalSeparator(saved);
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
        spectre* s = liste1D.at(liste1D.create("G", 200, 1, 1));
        for (int i = 0; i < s->nx; ++i) {
            s->x[i] = i * 0.5;
            s->z[i] = 40 * std::exp(-std::pow(i * 0.5 - 48, 2) / 50) + 3;
        }
        radio("ChoixDim1D")->click();
        combo("ChoixSpectre1D")->setEditText(QStringLiteral("G"));
        edit("MyFunction")->setText(QStringLiteral("A*exp(-sqr(X-B)/C)+D"));
        const char* start[][2] = {{"Abox", "30"}, {"Bbox", "45"}, {"Cbox", "40"}, {"Dbox", "0"}};
        for (const auto& b : start) edit(b[0])->setText(QString::fromLatin1(b[1]));
        form->findChild<QCheckBox*>(QStringLiteral("Efixed"))->setChecked(true);
        edit("Emin")->setText(QStringLiteral("0")); // ignored: E is fixed
        form->findChild<QSpinBox*>(QStringLiteral("IterMaxBox"))->setValue(3000);
        action(method)->trigger();
        QVERIFY2(recorder->messages.empty(),
                 recorder->messages.empty() ? "" : recorder->messages[0].text.c_str());
        const double truth[] = {40, 48, 50, 3};
        const char* names[] = {"Abox", "Bbox", "Cbox", "Dbox"};
        for (int k = 0; k < 4; ++k)
            QVERIFY2(std::fabs(numberIn(edit(names[k])) - truth[k]) < 1e-3, names[k]);
        QCOMPARE(numberIn(edit("Ebox")), 1.0);
        QVERIFY(numberIn(edit("EcartBox")) < 1e-6);
        QCOMPARE(label("FittingStatus")->text(), QStringLiteral("Idle"));
        QVERIFY(label("FitReport")->text().contains(QStringLiteral("converged after")));
        const spectre* diff = liste1D.find("OutputSpectrum");
        QVERIFY(diff);
        QCOMPARE(diff->nx, 200);
        for (double d : diff->z) QVERIFY(std::fabs(d) < 1e-3);
        QCOMPARE(frame->dataChanged, 1);
    }

    void failuresAreReportedAndChangeNothing_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("rejected model") << "MyFunction"
                                        << "1+*2"
                                        << "";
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
    }
    void failuresAreReportedAndChangeNothing() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        edit("MyFunction")->setText(QStringLiteral("A*exp(-sqr(X-64)/10000)"));
        if (auto* c = combo(box.toLatin1().constData()))
            c->setEditText(text);
        else
            edit(box.toLatin1().constData())->setText(text);
        action("Simplex1")->trigger();
        QCOMPARE(recorder->messages.size(), std::size_t(1));
        QCOMPARE(recorder->messages[0].kind, MessageKind::Error);
        QVERIFY2(QString::fromStdString(recorder->messages[0].text).contains(message),
                 recorder->messages[0].text.c_str());
        QCOMPARE(label("FittingStatus")->text(), QStringLiteral("Idle"));
        QCOMPARE(edit("EcartBox")->text(), QStringLiteral("EcartBox"));
        QCOMPARE(liste2D.indexOf("MyFunction"), -1);
        QCOMPARE(frame->dataChanged, 0);
    }

    void fullListIsReported() {
        for (int n = 0; liste2D.create("filler" + std::to_string(n), 1, 1, 1) != -1; ++n) {
        }
        action("CalculateDifference1")->trigger();
        QCOMPARE(recorder->messages.size(), std::size_t(2));
        QCOMPARE(recorder->messages[0].kind, MessageKind::Warning);
        QCOMPARE(recorder->messages[0].text,
                 std::string("liste2D is full: the spectrum \"MyFunction\" was not created"));
        QVERIFY(recorder->messages[1].text.find("OutputSpectrum") != std::string::npos);
    }

    void spectrumListsFollowTheListsAndTheDimension() {
        form->FormActivate();
        QStringList names;
        for (int n = 0; n < combo("ChoixSpectre2D")->count(); ++n)
            names << combo("ChoixSpectre2D")->itemText(n);
        QCOMPARE(names, (QStringList{"ACUP", "ACDOWN", "PROJ"}));
        QCOMPARE(combo("ChoixSpectre1D")->count(), 6);
        const bool enabled2D[] = {false, true, false};
        const char* boxes[] = {"ChoixSpectre1D", "ChoixSpectre2D", "ChoixSpectre3D"};
        for (int d = 0; d < 3; ++d) QCOMPARE(combo(boxes[d])->isEnabled(), enabled2D[d]);

        combo("ChoixSpectre1D")->setEditText(QStringLiteral("typed"));
        liste1D.create("NEW", 3, 1, 1);
        radio("ChoixDim1D")->click();
        QCOMPARE(form->selectedDimension(), 1);
        QVERIFY(combo("ChoixSpectre1D")->isEnabled());
        QVERIFY(!combo("ChoixSpectre2D")->isEnabled());
        QCOMPARE(combo("ChoixSpectre1D")->itemText(6), QStringLiteral("NEW"));
        QCOMPARE(combo("ChoixSpectre1D")->currentText(), QStringLiteral("typed"));

        // Activating its frame in the MDI area refreshes the lists.
        auto* mdi = qobject_cast<QMdiArea*>(frame->centralWidget());
        QMdiSubWindow* other = mdi->addSubWindow(new QWidget);
        other->show();
        mdi->setActiveSubWindow(other);
        liste1D.create("LATER", 3, 1, 1);
        QCOMPARE(combo("ChoixSpectre1D")->findText(QStringLiteral("LATER")), -1);
        mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form->parentWidget()));
        QCOMPARE(combo("ChoixSpectre1D")->findText(QStringLiteral("LATER")), 7);
    }

private:
    QLineEdit* edit(const char* name) {
        return form->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    QComboBox* combo(const char* name) {
        return form->findChild<QComboBox*>(QString::fromLatin1(name));
    }
    QRadioButton* radio(const char* name) {
        return form->findChild<QRadioButton*>(QString::fromLatin1(name));
    }
    QLabel* label(const char* name) { return form->findChild<QLabel*>(QString::fromLatin1(name)); }
    QAction* action(const QString& name) { return form->findChild<QAction*>(name); }
    QAction* action(const char* name) { return action(QString::fromLatin1(name)); }

    std::unique_ptr<MessageCounter> frame;
    TFittingForm* form = nullptr;
    std::unique_ptr<RecordingNotifier> recorder;
    std::unique_ptr<ScopedNotifier> scoped;
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    FittingFormTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_fittingform.moc"
