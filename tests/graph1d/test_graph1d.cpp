#include "common/notifier.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "files/nexus.h"
#include "files/oldversion.h"
#include "files/spectrumfile.h"
#include "graph1d/controlesdivers.h"
#include "graph1d/graph1dform.h"
#include "gui/application.h"
#include "gui/editreal.h"
#include "gui/filedrop.h"
#include "gui/printing.h"
#include "gui/recentfiles.h"
#include "gui/refillingcombobox.h"
#include "gui/xygraph.h"
#include "gui/xygraphqcp.h"
#include "log/experimentlog.h"
#include "store/lists.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrel;
using Axis = XYGraph::Axis;

namespace {

// A raw curve of n points: x = i, z = scale * (i + 1).
void makeCurve(spectlist& curves, const std::string& name, int n, double scale,
               const std::string& typX = "raw") {
    const int slot = curves.create(name, n, 1, 1);
    spectre* s = curves.at(slot);
    s->typX = typX;
    for (int i = 0; i < n; ++i) {
        s->x[i] = i;
        s->z[i] = scale * (i + 1);
    }
}

// Sends a drag that carries the file and drops it on target; returns whether it was taken.
bool dropFile(QWidget* target, const QString& file) {
    // Lives on the stack through both events. That suffices because sendEvent() delivers at once
    // and returns after the target has handled the event.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A drop follows an accepted enter event, as in a real drag. A target that refuses the enter
    // event is reported as false without being sent the drop.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Returns at most n bytes, and an empty array when the file cannot be opened, so a missing file
// shows up as a failed comparison.
QByteArray fileStart(const QString& path, int n) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// The Y values as the chart holds them, thus after the slot's scale factor. A null series gives an
// empty vector.
std::vector<double> valuesOf(const CurveSeries* c) {
    std::vector<double> out;
    if (c)
        for (const CurvePoint& p : c->points()) out.push_back(p.y);
    return out;
}

} // namespace

class Graph1dTest : public QObject {
    Q_OBJECT
    Workspace ws;

    QTemporaryDir dir;
    // Has no parent while it is shown as a window of its own, so cleanup() has to delete it.
    Tgraph1dform* form = nullptr;

    // Prints the name of a control that was not found before returning null. Should the caller
    // then fail on the null pointer, the log already says which control was meant.
    template <class T> T* child(const char* name) const {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        if (!w) qWarning("no control %s", name);
        return w;
    }
    XYGraph* chart() const { return form->chart(); }
    // The result holds for the current axis ranges and window size. Converting to int drops the
    // fraction, so the point hit can lie up to a pixel from the value asked for.
    QPoint pixelAt(double x, double y) const {
        QCustomPlot* p = chart()->plot();
        return QPoint(int(p->xAxis->coordToPixel(x)), int(p->yAxis->coordToPixel(y)));
    }
    void click(Qt::MouseButton b, double x, double y) {
        // Brings the axes up to date before the conversion. After a change of range or a zoom the
        // old pixel position would belong to another X value.
        chart()->plot()->replot();
        QTest::mouseClick(chart()->plot(), b, {}, pixelAt(x, y));
    }
    QString text(const char* name) const { return child<QLineEdit>(name)->text(); }
    QString path(const char* file) const { return dir.filePath(QString::fromLatin1(file)); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        setDefaultFolder(DefaultFolder::Boite, dir.path().toStdString());
        ws.log.setFolder(dir.path().toStdString());
        QDir::setCurrent(dir.path());
    }

    void init() {
        ws.liste1D.clear();
        makeCurve(ws.liste1D, "A1", 10, 1);
        makeCurve(ws.liste1D, "B1", 10, 10);
        makeCurve(ws.liste1D, "C1", 10, 100);
        makeCurve(ws.liste1D, "D1", 10, 1000);
        makeCurve(ws.liste1D, "E1", 4, 5);
        form = new Tgraph1dform(ws);
        form->askPngSize = [](const XYGraph::PngSize& proposed) { return proposed; };
        form->resize(900, 600);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        chart()->plot()->replot();
    }
    void cleanup() {
        delete form;
        form = nullptr;
    }

    void creationShowsTheFirstFourSpectra() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Graph1D"));
        const char* names[] = {"A1", "B1", "C1", "D1"};
        for (int k = 1; k <= 4; ++k) {
            QCOMPARE(form->curveBox(k)->currentText(), QString::fromLatin1(names[k - 1]));
            QCOMPARE(form->scaleBox(k)->labelBox()->text(), QStringLiteral("   1"));
            QCOMPARE(scaleExponent(ws.selections, k), 6);
            QCOMPARE(chart()->findSeries(k)->size(), 10u);
        }
        QCOMPARE(valuesOf(chart()->findSeries(2)).front(), 10.0);
        QCOMPARE(chart()->findSeries(3)->colour, 0xFF0000u);
        QCOMPARE(chart()->axis(Axis::X).title, QStringLiteral("raw"));
        QCOMPARE(chart()->axis(Axis::Y).title, QString::fromUtf8("Intensité"));
        QCOMPARE(chart()->mark(1)->p1.x(), 0.0);
        QCOMPARE(chart()->mark(2)->p1.x(), 11.0);
        QCOMPARE(chart()->mark(1)->caption, QStringLiteral("1"));
        for (const char* name :
             {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5",
              "SpeedButton6", "SpeedButton7", "SpeedButton8", "ToggleLinLog"})
            QVERIFY(child<QToolButton>(name));
        for (const char* name :
             {"XminBox", "XmaxBox", "YminBox", "YmaxBox", "Xpos", "Ypos", "IntegralBox",
              "PosCurseurRouge", "PosCurseurBleu", "Edit2", "Edit4", "Edit5"})
            QVERIFY(child<QLineEdit>(name));
        QCOMPARE(text("XminBox"), QStringLiteral("    0.00"));
        QCOMPARE(child<QComboBox>("CourbeAintegrerBox")->currentText(), QStringLiteral("A"));
        QVERIFY(form->action(QStringLiteral("AutoSave1"))->isChecked());
        // The readouts have no labels: their tooltips say what each holds, in the units of
        // curve A's axis word.
        QCOMPARE(child<QLineEdit>("PosCurseurRouge")->toolTip(),
                 QStringLiteral("Red cursor: X, in channel of its point of curve A"));
        ws.liste1D.find("E1")->typX = "q";
        form->curveBox(1)->setEditText(QStringLiteral("E1"));
        QCOMPARE(child<QLineEdit>("PosCurseurBleu")->toolTip(),
                 QString::fromUtf8("Blue cursor: q, in Å⁻¹ of its point of curve A"));
        QVERIFY(child<QLineEdit>("Edit2")->toolTip().contains(QStringLiteral("value")));
    }

    void scaleControlScalesItsSlot_data() {
        QTest::addColumn<int>("exponent");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("factor");
        // Exponent 1 gives 2^(1-6) = 1/32, and 31 gives 2^25 = 33554432, which the label shows as
        // 32M. The value 40 lies past the end and is held at 31.
        QTest::newRow("lowest") << 1 << "1/32" << 1.0 / 32;
        QTest::newRow("unit") << 6 << "   1" << 1.0;
        QTest::newRow("highest") << 31 << " 32M" << 33554432.0;
        QTest::newRow("beyond") << 40 << " 32M" << 33554432.0;
    }
    void scaleControlScalesItsSlot() {
        QFETCH(int, exponent);
        QFETCH(QString, label);
        QFETCH(double, factor);
        Tperbox* b = form->scaleBox(2);
        b->setValeur(exponent);
        QCOMPARE(b->labelBox()->text(), label);
        // B1 ends at 100. The factors are powers of two and the products fit a double exactly, so
        // an exact comparison holds even for 100/32 = 3.125.
        QCOMPARE(valuesOf(chart()->findSeries(2)).back(), 100 * factor);
        QCOMPARE(valuesOf(chart()->findSeries(1)).back(), 10.0); // other slots unchanged
    }

    void scrollBarSetsTheValueWhenTheScrollEnds() {
        Tperbox* b = form->scaleBox(1);
        // Imitates the user holding the slider. While it is down, the value 8 shows as 2^(8-6) = 4
        // in the label, but the control and the curve keep the old scale.
        b->scrollBar()->setSliderDown(true);
        b->scrollBar()->setValue(8);
        QCOMPARE(b->labelBox()->text(), QStringLiteral("   4"));
        QCOMPARE(b->valeur(), 6); // dragging: only the label follows
        // Letting go commits the value, and the last point of A1 becomes 10 * 4 = 40.
        b->scrollBar()->setSliderDown(false);
        QCOMPARE(b->valeur(), 8);
        QCOMPARE(valuesOf(chart()->findSeries(1)).back(), 40.0);
        // A click on the arrow involves no dragging, so the step from 8 to 9 takes effect at once.
        b->scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(b->valeur(), 9);
    }

    void checkBoxHidesAndShowsItsCurveOnly() {
        QCheckBox* box = form->scaleBox(2)->checkBox();
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!chart()->findSeries(2)->visible);
        QVERIFY(chart()->findSeries(1)->visible);
        QVERIFY(chart()->findSeries(3)->visible);
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(chart()->findSeries(2)->visible);
    }

    void labelAreaLeftClickRedrawsTheSlot() {
        ws.liste1D.find("A1")->z[9] = 77;
        Tperbox* b = form->scaleBox(1);
        QTest::mouseClick(b, Qt::RightButton, {}, QPoint(5, 7));
        QCOMPARE(valuesOf(chart()->findSeries(1)).back(), 10.0);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(12, 7)); // beyond the label area
        QCOMPARE(valuesOf(chart()->findSeries(1)).back(), 10.0);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 7));
        QCOMPARE(valuesOf(chart()->findSeries(1)).back(), 77.0);
    }

    void theScaleControlTellsItsSlot() {
        QSignalSpy letters(form->scaleBox(3), &Tperbox::letterClicked);
        QSignalSpy exponents(form->scaleBox(3), &Tperbox::exponentChanged);
        QTest::mouseClick(form->scaleBox(3), Qt::RightButton, {}, QPoint(5, 7));
        QCOMPARE(letters.size(), 1);
        QCOMPARE(letters.at(0).at(0).toInt(), 3);
        QCOMPARE(letters.at(0).at(1).value<Qt::MouseButton>(), Qt::RightButton);
        QVERIFY(exponents.isEmpty()); // the right button sets nothing
        QVERIFY(chart()->findSeries(1)->visible);
        form->scaleBox(3)->setValeur(7);
        QCOMPARE(exponents.size(), 1);
        QCOMPARE(exponents.at(0).at(0).toInt(), 3);
        QCOMPARE(scaleExponent(ws.selections, 3), 7);
        QCOMPARE(valuesOf(chart()->findSeries(3)).back(), 2000.0);
    }

    void cursorsSnapToCurveAAndGiveTheIntegral() {
        // The curve to integrate is B, while the cursors go on snapping to curve A. The readout 4
        // below is A1 at X = 3, where B1 would have given 40.
        child<QComboBox>("CourbeAintegrerBox")->setCurrentText(QStringLiteral("B"));
        // The click at 2.9 goes to the nearest point, X = 3. Points are counted from 1, so this is
        // number 4, and 0 is left to mean that the cursor has not been placed.
        click(Qt::LeftButton, 2.9, 5);
        QCOMPARE(text("PosCurseurRouge"), QStringLiteral("3.0000000"));
        QCOMPARE(text("Edit2"), QStringLiteral("4.00000000"));
        QCOMPARE(form->redCursor().number(), 4);
        QCOMPARE(chart()->mark(1)->p1.x(), 3.0);
        QCOMPARE(chart()->mark(1)->p2.x(), 3.0);
        click(Qt::RightButton, 6.2, 5);
        QCOMPARE(text("PosCurseurBleu"), QStringLiteral("6.0000000"));
        QCOMPARE(chart()->mark(2)->p1.x(), 6.0);
        // Curve B between X = 3 (excluded) and 6: 50 + 60 + 70.
        QCOMPARE(child<TEditReal>("IntegralBox")->value(), 180.0);

        // Stepping moves the readouts but leaves the integral for the next click.
        QTest::mouseClick(child<QToolButton>("SpinButton1Up"), Qt::LeftButton);
        QCOMPARE(text("PosCurseurRouge"), QStringLiteral("4.0000000"));
        QCOMPARE(chart()->mark(1)->p1.x(), 4.0);
        QCOMPARE(child<TEditReal>("IntegralBox")->value(), 180.0);
        // Redrawing works the integral out again. With the red cursor now at 4 the point X = 4 is
        // left out, and 60 + 70 = 130 remains.
        form->RedrawAll();
        QCOMPARE(child<TEditReal>("IntegralBox")->value(), 130.0);
        // Twelve steps from X = 6 would lead past the data. The cursor stops at the last point, X
        // = 9, which is number 10.
        for (int n = 0; n < 12; ++n)
            QTest::mouseClick(child<QToolButton>("SpinButton2Up"), Qt::LeftButton);
        QCOMPARE(text("PosCurseurBleu"), QStringLiteral("9.0000000"));
        QCOMPARE(form->blueCursor().number(), 10);

        // No slot is called Z, so there is nothing to integrate and the box shows 0 instead of the
        // previous 130.
        child<QComboBox>("CourbeAintegrerBox")->setCurrentText(QStringLiteral("Z"));
        form->RedrawAll();
        QCOMPARE(child<TEditReal>("IntegralBox")->value(), 0.0);
    }

    // A spectrum with a variance gets error bars of ±σ (scaled with its curve), which the
    // toggle hides, and its cursor readout says "z ± σ"; without one it has neither.
    void aVarianceGivesErrorBarsAndTheReadoutItsSigma() {
        auto* toggle = child<QCheckBox>("ErrorBars");
        QVERIFY(toggle->isChecked());
        QVERIFY(!chart()->errorBarsOf(1));
        spectre* a = ws.liste1D.find("A1");
        std::vector<double> variance(10);
        for (int i = 0; i < 10; ++i) variance[i] = 0.25 * (i + 1) * (i + 1);
        a->variance.assign(variance.data(), 10);
        form->RedrawAll();
        const QCPErrorBars* bars = chart()->errorBarsOf(1);
        QVERIFY(bars);
        QVERIFY(bars->visible());
        QCOMPARE(bars->dataCount(), 10);
        QCOMPARE(bars->data()->at(3).errorPlus, 2.0);
        QCOMPARE(bars->data()->at(3).errorMinus, 2.0);
        QVERIFY2(!chart()->errorBarsOf(2), "B1 has no variance");
        click(Qt::LeftButton, 2.9, 5);
        QCOMPARE(text("Edit2"), QString::fromUtf8("4.00000000 ± 2.00000000"));
        QCOMPARE(child<QLineEdit>("Edit2")->cursorPosition(), 0); // the value in sight
        toggle->click();
        QVERIFY(!bars->visible());
        toggle->click();
        QVERIFY(bars->visible());
        a->variance.clear();
        form->RedrawAll();
        QVERIFY(!chart()->errorBarsOf(1));
        click(Qt::LeftButton, 2.9, 5);
        QCOMPARE(text("Edit2"), QStringLiteral("4.00000000"));
    }

    void clickOutsideThePointsLeavesTheCursor() {
        // Widens the axis so that X = 15 is on the visible chart although the points end at 9.
        // Without this the click would fall outside the axis range.
        chart()->setAxisMax(Axis::X, 20);
        click(Qt::LeftButton, 15, 5);
        QCOMPARE(text("PosCurseurRouge"), QString());
        QCOMPARE(form->redCursor().number(), 0);
        QCOMPARE(child<TEditReal>("IntegralBox")->value(), 0.0);
    }

    void clickInTheLeftMarginOpensTheAxesDialog() {
        QString seen;
        // The click below opens a modal dialog and does not return until it closes. The timer is
        // set first and fires inside the dialog's own event loop, where it notes the name and
        // rejects the dialog. With no dialog open, seen stays empty and the comparison fails.
        QTimer::singleShot(0, [&seen] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) return;
            seen = w->objectName();
            static_cast<QDialog*>(w)->reject();
        });
        chart()->plot()->replot();
        const QRect area = chart()->plot()->axisRect()->rect();
        // Ten pixels to the left of the axis rectangle, at half its height, so the click is in the
        // margin and not on the plot. The red cursor must stay unplaced.
        QTest::mouseClick(chart()->plot(), Qt::LeftButton, {},
                          QPoint(area.left() - 10, area.center().y()));
        QCOMPARE(seen, QStringLiteral("AxesDialog"));
        QCOMPARE(form->redCursor().number(), 0);
    }

    void zoomInAndOutBetweenTheCursors() {
        // The range before the first zoom, to be compared again after the last zoom out.
        const double xmin = chart()->axisMin(Axis::X), xmax = chart()->axisMax(Axis::X);
        click(Qt::LeftButton, 2, 5);
        click(Qt::RightButton, 6, 5);
        // Zooming takes the cursors at 2 and 6 as the new limits and puts the former range on the
        // history. Automatic scaling has to go off, or it would replace the chosen range.
        QTest::mouseClick(child<QToolButton>("SpeedButton6"), Qt::LeftButton);
        QCOMPARE(chart()->axisMin(Axis::X), 2.0);
        QCOMPARE(chart()->axisMax(Axis::X), 6.0);
        QVERIFY(!chart()->autoScale(Axis::X));
        QCOMPARE(form->zoomHistory().depth(), 1);
        click(Qt::LeftButton, 3, 5);
        click(Qt::RightButton, 4, 5);
        QTest::mouseClick(child<QToolButton>("SpeedButton6"), Qt::LeftButton);
        QCOMPARE(chart()->axisMin(Axis::X), 3.0);
        // Each zoom out takes back one level: first 3 to 4 gives way to 2 to 6, then the second
        // one brings back the starting range.
        QTest::mouseClick(child<QToolButton>("SpeedButton5"), Qt::LeftButton);
        QCOMPARE(chart()->axisMin(Axis::X), 2.0);
        // The red line moves to the left edge of the restored range, at 2, while the readout goes
        // on showing the last point clicked, at 3.
        QCOMPARE(chart()->mark(1)->p1.x(), 2.0);
        QCOMPARE(text("PosCurseurRouge"), QStringLiteral("3.0000000")); // readouts stay
        QTest::mouseClick(child<QToolButton>("SpeedButton5"), Qt::LeftButton);
        QCOMPARE(chart()->axisMin(Axis::X), xmin);
        QCOMPARE(chart()->axisMax(Axis::X), xmax);

        // The zoom switched automatic scaling off: the first toggle switches it back on.
        QToolButton* xAuto = child<QToolButton>("SpeedButton8");
        QTest::mouseClick(xAuto, Qt::LeftButton);
        QVERIFY(chart()->autoScale(Axis::X));
        QCOMPARE(xAuto->text(), QStringLiteral("Xauto"));
        QTest::mouseClick(xAuto, Qt::LeftButton);
        QCOMPARE(xAuto->text(), QStringLiteral("Xman"));
        QToolButton* yAuto = child<QToolButton>("SpeedButton7");
        // Zooming did not touch the Y axis, so it is still automatic and the first click makes it
        // manual, the opposite of what the X button did.
        QTest::mouseClick(yAuto, Qt::LeftButton);
        QCOMPARE(yAuto->text(), QStringLiteral("Yman"));
        QVERIFY(!chart()->autoScale(Axis::Y));
    }

    void theCursorLinesSpanTheVisibleYRange() {
        // Empties the other three slots so that C1 alone sets the Y range. A1 and D1 would stretch
        // it from 1 to 10000.
        for (int k = 2; k <= 4; ++k) form->curveBox(k)->setEditText(QString());
        form->curveBox(1)->setEditText(QStringLiteral("C1")); // values 100 .. 1000
        click(Qt::LeftButton, 3, 500);
        QCOMPARE(chart()->mark(1)->p1.x(), 3.0);
        // Read after the click, because the lines must match the range as it is displayed and not
        // fixed heights.
        const double ymin = chart()->axisMin(Axis::Y), ymax = chart()->axisMax(Axis::Y);
        QVERIFY(ymin >= 50 && ymax >= 1000);
        QCOMPARE(chart()->mark(1)->p1.y(), ymin);
        QCOMPARE(chart()->mark(1)->p2.y(), ymax);
        QCOMPARE(chart()->mark(2)->p2.y(), ymax);
        // Painted from the bottom of the axis rectangle to its top.
        QCustomPlot* plot = chart()->plot();
        plot->replot();
        // A known pixel format makes it possible to compare against opaque red as one 32-bit
        // value.
        const QImage shown = plot->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const int x = qRound(plot->xAxis->coordToPixel(3));
        // Starting values turned round on purpose: if no red pixel is found, top remains at the
        // image height and bottom at -1, and the checks below fail.
        int top = shown.height(), bottom = -1, count = 0;
        // Looks one pixel to each side as well, since rounding may place the drawn line beside the
        // computed column.
        for (int dx = -1; dx <= 1; ++dx)
            for (int y = 0; y < shown.height(); ++y)
                if (shown.pixel(x + dx, y) == 0xFFFF0000u) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    ++count;
                }
        const QRect area = plot->axisRect()->rect();
        QVERIFY(top <= area.top() + 2);
        QVERIFY(bottom >= area.bottom() - 6);     // the X axis's tick at 3 is drawn over its foot
        QVERIFY(count >= area.height() * 9 / 10); // the curve crosses it here and there
        // A range typed by hand: the lines follow it.
        TEditReal* ymaxBox = child<TEditReal>("YmaxBox");
        ymaxBox->setText(QStringLiteral("5000"));
        QTest::keyClick(ymaxBox, Qt::Key_Return);
        QCOMPARE(chart()->mark(1)->p2.y(), 5000.0);
    }

    void theInconsistencyCaptionGoesWithTheInconsistency() {
        TEditReal* ymin = child<TEditReal>("YminBox");
        // A minimum of 1e9 lies far above the maximum the curves give, so the axis limits
        // contradict each other. Typing it has also made the axis manual.
        ymin->setText(QStringLiteral("1e9"));
        QTest::keyClick(ymin, Qt::Key_Return);
        QVERIFY(chart()->showsErrorCaption());
        QVERIFY(!chart()->autoScale(Axis::Y));
        QToolButton* yAuto = child<QToolButton>("SpeedButton7");
        // The minimum typed was switching automatic scaling off, so the first click turns it on
        // and drops the bad limit. The second click goes back to manual with the good automatic
        // range, and the caption must not return.
        QTest::mouseClick(yAuto, Qt::LeftButton); // automatic again: nothing inconsistent
        QCOMPARE(yAuto->text(), QStringLiteral("Yauto"));
        QVERIFY(!chart()->showsErrorCaption());
        QTest::mouseClick(yAuto, Qt::LeftButton); // manual on the automatic range
        QVERIFY(!chart()->showsErrorCaption());
    }

    void axisBoxesAndLogScale() {
        TEditReal* xmin = child<TEditReal>("XminBox");
        xmin->setText(QStringLiteral("1.5"));
        QTest::keyClick(xmin, Qt::Key_Return);
        QCOMPARE(chart()->axisMin(Axis::X), 1.5);
        QVERIFY(!chart()->autoScale(Axis::X));
        TEditReal* xmax = child<TEditReal>("XmaxBox");
        xmax->setText(QStringLiteral("1"));
        QTest::keyClick(xmax, Qt::Key_Return);
        QVERIFY(chart()->showsErrorCaption());
        QCOMPARE(chart()->axisMax(Axis::X), 9.0); // the last valid range stays
        xmax->setText(QStringLiteral("8"));
        QTest::keyClick(xmax, Qt::Key_Return);
        QVERIFY(!chart()->showsErrorCaption());
        QCOMPARE(chart()->axisMax(Axis::X), 8.0);
        // The boxes keep the text typed; their tooltips give the range the axes now have,
        // however it was set.
        QCOMPARE(xmin->text(), QStringLiteral("1.5"));
        QVERIFY2(xmin->toolTip().contains(QStringLiteral("now 1.5")), qPrintable(xmin->toolTip()));
        QVERIFY(xmax->toolTip().contains(QStringLiteral("now 8")));
        chart()->setAxisMin(Axis::Y, 0.25);
        QVERIFY(child<TEditReal>("YminBox")->toolTip().contains(QStringLiteral("now 0.25")));
        QCOMPARE(child<TEditReal>("YminBox")->text(), QStringLiteral("    0.00"));

        QToolButton* linLog = child<QToolButton>("ToggleLinLog");
        QTest::mouseClick(linLog, Qt::LeftButton);
        QCOMPARE(linLog->text(), QStringLiteral("Log"));
        QVERIFY(chart()->logScale(Axis::Y));
        QTest::mouseClick(linLog, Qt::LeftButton);
        QCOMPARE(linLog->text(), QStringLiteral("Lin"));
        QVERIFY(!chart()->logScale(Axis::Y));
    }

    void refreshRereadsTheSpectra() {
        form->curveBox(2)->setEditText(QStringLiteral("e1"));
        QCOMPARE(chart()->findSeries(2)->size(), 4u);
        ws.liste1D.find("E1")->z[3] = -3;
        ws.liste1D.find("E1")->com = "five";
        ws.liste1D.find("E1")->setCondition("T", 2.5);
        form->refreshView();
        QCOMPARE(valuesOf(chart()->findSeries(2)).back(), -3.0);
        QCOMPARE(form->curveBox(2)->toolTip(), QStringLiteral("five\nT : 2.5"));
        form->curveBox(2)->setEditText(QStringLiteral("nothing"));
        QVERIFY(chart()->findSeries(2)->empty());
    }

    void dropDownListsEverySpectrumAndKeepsTheText() {
        form->curveBox(3)->setEditText(QStringLiteral("typed"));
        form->curveBox(1)->showPopup(); // dropping down any box refills all four
        form->curveBox(1)->hidePopup();
        QComboBox* box = form->curveBox(3);
        QCOMPARE(box->count(), 5);
        QCOMPARE(box->itemText(4), QStringLiteral("E1"));
        QCOMPARE(box->currentText(), QStringLiteral("typed"));
    }

    void deleteAllKeepsTheCutSpectra() {
        ws.liste1D.clear();
        for (const char* n : {"C1H", "X", "C1V", "Y", "C2H", "C2V", "PH", "PV"})
            makeCurve(ws.liste1D, n, 3, 1);
        form->curveBox(1)->setEditText(QStringLiteral("X"));
        form->curveBox(2)->setEditText(QStringLiteral("PH"));
        form->curveBox(3)->setEditText(QStringLiteral("Y"));
        form->action(QStringLiteral("All1"))->trigger();
        QCOMPARE(ws.liste1D.indexOf("X"), -1);
        QCOMPARE(ws.liste1D.indexOf("Y"), -1);
        for (const char* n : {"C1H", "C1V", "C2H", "C2V", "PH", "PV"})
            QVERIFY(ws.liste1D.indexOf(n) > 0);
        QCOMPARE(form->curveBox(1)->currentText(), QStringLiteral("C1H"));
        QCOMPARE(form->curveBox(2)->currentText(), QStringLiteral("PH"));
        QCOMPARE(form->curveBox(3)->currentText(), QStringLiteral("C2H"));
    }

    void deleteSlotFallsBackToTheFirstSpectrum() {
        form->action(QStringLiteral("DeleteB"))->trigger();
        QCOMPARE(ws.liste1D.indexOf("B1"), -1);
        QCOMPARE(form->curveBox(2)->currentText(), QStringLiteral("A1"));
        QCOMPARE(form->curveBox(2)->findText(QStringLiteral("B1")), -1);
        QCOMPARE(chart()->findSeries(2)->size(), 10u);
        ws.liste1D.clear();
        form->action(QStringLiteral("OpDeleteC"))->trigger();
        QCOMPARE(form->curveBox(3)->currentText(), QString());
        QVERIFY(chart()->findSeries(3)->empty());
    }

    void saveThenReadASpectrumFile() {
        FileDialogRequest asked;
        form->askSaveFileName = [&](const FileDialogRequest& r) {
            asked = r;
            return path("saved.1D");
        };
        form->action(QStringLiteral("SaveC"))->trigger();
        QCOMPARE(asked.proposedName, QStringLiteral("C1"));
        QCOMPARE(asked.defaultExtension, QStringLiteral("*.1D"));
        QCOMPARE(asked.title, QStringLiteral("Sauvegarde courbe 1D"));
        QVERIFY(QFile::exists(path("saved.1D")));

        form->askOpenFileName = [&](const FileDialogRequest& r) {
            asked = r;
            return path("saved.1D");
        };
        form->action(QStringLiteral("ReadD"))->trigger();
        QCOMPARE(asked.directory, dir.path());
        QCOMPARE(asked.filter, QStringLiteral("*.1D|*.1D*|autre|*.*"));
        const spectre* s = ws.liste1D.find("saved");
        QVERIFY(s);
        QCOMPARE(s->nx, 10);
        QCOMPARE(s->z[9], 1000.0);
        QCOMPARE(form->curveBox(4)->currentText(), QStringLiteral("saved"));
        QCOMPARE(valuesOf(chart()->findSeries(4)).back(), 1000.0);
    }

    void readErrorsLeaveTheListAlone() {
        QFile bad(path("bad.1D"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a spectrum file");
        bad.close();
        form->askOpenFileName = [&](const FileDialogRequest&) { return path("bad.1D"); };
        QVERIFY_THROWS_EXCEPTION(std::exception, form->readSlot(1));
        QCOMPARE(ws.liste1D.indexOf("bad"), -1);
        QCOMPARE(form->curveBox(1)->currentText(), QStringLiteral("A1"));
        form->askOpenFileName = [](const FileDialogRequest&) { return QString(); };
        form->readSlot(1); // cancelled
        QCOMPARE(form->curveBox(1)->currentText(), QStringLiteral("A1"));
    }

    void saveToNexusRefusesAnExistingFile() {
        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        QFile existing(path("there.nxs"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
        existing.close();
        form->askSaveFileName = [&](const FileDialogRequest& r) {
            [&] { QCOMPARE(r.filter, QStringLiteral("*.nxs|*.nxs")); }();
            return path("there.nxs");
        };
        form->action(QStringLiteral("A2"))->trigger();
        QCOMPARE(rec.messages.size(), size_t(1));
        QCOMPARE(QString::fromStdString(rec.messages[0].text),
                 QStringLiteral("The file already exists"));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("keep"));
    }

    void expressionBoxEvaluatesAndAutoSaves() {
        QLineEdit* edit = child<QLineEdit>("Edit5");
        QCOMPARE(edit->text(), QStringLiteral("mini-parser"));
        QTest::keyClick(edit, Qt::Key_Return); // no "=": nothing happens
        QVERIFY(!QFile::exists(path("mini-parser.txt")));

        edit->setText(QStringLiteral("T=A1*2"));
        QTest::keyClick(edit, Qt::Key_Return);
        const spectre* t = ws.liste1D.find("T");
        QVERIFY(t);
        QCOMPARE(t->z[9], 20.0);
        QVERIFY(QFile::exists(path("T.txt")));
        QCOMPARE(form->curveBox(1)->itemText(form->curveBox(1)->count() - 1), QStringLiteral("T"));

        form->action(QStringLiteral("AutoSave1"))->trigger();
        QVERIFY(!form->autoSave());
        edit->setText(QStringLiteral("U=A1*3"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(ws.liste1D.find("U"));
        QVERIFY(!QFile::exists(path("U.txt")));
    }

    void readersFillTheirSlot_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("secondX");
        QTest::addColumn<QString>("typX");
        QTest::newRow("NeXus into B") << "B4"
                                      << "nx.nxs" << 2 << "nx" << 0.5 << "deg";
        QTest::newRow("old version, X renumbered") << "Save1"
                                                   << "old.spe" << 1 << "old" << 1.0 << "raw";
        QTest::newRow("column text") << "Read00A"
                                     << "col.00" << 1 << "col" << 0.5 << "";
        QTest::newRow("column text into C") << "Read00C"
                                            << "colc.00" << 3 << "colc" << 0.5 << "";
    }
    void readersFillTheirSlot() {
        QFETCH(QString, action);
        QFETCH(QString, file);
        QFETCH(int, slot);
        QFETCH(QString, name);
        QFETCH(double, secondX);
        QFETCH(QString, typX);
        spectre s;
        s.nom = "src";
        s.typX = "deg";
        s.resize(3, 1, 1);
        s.reset();
        for (int i = 0; i < 3; ++i) {
            s.x[i] = 0.5 * i;
            s.z[i] = 10.0 * (i + 1);
        }
        const QString target = path(file.toLatin1().constData());
        if (file.endsWith(QStringLiteral(".nxs"))) {
            QVERIFY(saveNexus(s, target.toStdString(), ws.nexusSave()));
        } else if (file.endsWith(QStringLiteral(".spe"))) {
            QCOMPARE(QString::fromStdString(saveOldVersion(s, path("old").toStdString())), target);
        } else {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x\tvalue\n0\t10\n0.5\t20\n1\t30\n");
        }
        form->askOpenFileName = [&](const FileDialogRequest&) { return target; };
        form->action(action)->trigger();
        const spectre* read = ws.liste1D.find(name.toStdString());
        QVERIFY(read);
        QCOMPARE(read->nx, 3);
        QCOMPARE(read->x[1], secondX);
        QCOMPARE(read->z[2], 30.0);
        QCOMPARE(QString::fromStdString(read->typX), typX);
        QCOMPARE(form->curveBox(slot)->currentText(), name);
        QCOMPARE(valuesOf(chart()->findSeries(slot)), (std::vector<double>{10, 20, 30}));
    }

    void axesDialogAppliesItsCopyOnlyOnOk() {
        auto answer = [](bool ok) {
            // Arranged before the click that opens the dialog, since that click blocks until the
            // dialog has closed. Both runs make the same edits and differ just in the final
            // button, so a change after Cancel would show that the dialog worked on the live axes.
            QTimer::singleShot(0, [ok] {
                auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(dlg);
                dlg->findChild<QLineEdit*>(QStringLiteral("XTitle"))->setText(QStringLiteral("t"));
                dlg->findChild<QLineEdit*>(QStringLiteral("YMin"))->setText(QStringLiteral("2"));
                dlg->findChild<QLineEdit*>(QStringLiteral("YMax"))->setText(QStringLiteral("3"));
                // Without this the automatic range would take the place of the limits 2 and 3
                // typed above.
                dlg->findChild<QCheckBox*>(QStringLiteral("YAuto"))->setChecked(false);
                auto* buttons = dlg->findChild<QDialogButtonBox*>();
                buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            });
        };
        answer(false);
        QTest::mouseClick(child<QToolButton>("SpeedButton3"), Qt::LeftButton);
        QCOMPARE(chart()->axis(Axis::X).title, QStringLiteral("raw"));
        QVERIFY(chart()->autoScale(Axis::Y));
        answer(true);
        QTest::mouseClick(child<QToolButton>("SpeedButton3"), Qt::LeftButton);
        QCOMPARE(chart()->axis(Axis::X).title, QStringLiteral("t"));
        QVERIFY(!chart()->autoScale(Axis::Y));
        QCOMPARE(chart()->axisMin(Axis::Y), 2.0);
        QCOMPARE(chart()->axisMax(Axis::Y), 3.0);
    }

    void seriesDialogRenamesAndHides() {
        // Runs inside the event loop of the series dialog opened below. Different series are
        // renamed and hidden, so a mix-up of rows would be noticed, and series 2 serves as the
        // unchanged one.
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            dlg->findChild<QLineEdit*>(QStringLiteral("Name3"))->setText(QStringLiteral("renamed"));
            dlg->findChild<QCheckBox*>(QStringLiteral("Visible1"))->setChecked(false);
            dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        QTest::mouseClick(child<QToolButton>("SpeedButton4"), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(chart()->findSeries(3)->name), QStringLiteral("renamed"));
        QVERIFY(!chart()->findSeries(1)->visible);
        QVERIFY(chart()->findSeries(2)->visible);
    }

    void mousePositionAndClipboard() {
        // Round limits on both axes make (5, 5) the middle of the plot, clear of the margins.
        chart()->setAxisMin(Axis::X, 0);
        chart()->setAxisMax(Axis::X, 10);
        chart()->setAxisMin(Axis::Y, 0);
        chart()->setAxisMax(Axis::Y, 10);
        chart()->plot()->replot();
        QMouseEvent move(QEvent::MouseMove, pixelAt(5, 5),
                         chart()->plot()->mapToGlobal(pixelAt(5, 5)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(chart()->plot(), &move);
        // The mouse sits on a whole pixel, so the readout differs slightly from 5. If 10 units
        // span 500 pixels, one pixel is worth 0.02.
        QVERIFY(qAbs(child<TEditReal>("Xpos")->value() - 5) < 0.05);
        QVERIFY(qAbs(child<TEditReal>("Ypos")->value() - 5) < 0.1);
        // Emptied first, so that an image left over from before cannot make the check pass.
        QApplication::clipboard()->clear();
        form->action(QStringLiteral("CopyToClipboard1"))->trigger();
        QVERIFY(!QApplication::clipboard()->image().isNull());
    }

    void chartPrintsAndExports() {
        // Set to PDF output with a file name, the printer needs neither a dialog nor a real
        // device.
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path("printed.pdf"));
        chart()->print(printer);
        QVERIFY(QFileInfo(path("printed.pdf")).size() > 0);
        QVERIFY(chart()->savePng(path("chart.png")));
        QVERIFY(!QImage(path("chart.png")).isNull());
        QVERIFY(chart()->savePdf(path("chart.pdf")));
        QVERIFY(QFileInfo(path("chart.pdf")).size() > 0);
    }

    // Each export, read back: the PNG has the chart's size in display pixels, the PDF is
    // one, the SVG parses and has the chart's size, the CSV goes through numpy.
    void exportsReadBack_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("file");
        QTest::newRow("png") << "ExportPlotPNG1"
                             << "plot.png";
        QTest::newRow("pdf") << "ExportPlotPDF1"
                             << "plot.pdf";
        QTest::newRow("svg") << "ExportPlotSVG1"
                             << "plot.svg";
    }
    void exportsReadBack() {
        QFETCH(QString, item);
        QFETCH(QString, file);
        const QString out = dir.filePath(file);
        // Removes a file left by an earlier run, so what is read back must come from this export.
        QFile::remove(out);
        FileDialogRequest asked;
        form->askSaveFileName = [&](const FileDialogRequest& r) {
            asked = r;
            return out;
        };
        form->action(item)->trigger();
        const QString ext = QFileInfo(file).suffix();
        // arg() replaces both occurrences of %1, which gives "*.png|*.png" for the first row.
        QCOMPARE(asked.filter, QStringLiteral("*.%1|*.%1").arg(ext));
        QCOMPARE(asked.proposedName, QStringLiteral("Graph1D.") + ext);
        const QSize chartSize = chart()->plot()->size();
        if (ext == "png") {
            const QImage image(out);
            // The plot's size is in logical pixels. On a display with a ratio of 2, a plot of 600
            // by 400 has to give an image of 1200 by 800.
            QCOMPARE(image.size(), chartSize * chart()->plot()->devicePixelRatioF());
        } else if (ext == "pdf") {
            QCOMPARE(fileStart(out, 5), QByteArray("%PDF-"));
            QFile f(out);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The end marker shows that the PDF was written to the end and not broken off after
            // its header.
            QVERIFY(f.readAll().trimmed().endsWith("%%EOF"));
        } else {
            QFile f(out);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QXmlStreamReader xml(&f);
            // Stops at the root element to check its name. The loop after it reads on to the end,
            // because an XML error further down is noticed when the reader gets there.
            QVERIFY(xml.readNextStartElement());
            QCOMPARE(xml.name().toString(), QStringLiteral("svg"));
            while (!xml.atEnd()) xml.readNext();
            QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
            QSvgRenderer svg(out);
            QVERIFY(svg.isValid());
            QCOMPARE(svg.viewBox().size(), chartSize);
        }
    }

    // The PNG export asks for a size and a resolution: the image has that many pixels and
    // is marked with that resolution, its text drawn finer rather than smaller; the next
    // export proposes the last choice; cancelling writes nothing.
    void pngExportTakesItsSizeAndResolution() {
        const QString out = path("sized.png");
        form->askSaveFileName = [&](const FileDialogRequest&) { return out; };
        std::vector<XYGraph::PngSize> proposed;
        form->askPngSize = [&](const XYGraph::PngSize& p) -> std::optional<XYGraph::PngSize> {
            proposed.push_back(p);
            return XYGraph::PngSize{QSize(1800, 1200), 300};
        };
        form->action(QStringLiteral("ExportPlotPNG1"))->trigger();
        const QImage image(out);
        QCOMPARE(image.size(), QSize(1800, 1200));
        QCOMPARE(image.dotsPerMeterX(), int(std::lround(300 / 0.0254)));
        // The same chart at the screen's resolution and the image's size has thinner text.
        QVERIFY(
            chart()->savePng(path("screen.png"), nullptr, XYGraph::PngSize{QSize(1800, 1200), 96}));
        auto inked = [](const QImage& im) {
            qsizetype n = 0;
            for (int y = 0; y < im.height(); ++y)
                for (int x = 0; x < im.width(); ++x) n += qGray(im.pixel(x, y)) < 128;
            return n;
        };
        QVERIFY(inked(image) > 2 * inked(QImage(path("screen.png"))));

        form->askPngSize = [&](const XYGraph::PngSize& p) -> std::optional<XYGraph::PngSize> {
            proposed.push_back(p);
            return std::nullopt;
        };
        QFile::remove(out);
        form->action(QStringLiteral("ExportPlotPNG1"))->trigger();
        QVERIFY(!QFile::exists(out));
        QCOMPARE(proposed.size(), std::size_t(2));
        QCOMPARE(proposed[0].pixels, chart()->plot()->size() * chart()->devicePixelRatioF());
        QCOMPARE(proposed[1].pixels, QSize(1800, 1200));
        QCOMPARE(proposed[1].dpi, 300);
    }

    // Comma-separated, '.' as the decimal point even where the user writes a comma.
    void csvExportGoesThroughNumpy() {
        spectre* a = ws.liste1D.find("A1");
        a->x[3] = 0.1;
        a->z[3] = 80.8006307375;
        a->typX = "deg";
        a->typY = "single";
        ws.decimalSeparator = ',';
        const QString out = path("a1.csv");
        form->askSaveFileName = [&](const FileDialogRequest& r) {
            [&] { QCOMPARE(r.proposedName, QStringLiteral("A1.csv")); }();
            return out;
        };
        form->action(QStringLiteral("ExportCSVA"))->trigger();
        ws.decimalSeparator = '.';
        QCOMPARE(fileStart(out, 26), QByteArray("# x [deg],A1 [single],mon\n"));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, numpy\n"
                                     "a = numpy.loadtxt(sys.argv[1], delimiter=',')\n"
                                     "print(a.shape[0], a.shape[1], repr(a[3, 0]), repr(a[3, 1]), "
                                     "repr(a[9, 1]), repr(a[0, 2]))"),
                      out});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
                 QStringLiteral("10 3 0.1 80.8006307375 10.0 1.0"));
    }

    void exportThatCannotBeWrittenSaysSo() {
        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        form->askSaveFileName = [](const FileDialogRequest&) {
            return QStringLiteral("/nonexistent-folder/plot.png");
        };
        form->action(QStringLiteral("ExportPlotPNG1"))->trigger();
        QCOMPARE(rec.messages.size(), size_t(1));
        QCOMPARE(rec.messages[0].kind, MessageKind::Error);
        QVERIFY(
            QString::fromStdString(rec.messages[0].text).contains("/nonexistent-folder/plot.png"));
        // Cancelling the dialog writes nothing and says nothing.
        form->askSaveFileName = [](const FileDialogRequest&) { return QString(); };
        form->action(QStringLiteral("ExportPlotSVG1"))->trigger();
        QCOMPARE(rec.messages.size(), size_t(1));
    }

    // Both Print commands go through the print dialog, which here picks a PDF file; a file
    // that cannot be written is said so, and Cancel prints nothing.
    void printGoesThroughTheDialog() {
        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        QString target = path("print1.pdf");
        int asked = 0;
        const auto saved = runPrintDialog;
        runPrintDialog = [&](QPrinter& printer, QWidget*) {
            ++asked;
            if (target.isEmpty()) return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(target);
            return true;
        };
        child<QToolButton>("SpeedButton1")->click();
        QCOMPARE(fileStart(target, 5), QByteArray("%PDF-"));
        target = path("print2.pdf");
        form->action(QStringLiteral("Print1"))->trigger();
        QCOMPARE(fileStart(target, 5), QByteArray("%PDF-"));
        QCOMPARE(rec.messages.size(), size_t(0));
        target = QStringLiteral("/nonexistent-folder/print.pdf");
        child<QToolButton>("SpeedButton1")->click();
        QCOMPARE(rec.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(rec.messages[0].text).contains(target));
        target.clear();
        child<QToolButton>("SpeedButton1")->click();
        QCOMPARE(asked, 4);
        QCOMPARE(rec.messages.size(), size_t(1));
        runPrintDialog = saved;
    }

    // A printed chart keeps the margins it has on screen, which hold its tick labels and
    // axis titles: whatever the printer's resolution, nothing is drawn past the page's edges.
    void printedChartKeepsItsLabelsOnThePage() {
        const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
        QVERIFY2(!gs.isEmpty(), "ghostscript (package ghostscript) reads the printed page");
        const QString pdf = path("page.pdf"), png = path("page.png");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // The margins around the axes on screen.
        chart()->plot()->replot(QCustomPlot::rpImmediateRefresh);
        const QCPAxisRect* shown = chart()->plot()->axisRect();
        const int leftMargin = shown->left();
        const int bottomMargin = chart()->plot()->height() - shown->bottom();
        QVERIFY(chart()->print(printer));
        QProcess raster;
        raster.start(gs, {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r72",
                          "-sOutputFile=" + png, pdf});
        QVERIFY(raster.waitForFinished(30000) && raster.exitCode() == 0);
        const QImage page(png);
        QVERIFY(!page.isNull());
        // The Y axis is the darkest long column of the left half, the X axis the darkest long
        // row of the lower half.
        auto darkIn = [&](bool column, int at) {
            int n = 0;
            const int length = column ? page.height() : page.width();
            for (int k = 0; k < length; ++k)
                n += qGray(column ? page.pixel(at, k) : page.pixel(k, at)) < 100;
            return n;
        };
        int axisX = 0, axisY = 0;
        for (int x = 0; x < page.width() / 2; ++x)
            if (darkIn(true, x) > darkIn(true, axisX)) axisX = x;
        for (int y = page.height() / 2; y < page.height(); ++y)
            if (darkIn(false, y) > darkIn(false, axisY)) axisY = y;
        // In points (72 per inch), from the printable area's corner, as on screen in pixels
        // (96 per inch).
        const QRectF area = printer.pageLayout().paintRect(QPageLayout::Point);
        const double perPixel = 72.0 / chart()->plot()->logicalDpiX();
        QVERIFY2(std::abs(axisX - (area.left() + leftMargin * perPixel)) < 4,
                 qPrintable(QStringLiteral("Y axis at %1 pt").arg(axisX)));
        QVERIFY2(std::abs(axisY - (area.bottom() - bottomMargin * perPixel)) < 4,
                 qPrintable(QStringLiteral("X axis at %1 pt").arg(axisY)));
        // And the labels are there, between the axes and the printable area's edges.
        int inked = 0;
        for (int x = int(area.left()); x < axisX - 2; ++x) inked += darkIn(true, x) > 0;
        QVERIFY2(inked > 10, qPrintable(QStringLiteral("%1 columns of labels").arg(inked)));
    }

    // Exports and printing to a file replace only a regular file: a named pipe is refused
    // at once (a reader is kept open, so that writing into it would not wait), and a
    // symbolic link is followed to its file and stays a link.
    void exportsReplaceOnlyRegularFilesAndFollowLinks_data() {
        QTest::addColumn<QString>("item");
        QTest::newRow("png") << "ExportPlotPNG1";
        QTest::newRow("pdf") << "ExportPlotPDF1";
        QTest::newRow("svg") << "ExportPlotSVG1";
        QTest::newRow("print") << "Print1";
    }
    void exportsReplaceOnlyRegularFilesAndFollowLinks() {
        QFETCH(QString, item);
        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        const QString pipe = dir.filePath(QStringLiteral("pipe-") + item);
        const QString real = dir.filePath(QStringLiteral("real-") + item);
        const QString link = dir.filePath(QStringLiteral("link-") + item);
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(QFile::link(real, link));
        QString target;
        form->askSaveFileName = [&](const FileDialogRequest&) { return target; };
        const auto saved = runPrintDialog;
        runPrintDialog = [&](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(target);
            return true;
        };

        target = pipe;
        form->action(item)->trigger();
        QCOMPARE(rec.messages.size(), size_t(1));
        QVERIFY2(QString::fromStdString(rec.messages[0].text).contains("not a regular file"),
                 rec.messages[0].text.c_str());
        char byte;
        QCOMPARE(::read(reader, &byte, 1), ssize_t(0));
        QVERIFY(QFileInfo(pipe).isFile() == false && QFileInfo(pipe).exists());

        target = link;
        form->action(item)->trigger();
        QCOMPARE(rec.messages.size(), size_t(1));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(real).size() > 3);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System).filter(".~"),
                 QStringList());
        runPrintDialog = saved;
        ::close(reader);
    }

    // A file read through the menu is remembered with its command: choosing it again reads
    // it the same way without asking. The list keeps the ten newest and forgets a file gone.
    void recentFilesReadAgainTheSameWay() {
        RecentFiles recent(QStringLiteral("graph1d"));
        for (const RecentFile& f : recent.entries()) recent.remove(f.path);
        spectre s;
        s.resize(3, 1, 1);
        s.reset();
        s.z = {7, 8, 9};
        const QString file = path("again.1D");
        saveSpectre(s, file.toStdString());
        int dialogs = 0;
        form->askOpenFileName = [&](const FileDialogRequest&) {
            ++dialogs;
            return file;
        };
        form->action(QStringLiteral("ReadB"))->trigger();
        QCOMPARE(dialogs, 1);
        QCOMPARE(form->curveBox(2)->currentText(), QStringLiteral("again"));
        QCOMPARE(recent.entries().size(), 1);
        QCOMPARE(recent.entries()[0].command, QStringLiteral("ReadB"));
        QCOMPARE(recent.entries()[0].path, file);

        ws.liste1D.removeByName("again");
        form->curveBox(2)->setEditText(QStringLiteral("A1"));
        auto* menu = form->findChild<QMenu*>(QStringLiteral("RecentFiles1"));
        QVERIFY(menu);
        Q_EMIT menu->aboutToShow();
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("&1 again.1D"));
        menu->actions()[0]->trigger();
        QCOMPARE(dialogs, 1);
        QCOMPARE(form->curveBox(2)->currentText(), QStringLiteral("again"));
        QVERIFY(ws.liste1D.find("again"));

        for (int n = 0; n < 12; ++n) recent.add({QString(), path("f%1.1D").arg(n)});
        const QList<RecentFile> kept = RecentFiles(QStringLiteral("graph1d")).entries();
        QCOMPARE(kept.size(), 10);
        QCOMPARE(kept.first().path, path("f11.1D"));
        QCOMPARE(kept.last().path, path("f2.1D"));

        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        Q_EMIT menu->aboutToShow();
        menu->actions()[0]->trigger();
        QCOMPARE(rec.messages.size(), size_t(1));
        QCOMPARE(rec.messages[0].kind, MessageKind::Warning);
        QCOMPARE(recent.entries().size(), 9);
    }

    void droppedFileIsReadIntoSlotA() {
        spectre s;
        s.resize(5, 1, 1);
        s.reset();
        s.x = {0, 1, 2, 3, 4};
        s.z = {1, 2, 3, 4, 5};
        s.typX = "raw";
        const QString file = path("dropped.1D");
        saveSpectre(s, file.toStdString());
        QVERIFY(dropFile(form, file));
        QCOMPARE(form->curveBox(1)->currentText(), QStringLiteral("dropped"));
        QCOMPARE(valuesOf(chart()->findSeries(1)), (std::vector<double>{1, 2, 3, 4, 5}));
        QCOMPARE(RecentFiles(QStringLiteral("graph1d")).entries().first().path, file);

        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        QFile unknown(path("notes.xyz"));
        QVERIFY(unknown.open(QIODevice::WriteOnly));
        unknown.close();
        QVERIFY(dropFile(form, unknown.fileName()));
        QCOMPARE(rec.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(rec.messages[0].text).contains("notes.xyz"));
        QCOMPARE(form->curveBox(1)->currentText(), QStringLiteral("dropped"));
    }

    void closeRequestReleasesTheWindowAndFrameCloseMinimises() {
        QMdiArea area;
        area.resize(800, 600);
        area.show();
        auto* extra = new Tgraph1dform(ws);
        QMdiSubWindow* frame = area.addSubWindow(extra);
        frame->show();
        frame->close();
        QVERIFY(frame->isMinimized());
        QCOMPARE(area.subWindowList().size(), 1);
        QPointer<Tgraph1dform> guard(extra);
        extra->releaseWindow();
        QVERIFY(guard); // freed once the caller is done
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
        QCOMPARE(area.subWindowList().size(), 0);
    }
};

int main(int argc, char** argv) {
    // Created before the form and chart, which need an application, and destroyed after the test
    // object. The exit code is the number of failed tests.
    KestrelApplication app(argc, argv);
    Graph1dTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_graph1d.moc"
