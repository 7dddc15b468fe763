// The fitting window's range taken from the 1D graph window's cursors and from the map
// window's box and mask, with the real windows publishing them.

#include "common/notifier.h"
#include "fitwindow/fittingform.h"
#include "graph1d/graph1dform.h"
#include "gui/application.h"
#include "gui/refillingcombobox.h"
#include "map2d/graph2dform.h"
#include "map2d/mapcolourscale.h"
#include "map2d/mapfileactions.h"
#include "map2d/maptoolspanel.h"
#include "map2d/mapview.h"
#include "store/demo.h"
#include "store/lists.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace kestrel;

class FitRangeTest : public QObject {
    Q_OBJECT
    Workspace ws;
private Q_SLOTS:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir->path());
        ws.liste1D.clear();
        ws.liste2D.clear();
        ws.liste3D.clear();
        fillDemonstrationSpectra(ws);
        ws.selections = {};
        fitting = std::make_unique<TFittingForm>(ws);
        fitting->show();
        recorder = std::make_unique<RecordingNotifier>();
        scoped = std::make_unique<ScopedNotifier>(ws.notifier, *recorder);
    }
    void cleanup() {
        scoped.reset();
        fitting.reset();
    }

    void betweenTheCursorsOfThe1DWindow() {
        // A peak between x = 25 and 75; outside, values the model cannot follow.
        spectre* s = ws.liste1D.at(ws.liste1D.create("G", 200, 1, 1));
        for (int i = 0; i < s->nx; ++i) {
            const double x = i * 0.5;
            s->x[i] = x;
            s->z[i] = x < 25 || x > 75 ? 1000 : 40 * std::exp(-std::pow(x - 48, 2) / 50) + 3;
        }
        Tgraph1dform graph(ws);
        graph.resize(900, 600);
        graph.show();
        QVERIFY(QTest::qWaitForWindowExposed(&graph));
        graph.curveBox(1)->setEditText(QStringLiteral("G"));
        graph.chooseCurve(1);
        graph.stepCursor(false, 151); // blue on point 151: x = 75
        graph.stepCursor(true, 51);   // red on point 51: x = 25
        QCOMPARE(*ws.selections.curveRed, 25.0);
        QCOMPARE(*ws.selections.curveBlue, 75.0);

        fitting->findChild<QRadioButton*>(QStringLiteral("ChoixDim1D"))->click();
        fitting->findChild<QComboBox*>(QStringLiteral("ChoixSpectre1D"))
            ->setEditText(QStringLiteral("G"));
        edit("MyFunction")->setText(QStringLiteral("A*exp(-sqr(X-B)/C)+D"));
        edit("Abox")->setText(QStringLiteral("30"));
        edit("Bbox")->setText(QStringLiteral("45"));
        edit("Cbox")->setText(QStringLiteral("40"));
        check("BetweenCursors")->setChecked(true);
        fitting->fitClicked(FitMethod::Marquardt);
        QTRY_VERIFY_WITH_TIMEOUT(!fitting->fitRunning(), 30000);
        QVERIFY(recorder->messages.empty());
        QVERIFY(std::fabs(edit("Abox")->text().toDouble() - 40) < 1e-6);
        QVERIFY(std::fabs(edit("Dbox")->text().toDouble() - 3) < 1e-6);
        const QString report =
            fitting->findChild<QPlainTextEdit*>(QStringLiteral("FitReport"))->toPlainText();
        QVERIFY2(
            report.contains(QStringLiteral("points fitted: 101 (left out: 99 outside the range)")),
            qPrintable(report));
    }

    void insideTheBoxOrOutsideTheMaskOfTheMapWindow() {
        Tgraph2DForm map(ws);
        map.resize(600, 670);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        map.ImgViewMouseDown(Qt::LeftButton, pixelOf(map, 10.5, 20.5));
        map.ImgViewMouseDown(Qt::RightButton, pixelOf(map, 30.5, 40.5));
        QVERIFY(ws.selections.mapBox);
        QCOMPARE(ws.selections.mapBoxSpectrum, std::string("ACUP"));
        const spectre& acup = *ws.liste2D.find("ACUP");
        auto meanOf = [&](auto keep) {
            double sum = 0;
            int count = 0;
            for (int i = 0; i < acup.nx; ++i)
                for (int j = 0; j < acup.ny; ++j)
                    if (keep(i, j)) {
                        sum += acup.z[acup.index(i, j)];
                        ++count;
                    }
            return sum / count;
        };
        const auto inside = [](int i, int j) { return i >= 10 && i <= 30 && j >= 20 && j <= 40; };
        // A constant fits the mean of the points it is fitted to.
        edit("MyFunction")->setText(QStringLiteral("A"));
        check("BetweenCursors")->setChecked(true);
        fitting->fitClicked(FitMethod::Marquardt);
        QTRY_VERIFY_WITH_TIMEOUT(!fitting->fitRunning(), 30000);
        QVERIFY(recorder->messages.empty());
        const double boxMean = meanOf(inside);
        QVERIFY2(std::fabs(edit("Abox")->text().toDouble() - boxMean) < 1e-6 * boxMean,
                 qPrintable(edit("Abox")->text()));

        // "rectangulaire int." masks the box: outside the mask is outside the box.
        map.tools().MaskButtonClick();
        QCOMPARE(ws.selections.mapMask, std::string("Masque1"));
        check("BetweenCursors")->setChecked(false);
        check("OutsideMask")->setChecked(true);
        edit("Abox")->setText(QStringLiteral("1"));
        fitting->fitClicked(FitMethod::Marquardt);
        QTRY_VERIFY_WITH_TIMEOUT(!fitting->fitRunning(), 30000);
        QVERIFY(recorder->messages.empty());
        const double outsideMean = meanOf([&](int i, int j) { return !inside(i, j); });
        QVERIFY2(std::fabs(edit("Abox")->text().toDouble() - outsideMean) < 1e-6 * outsideMean,
                 qPrintable(edit("Abox")->text() + QStringLiteral(" ") +
                            QString::number(outsideMean, 'g', 17)));
    }

private:
    // The view pixel of the map window's main view that maps to fractional point (xc, yc).
    static QPointF pixelOf(Tgraph2DForm& map, double xc, double yc) {
        const QPointF o = map.findChild<MapView*>(QStringLiteral("ImgView"))->imageOffset();
        const double sx = map.findChild<QSlider*>(QStringLiteral("ScaleSx"))->value() / 100.0;
        const double sy = map.findChild<QSlider*>(QStringLiteral("ScaleSy"))->value() / 100.0;
        return {o.x() + xc * map.zoom() * sx, o.y() + yc * map.zoom() * sy};
    }
    QLineEdit* edit(const char* name) {
        return fitting->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    QCheckBox* check(const char* name) {
        return fitting->findChild<QCheckBox*>(QString::fromLatin1(name));
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TFittingForm> fitting;
    std::unique_ptr<RecordingNotifier> recorder;
    std::unique_ptr<ScopedNotifier> scoped;
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    FitRangeTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_fitrange.moc"
