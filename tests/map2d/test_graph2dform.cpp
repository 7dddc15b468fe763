#include "../common/published.h"
#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/errors.h"
#include "common/notifier.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "files/nexus.h"
#include "files/spectrumfile.h"
#include "gui/application.h"
#include "gui/colourbar.h"
#include "gui/numberbox.h"
#include "gui/printing.h"
#include "gui/recentfiles.h"
#include "gui/refillingcombobox.h"
#include "gui/windowarrangement.h"
#include "gui/windowregistry.h"
#include "gui/xygraph.h"
#include "gui/xygraphqcp.h"
#include "map2d/graph2dform.h"
#include "map2d/lecturemzooptionsform.h"
#include "map2d/mapcolourscale.h"
#include "map2d/mapfileactions.h"
#include "map2d/maptoolspanel.h"
#include "map2d/mapview.h"
#include "store/demo.h"
#include "store/lists.h"
#include "views/colourscale.h"
#include "views/mapoverlay.h"
#include "views/uniformpalettes.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>

using namespace kestrel;
using kestrel::test::hasChange;
using kestrel::test::publishedNames;

namespace {

// Stands in for the main window: counts the "data changed" messages and answers them with a
// refresh of the map window, as the main window does.
// The window that holds the map window: it hears the operation presets.
class Host : public QWidget, public OperationDialogs {
public:
    std::vector<std::pair<bool, QString>> presets;
    void presetOperation(bool scalar, const QString& operation) override {
        presets.emplace_back(scalar, operation);
    }
};

// Looks a control up by object name anywhere below w, and by type as well: the right name on
// another class is not a match. The result is never null, so callers use it without a check.
template <typename T> T* find(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    // qFatal ends the whole run and prints the missing name, which is easier to trace than a null
    // pointer used later in a test.
    if (!c) qFatal("control %s not found", name);
    return c;
}

// The colours of the cursor lines and of the line cut.
constexpr QRgb kRedRow = 0xFF7F0000, kRedColumn = 0xFFFF0000;
// The row and column lines of one cursor differ in shade (0x7F against 0xFF), so a scan across the
// image can tell which of the two it has met.
constexpr QRgb kBlueRow = 0xFF00007F, kBlueColumn = 0xFF0000FF;
constexpr QRgb kLineCut = 0xFFFFFF00;

// The x of the pixels of row y in colour c, and the y of those of column x.
QList<int> columnsOf(const QImage& image, int y, QRgb c) {
    QList<int> out;
    // The comparison is exact, so a blended or smoothed pixel does not count. The positions come
    // out in ascending order, which lets tests compare the list directly with an expected one.
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == c) out << x;
    return out;
}
QList<int> rowsOf(const QImage& image, int x, QRgb c) {
    QList<int> out;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == c) out << y;
    return out;
}
// The whole numbers from first upwards: run(5, 3) is 5, 6, 7. Used to state where a painted line
// starts and how many pixels thick it must be.
QList<int> run(int first, int count) {
    QList<int> out;
    for (int k = 0; k < count; ++k) out << first + k;
    return out;
}

// A map of nx x ny points with x = i, y = j and z = f(i, j), in liste2D.
template <typename F> spectre& makeMap(spectlist& maps, const char* name, int nx, int ny, F f) {
    spectre& s = *maps.at(maps.create(name, nx, ny, 1));
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const std::size_t k = s.index(i, j);
            s.x[k] = i;
            s.y[k] = j;
            s.z[k] = f(i, j);
        }
    return s;
}

// Sends the two events a real drop would bring, in the same order. False means that the target
// refused the drag on entry, in which case no drop is sent, or that it refused the drop itself.
bool dropFile(QWidget* target, const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event and the mime data can live on the stack
    // and the answer can be read on the next line.
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

class Graph2DTest : public QObject {
    Q_OBJECT
    Workspace ws;
    std::unique_ptr<Host> host;
    // Created as a child of host and destroyed with it, so this pointer is valid only from init()
    // to cleanup().
    Tgraph2DForm* form = nullptr;
    // Holds both the settings and the files a test writes. It is replaced in init(), so settings
    // saved by one test are not read by the next.
    std::unique_ptr<QTemporaryDir> dir;

    MapView* view() { return find<MapView>(form, "ImgView"); }
    // Grabs the viewport and not the whole view, so pixel (0, 0) is the origin that imageOffset()
    // and the mouse positions use. Unlike bitmap(), the result includes what is painted over the
    // image, such as cursor lines and ticks. Grabbed pixels and view coordinates agree at a device
    // pixel ratio of 1.
    QImage grabView() {
        return view()->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    QImage grabBar() {
        return find<ColourBar>(form, "ColorScale")
            ->grab()
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    }
    // Works by setting the text of the selector, to which the form reacts before the call returns.
    // Setting the text already there is no change and selects nothing anew.
    void select(const char* name) {
        find<QComboBox>(form, "choixspectre")->setEditText(QString::fromLatin1(name));
    }
    // Gray has no pure reds or blues, so the cursor lines are told apart from the image.
    void useGray() {
        find<QComboBox>(form, "palettecombo")->setCurrentText(QStringLiteral("Gray"));
    }
    // The view pixels a cursor line over column (or row) index covers now.
    PixelSpan lineColumns(int index) {
        // The expected span comes from the same function as the drawing rule, so tests take only
        // its first pixel from here and state the thickness themselves.
        return cursorLineSpan(index, view()->imageOffset().x(), form->zoom(), view()->stretchX());
    }
    PixelSpan lineRows(int index) {
        return cursorLineSpan(index, view()->imageOffset().y(), form->zoom(), view()->stretchY());
    }
    // The view pixel of the main view that maps to fractional point (xc, yc).
    QPointF pixelOf(double xc, double yc) {
        const QPointF o = view()->imageOffset();
        // The sliders hold percentages: 200 stands for a factor of 2.
        const double sx = find<QSlider>(form, "ScaleSx")->value() / 100.0;
        const double sy = find<QSlider>(form, "ScaleSy")->value() / 100.0;
        // Whole coordinates fall on the left or top edge of a point and .5 on its middle, hence
        // the many .5 arguments. With zoom 1 and a horizontal stretch of 200, xc = 10.5 lies 21
        // pixels right of the image's edge.
        return {o.x() + xc * form->zoom() * sx, o.y() + yc * form->zoom() * sy};
    }

private Q_SLOTS:
    void init() {
        dir.reset(new QTemporaryDir);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir->path());
        ws.liste1D.clear();
        ws.liste2D.clear();
        ws.liste3D.clear();
        fillDemonstrationSpectra(ws);
        host.reset(new Host);
        host->resize(700, 700);
        form = new Tgraph2DForm(ws, host.get());
        form->resize(600, 670);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }
    void cleanup() { host.reset(); }

    // The cursor and mouse boxes have no labels: their tooltips say what each holds, in the
    // units of the shown map's axis words.
    void readoutTooltipsNameTheirQuantityAndUnit() {
        QCOMPARE(find<QLineEdit>(form, "Xpos1")->toolTip(),
                 QStringLiteral("Red cursor: x, in channel of its point"));
        QVERIFY(
            find<QLineEdit>(form, "XcrtBox")->toolTip().startsWith(QStringLiteral("Xposition")));
        spectre* proj = ws.liste2D.find("PROJ");
        proj->typX = "deg";
        proj->typY = "q";
        select("PROJ");
        QCOMPARE(find<QLineEdit>(form, "Xpos2")->toolTip(),
                 QString::fromUtf8("Blue cursor: angle, in ° of its point"));
        QCOMPARE(find<QLineEdit>(form, "YCrtBox")->toolTip(),
                 QString::fromUtf8("Yposition: q, in Å⁻¹ of the point under the mouse"));
        QVERIFY(find<QLineEdit>(form, "Zval1")->toolTip().contains(QStringLiteral("value z")));
    }

    void startsWithRedPaletteAndPublishesTheRedCursorCuts() {
        QCOMPARE(find<QComboBox>(form, "palettecombo")->currentText(), QStringLiteral("Red"));
        QCOMPARE(form->selectedName(), QStringLiteral("ACUP"));
        const spectre* c1h = ws.liste1D.find("C1H");
        const spectre* c1v = ws.liste1D.find("C1V");
        QVERIFY(c1h && c1v);
        QCOMPARE(c1h->nx, 128);
        const spectre& acup = *ws.liste2D.find("ACUP");
        QCOMPARE(c1h->z[c1h->index(64, 0)], acup.z[acup.index(64, 0)]);
        QCOMPARE(c1v->z[c1v->index(64, 0)], acup.z[acup.index(0, 64)]);
        // Autoscale wrote the range: the maximum maps to 255.
        QCOMPARE(form->byteImage().at(64, 64), 255);
        QCOMPARE(find<QLabel>(form, "scale5")->text(), QStringLiteral("1E+002"));
    }

    void leftClickMovesTheRedCursorAndPublishesItsCuts() {
        ws.publishChanges();
        // A real click (whole view pixels) goes through the view's signal.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, pixelOf(3, 4).toPoint());
        QCOMPARE(form->cursors().ix1, 3);
        QCOMPARE(form->cursors().iy1, 4);
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(10.7, 20.2));
        QCOMPARE(form->cursors().ix1, 10);
        QCOMPARE(form->cursors().iy1, 20);
        QCOMPARE(find<NumberBox>(form, "Xpos1")->value(), 10.0);
        QCOMPARE(find<NumberBox>(form, "Ypos1")->value(), 20.0);
        // The cuts are told to the views that show them; the map did not change.
        const std::vector<SpectrumChangeEvent> changes = ws.publishChanges();
        QVERIFY(hasChange(changes, 1, "C1H") && hasChange(changes, 1, "C1V"));
        QVERIFY(!hasChange(changes, 2, "ACUP"));
        QCOMPARE(form->cursorMarks().red.column, 10);
        QCOMPARE(form->cursorMarks().red.row, 20);
        const spectre& acup = *ws.liste2D.find("ACUP");
        const spectre& c1h = *ws.liste1D.find("C1H");
        QCOMPARE(c1h.z[c1h.index(5, 0)], acup.z[acup.index(5, 20)]);
        // Both cursors inside: PH and PV are published and somme holds the box sum.
        QVERIFY(ws.liste1D.find("PH"));
        QVERIFY(find<NumberBox>(form, "somme")->value() > 0);
    }

    void blueCursorOnColumnZeroIsNotReplotted() {
        form->ImgViewMouseDown(Qt::RightButton, pixelOf(0.5, 30.5));
        QCOMPARE(form->cursors().ix2, 0);
        spectre* c2h = ws.liste1D.find("C2H");
        QVERIFY(c2h);
        QCOMPARE(c2h->nx, 128);
        c2h->z[0] = -42; // a replot must leave the published cut alone
        form->CursorsReplot();
        QCOMPARE(ws.liste1D.find("C2H")->z[0], -42.0);
        auto* chart = form->findChild<QWidget*>(QStringLiteral("XYcoupe"));
        QVERIFY(chart);
    }

    void zoomTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("gauge");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("shown");
        QTest::newRow("50 with space") << "50 %" << -30 << 0.5 << "50%";
        QTest::newRow("800 as typed") << "800" << 90 << 8.0 << "800%";
        QTest::newRow("1600 beyond the gauge") << "1600%" << 100 << 16.0 << "1600%";
        QTest::newRow("2000") << "2000" << 100 << 20.0 << "2000%";
        QTest::newRow("5 below the gauge") << "5" << -100 << 0.05 << "5%";
        QTest::newRow("zero restores") << "0" << 0 << 1.0 << "100%";
        QTest::newRow("2500 restores") << "2500" << 0 << 1.0 << "100%";
    }
    // The zoom typed is the zoom drawn, by both views, and the box says it.
    void zoomTexts() {
        QFETCH(QString, text);
        QFETCH(int, gauge);
        QFETCH(double, zoom);
        QFETCH(QString, shown);
        auto* combo = find<QComboBox>(form, "ScaleCombo");
        combo->setEditText(text);
        QCOMPARE(find<QSlider>(form, "ScaleBar")->value(), gauge);
        QVERIFY(std::fabs(form->zoom() - zoom) < 1e-9);
        QCOMPARE(view()->zoom(), form->zoom());
        QCOMPARE(find<MapView>(form, "ImgView32Dst")->zoom(), form->zoom());
        QCOMPARE(combo->currentText(), shown);
        QCOMPARE(view()->scaledSize().width(), 128 * zoom);
    }

    void theZoomBoxSaysTheZoomDrawnWhateverSetIt() {
        auto* combo = find<QComboBox>(form, "ScaleCombo");
        QVERIFY(combo->toolTip().contains(QStringLiteral("1% to 2000%")));
        find<QSlider>(form, "ScaleBar")->setValue(90);
        QCOMPARE(combo->currentText(), QStringLiteral("794%")); // 10^0.9
        form->ImgViewMouseWheel(120);
        QCOMPARE(combo->currentText(), QStringLiteral("874%")); // 1.1 times 7.94
        form->ImgViewMouseWheel(-120);
        QCOMPARE(combo->currentText(), QStringLiteral("794%"));
        find<QPushButton>(form, "StretchButton")->click();
        QCOMPARE(combo->currentText(),
                 QString::number(qRound(form->zoom() * 100)) + QLatin1Char('%'));
        QCOMPARE(view()->zoom(), form->zoom());
    }

    // Stretch changes the size at which the image is drawn, not the image. 128 points at 200% are
    // 256 view pixels, and at 1000% they are 1280, while the bitmap stays 128 x 128.
    void stretchWidensTheMainViewAndTheClickMapping() {
        find<QSlider>(form, "ScaleSx")->setValue(200);
        QCOMPARE(view()->scaledSize(), QSizeF(256, 128));
        // The image stays one pixel per point: the stretch is applied when drawing.
        QCOMPARE(view()->bitmap().size(), QSize(128, 128));
        // The second view ignores the stretch sliders.
        QCOMPARE(find<MapView>(form, "ImgView32Dst")->scaledSize(), QSizeF(128, 128));
        find<QSlider>(form, "ScaleSy")->setValue(1000);
        find<QSlider>(form, "ScaleSx")->setValue(1000);
        QCOMPARE(view()->bitmap().size(), QSize(128, 128));
        QCOMPARE(view()->scaledSize(), QSizeF(1280, 1280));
        find<QSlider>(form, "ScaleSx")->setValue(200);
        find<QSlider>(form, "ScaleSy")->setValue(100);
        // Read only after the sliders have their final values, because an image of another size
        // can lie elsewhere in the viewport.
        const QPointF o = view()->imageOffset();
        form->ImgViewMouseDown(Qt::LeftButton, QPointF(o.x() + 41, o.y() + 5.5));
        QCOMPARE(form->cursors().ix1, 20); // 41 / 1 / 2 = 20.5
        QCOMPARE(form->cursors().iy1, 5);
    }

    void palettesAndTheColourBar() {
        auto* palette = find<QComboBox>(form, "palettecombo");
        palette->setCurrentText(QStringLiteral("Custom"));
        const QRect r = find<ColourBar>(form, "ColorScale")->barRect();
        // Sampled one pixel inside each end of the bar. Palette index 0 is at the bottom and index
        // 255 at the top.
        const int x = r.center().x(), bottom = r.bottom() - 1, top = r.top() + 1;
        QCOMPARE(grabBar().pixel(x, bottom), 0xFF40BFBFu);
        palette->setCurrentText(QStringLiteral("Gray"));
        find<QCheckBox>(form, "InvertCheckBox")->click();
        const QImage inverted = grabBar();
        QCOMPARE(inverted.pixel(x, bottom), 0xFFFFFFFFu); // index 0 white
        QCOMPARE(inverted.pixel(x, top), 0xFF000000u);
        // The maximum of ACUP (index 255) is black in the main view.
        QCOMPARE(find<MapView>(form, "ImgView32Dst")->bitmap().pixel(64, 64), 0xFF000000u);
    }

    void zLogClickCorrectsANonPositiveMinimum() {
        // A range typed by hand: AutoScale is off.
        find<QCheckBox>(form, "AutoScaleCheckBox")->click();
        QVERIFY(!find<QCheckBox>(form, "AutoScaleCheckBox")->isChecked());
        auto* zmin = find<NumberBox>(form, "ZminBox");
        zmin->setValue(0);
        find<NumberBox>(form, "ZmaxBox")->setValue(100);
        find<QCheckBox>(form, "ZlogCheckBox")->click();
        QCOMPARE(zmin->value(), 1.0);
        QCOMPARE(find<QLabel>(form, "scale3")->text(), QStringLiteral("1E+001"));
    }

    void masksExtractionAndRotationFromTheCursors() {
        find<NumberBox>(form, "Xpos1")->setValue(10);
        find<NumberBox>(form, "Ypos1")->setValue(20);
        find<NumberBox>(form, "Xpos2")->setValue(19);
        find<NumberBox>(form, "Ypos2")->setValue(24);
        find<QPushButton>(form, "MaskButton")->click();
        QVERIFY(ws.liste2D.find("Masque1"));
        QCOMPARE(ws.liste2D.find("Masque1")->z[ws.liste2D.find("Masque1")->index(15, 22)], 0.0);
        auto* kind = find<QComboBox>(form, "TypeMaskCombo");
        kind->setCurrentIndex(2);
        QCOMPARE(find<QLabel>(form, "ExpliLabel")->text(),
                 QStringLiteral("Le curseur rouge représente le centre du cercle, le curseur "
                                "bleu un point du cercle"));
        find<QPushButton>(form, "MaskButton")->click();
        QVERIFY(ws.liste2D.find("Masque1_Z"));

        form->tools().Extractselection1Click();
        const spectre* e = ws.liste2D.find("ACUP_e");
        QVERIFY(e);
        QCOMPARE(e->nx, 10);
        QCOMPARE(e->ny, 5);
        QCOMPARE(form->cursors().ix2, 9);
        QCOMPARE(form->cursors().iy2, 4);
        QCOMPARE(form->selectedName(), QStringLiteral("ACUP"));

        find<NumberBox>(form, "RotationAngleBox")->setValue(90);
        form->tools().Rotation1Click();
        QVERIFY(ws.liste2D.find("ACUP_r"));
        QCOMPARE(form->cursors().ix2, ws.liste2D.find("ACUP_r")->nx - 1);
    }

    void deletingSelectsTheHighestSlot() {
        ws.liste2D.create("FIFTH", 4, 4, 1); // slot 4
        find<QComboBox>(form, "choixspectre")->setEditText(QStringLiteral("ACDOWN"));
        form->Supprimer2DClick();
        QCOMPARE(ws.liste2D.indexOf("ACDOWN"), -1);
        QCOMPARE(form->selectedName(), QStringLiteral("FIFTH"));
        form->Supprimer2DClick();
        QCOMPARE(form->selectedName(), QStringLiteral("PROJ"));
        while (!form->selectedName().isEmpty()) form->Supprimer2DClick();
        QCOMPARE(view()->bitmap().isNull(), true);
        form->tools().Supprimer3DClick();
        QCOMPARE(ws.liste3D.indexOf("data3D"), -1);
        QCOMPARE(find<QComboBox>(form, "ChoixSpectre3D")->currentText(), QString());
    }

    void projectionOfThe3DSpectrumGoesToAMapOfItsOwn() {
        const std::vector<double> acup = ws.liste2D.find("ACUP")->z.values();
        const auto count = [this] {
            int n = 0;
            for (int slot = 1; slot <= spectlist::kSlots; ++slot)
                n += ws.liste2D.at(slot) != nullptr;
            return n;
        };
        const int slots = count();
        find<QRadioButton>(form, "XprojectionY")->setChecked(true);
        find<QRadioButton>(form, "YprojectionX")->setChecked(true);
        find<QPushButton>(form, "ReplotButton")->click();
        // The selected map is left alone; the projection is data3D_k21, now shown.
        QCOMPARE(ws.liste2D.find("ACUP")->z, acup);
        QCOMPARE(ws.liste2D.find("ACUP")->nx, 128);
        const spectre& p = *ws.liste2D.find("data3D_k21");
        QCOMPARE(p.nx, 64);
        QCOMPARE(p.ny, 32);
        QCOMPARE(p.x[p.index(7, 3)], 7.0);
        QCOMPARE(form->selectedName(), QStringLiteral("data3D_k21"));
        QCOMPARE(form->byteImage().width, 64);
        // Replotted, it replaces its own map, not another.
        find<QPushButton>(form, "ReplotButton")->click();
        QCOMPARE(count(), slots + 1);
        // A slice sets the lt range from the planes, and goes to data3D_k12 with the default
        // axes: slice 3 is plane 2 of data3D.
        find<QRadioButton>(form, "XprojectionX")->setChecked(true);
        find<QRadioButton>(form, "YprojectionY")->setChecked(true);
        auto* choice3D = find<QComboBox>(form, "ChoixSpectre3D");
        choice3D->setEditText(QString());
        choice3D->setEditText(QStringLiteral("data3D"));
        auto* slice = find<QSpinBox>(form, "SliceNumber");
        QCOMPARE(slice->maximum(), 8);
        slice->setValue(3);
        QCOMPARE(find<NumberBox>(form, "ltMinProj")->value(), 1.01);
        QCOMPARE(find<NumberBox>(form, "ltMaxProj")->value(), 2.0);
        const spectre& t = *ws.liste3D.find("data3D");
        const spectre& k12 = *ws.liste2D.find("data3D_k12");
        QCOMPARE(k12.nx, 32);
        QCOMPARE(k12.ny, 64);
        QCOMPARE(k12.z[k12.index(5, 9)], t.z[t.index(5, 9, 2)]);
        QCOMPARE(form->selectedName(), QStringLiteral("data3D_k12"));
        QCOMPARE(ws.liste2D.find("ACUP")->z, acup);
    }

    void ticksLabelTheCoordinates() {
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("300%"));
        form->resize(1000, 900);
        view()->horizontalScrollBar()->setValue(0);
        find<QPushButton>(form, "PlotTicksButton")->click();
        QStringList xs;
        for (const auto& m : view()->marks())
            if (m.line.y1() != m.line.y2()) xs << m.text;
        QCOMPARE(xs.mid(0, 5), (QStringList{"0", "20", "40", "60", "80"}));
    }

    void operationItemsPresetTheDialogs() {
        form->findChild<QAction*>(QStringLiteral("Soustraction1"))->trigger(); // between spectra
        form->findChild<QAction*>(QStringLiteral("Division1"))->trigger();     // with a scalar
        QCOMPARE(host->presets, (std::vector<std::pair<bool, QString>>{{false, "-"}, {true, "/"}}));
        // A map window on its own has no dialogs to preset: nothing happens.
        Tgraph2DForm alone(ws);
        alone.findChild<QAction*>(QStringLiteral("Division1"))->trigger();
        QCOMPARE(host->presets.size(), size_t(2));
    }

    void exportsThroughTheSaveDialog() {
        QString chosen;
        form->fileActions().runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        chosen = dir->filePath(QStringLiteral("acup.bin"));
        form->fileActions().SaveToBinarysigned32bits1Click();
        QCOMPARE(QFileInfo(chosen).size(), 128 * 128 * 4);
        chosen = dir->filePath(QStringLiteral("acup.bmp"));
        form->fileActions().SavetoBitmap1Click();
        QCOMPARE(form->fileActions().saveDialog()->defaultSuffix(), QStringLiteral("bmp"));
        QImage bmp(chosen);
        QCOMPARE(bmp.size(), QSize(128, 128));
        QCOMPARE(bmp.pixel(64, 64), view()->bitmap().pixel(64, 64));

        // Saving to an existing NeXus file warns and leaves the file alone.
        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        chosen = dir->filePath(QStringLiteral("taken.nxs"));
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        form->fileActions().SavetoNeXuS1Click();
        QCOMPARE(rec.messages.size(), size_t(1));
        QCOMPARE(rec.messages[0].text, std::string("The file already exists"));
        QCOMPARE(QFileInfo(chosen).size(), 1);
    }

    void aBitmapTooLargeForItsFileIsRefusedBeforeItIsBuilt() {
        ws.liste2D.create("WIDE", 2400, 2240, 1); // at stretch 10: 2.15 GB of pixels
        select("WIDE");
        find<QSlider>(form, "ScaleSx")->setValue(1000);
        find<QSlider>(form, "ScaleSy")->setValue(1000);
        const QString chosen = dir->filePath(QStringLiteral("wide.bmp"));
        form->fileActions().runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        QVERIFY_THROWS_EXCEPTION(IoError, form->fileActions().SavetoBitmap1Click());
        QVERIFY(!QFile::exists(chosen));
    }

    // PNG and TIFF beside the 32-bit bitmap: the main view's bitmap as shown, read back.
    void imageExportsReadBack_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "ExportPNG1"
                             << "png";
        QTest::newRow("tiff") << "ExportTIFF1"
                              << "tiff";
    }
    void imageExportsReadBack() {
        QFETCH(QString, item);
        QFETCH(QString, format);
        const QString chosen = dir->filePath(QStringLiteral("map.") + format);
        form->fileActions().runFileDialog = [&](QFileDialog* d) {
            [&] {
                QCOMPARE(d->defaultSuffix(), format);
                QCOMPARE(d->selectedFiles().value(0).section(QLatin1Char('/'), -1),
                         QStringLiteral("ACUP.") + format);
            }();
            return chosen;
        };
        find<QSlider>(form, "ScaleSx")->setValue(200);
        form->findChild<QAction*>(item)->trigger();
        const QImage image(chosen);
        QCOMPARE(image.size(), QSize(256, 128));
        QCOMPARE(image.pixel(129, 64), view()->exportImage().pixel(129, 64));

        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        form->fileActions().runFileDialog = [](QFileDialog*) {
            return QStringLiteral("/nonexistent/m.png");
        };
        form->findChild<QAction*>(item)->trigger();
        QCOMPARE(rec.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(rec.messages[0].text).contains("/nonexistent/m.png"));
    }

    void printGoesThroughTheDialog() {
        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        QString target = dir->filePath(QStringLiteral("map.pdf"));
        const auto saved = runPrintDialog;
        runPrintDialog = [&](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(target);
            return true;
        };
        form->findChild<QAction*>(QStringLiteral("PrintForm"))->trigger();
        QFile pdf(target);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
        target = QStringLiteral("/nonexistent/map.pdf");
        form->PrintFormClick();
        runPrintDialog = saved;
        QCOMPARE(rec.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(rec.messages[0].text).contains(target));
    }

    // A map read through the menu is read again by the same command from the recent files,
    // without a dialog; a dropped one by the reader of its extension.
    void recentFilesAndDroppedFiles() {
        spectre map;
        map.resize(8, 4, 1);
        map.reset();
        map.z.assign(map.z.size(), 3);
        const QString file = dir->filePath(QStringLiteral("again.2D"));
        saveSpectre(map, file.toStdString());
        int dialogs = 0;
        form->fileActions().runFileDialog = [&](QFileDialog*) {
            ++dialogs;
            return file;
        };
        form->findChild<QAction*>(QStringLiteral("open"))->trigger();
        QCOMPARE(form->selectedName(), QStringLiteral("again"));
        const QList<RecentFile> recent = RecentFiles(QStringLiteral("graph2d")).entries();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent[0].command, QStringLiteral("open"));

        ws.liste2D.removeByName("again");
        form->showSpectrum(QStringLiteral("ACUP"));
        auto* menu = form->findChild<QMenu*>(QStringLiteral("RecentFiles1"));
        Q_EMIT menu->aboutToShow();
        menu->actions().value(0)->trigger();
        QCOMPARE(dialogs, 1);
        QCOMPARE(form->selectedName(), QStringLiteral("again"));
        QCOMPARE(ws.liste2D.find("again")->nx, 8);

        map.resize(3, 3, 2);
        const QString volume = dir->filePath(QStringLiteral("dropped.3D"));
        saveSpectre(map, volume.toStdString());
        QVERIFY(dropFile(form, volume));
        QCOMPARE(ws.liste3D.find("dropped")->nz, 2);
        QCOMPARE(find<QComboBox>(form, "ChoixSpectre3D")->currentText(), QStringLiteral("dropped"));
        QCOMPARE(RecentFiles(QStringLiteral("graph2d")).entries()[0].path, volume);
        QCOMPARE(RecentFiles(QStringLiteral("graph2d")).entries()[0].command, QString());
    }

    // A NeXus file of other software holding several NXdata groups: the window asks which,
    // proposing the one read by default; Cancel reads nothing; a stack of maps is a 3D
    // spectrum.
    void aNexusFileWithSeveralDataGroupsAsksWhichToRead() {
        const QString conventions = QStringLiteral(NEXUS_CONVENTIONS "/");
        QString chosen = conventions + "several-created.nxs";
        form->fileActions().runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        QStringList offered;
        QString proposed, answer = QStringLiteral("entry1/alpha");
        form->fileActions().chooseNexusGroup = [&](const QStringList& groups, const QString& p) {
            offered = groups;
            proposed = p;
            return answer;
        };
        form->fileActions().ReadfromNeXus1Click();
        QCOMPARE(offered, (QStringList{"entry1/zeta", "entry1/alpha"}));
        QCOMPARE(proposed, QStringLiteral("entry1/zeta"));
        const spectre* s = ws.liste2D.find("several-created");
        QVERIFY(s);
        QCOMPARE(s->z, (std::vector<double>{50, 51, 52, 53}));

        answer.clear();
        chosen = conventions + "several-named.nxs";
        form->fileActions().ReadfromNeXus1Click();
        QVERIFY(!ws.liste2D.find("several-named"));

        // One group with a signal: nothing to ask.
        offered.clear();
        chosen = conventions + "stack.nxs";
        form->fileActions().ReadfromNeXus1Click();
        QVERIFY(offered.isEmpty());
        const spectre* stack = ws.liste3D.find("stack");
        QVERIFY(stack);
        QCOMPARE(stack->nz, 3);
        QVERIFY(!ws.liste2D.find("stack"));
        QCOMPARE(find<QComboBox>(form, "ChoixSpectre3D")->currentText(), QStringLiteral("stack"));

        // The dialog itself: the proposed group is the one shown first.
        form->fileActions().chooseNexusGroup = nullptr;
        chosen = conventions + "several-named.nxs";
        // The file is listed by the HDF helper first (events run meanwhile): the dialog is
        // answered once it is the modal window.
        QString shown, dialogName;
        QTimer dialogAnswer;
        connect(&dialogAnswer, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            dialogAnswer.stop();
            shown = d->textValue();
            dialogName = d->objectName();
            d->setTextValue(QStringLiteral("entry1/zeta"));
            d->accept();
        });
        dialogAnswer.start(5);
        form->fileActions().ReadfromNeXus1Click();
        QVERIFY(!dialogAnswer.isActive());
        QCOMPARE(dialogName, QStringLiteral("NexusGroupDialog"));
        QCOMPARE(shown, QStringLiteral("entry1/alpha"));
        QCOMPARE(ws.liste2D.find("several-named")->z, (std::vector<double>{1, 2, 3, 4}));
    }

    void hadasReadRefillsTheSelector() {
        const QString path = dir->filePath(QStringLiteral("run12.img"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int n = 0; n < 65536; ++n) f.write("1\n");
        f.close();
        form->fileActions().runFileDialog = [path](QFileDialog*) { return path; };
        form->fileActions().LectureFichierHADAS1Click();
        QVERIFY(ws.liste2D.find("run12"));
        QVERIFY(find<QComboBox>(form, "choixspectre")->findText(QStringLiteral("run12")) >= 0);
    }

    // In the expected text, character n is 1 if graph n is visible. The graphs are ordered
    // horizontal 1, vertical 1, horizontal 2, vertical 2, then the two diagonals: "101000" shows
    // both horizontal cuts and "110000" both cuts of cursor 1.
    void cutKindsShowTheirSeries_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Horizontales") << "Horizontales"
                                      << "101000";
        QTest::newRow("Verticales") << "Verticales"
                                    << "010100";
        QTest::newRow("Curseur 1") << "Curseur 1"
                                   << "110000";
        QTest::newRow("Curseur 2") << "Curseur 2"
                                   << "001100";
        QTest::newRow("DiagonaleX") << "DiagonaleX"
                                    << "000010";
        QTest::newRow("DiagonaleY") << "DiagonaleY"
                                    << "000001";
    }
    void cutKindsShowTheirSeries() {
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        find<QComboBox>(form, "TypeGraphCombo")->setCurrentText(kind);
        QCustomPlot* chart = find<XYGraph>(form, "XYcoupe")->plot();
        // Changing the kind only shows or hides graphs. All six remain in the chart, so their
        // indices are fixed.
        QCOMPARE(chart->graphCount(), 6);
        QString visible;
        for (int n = 0; n < 6; ++n) visible += chart->graph(n)->visible() ? '1' : '0';
        QCOMPARE(visible, shown);
        QCOMPARE(chart->graph(0)->name(), QStringLiteral("Coupe horizontale 1"));
    }

    void diagonalCutAndCircularSum() {
        find<QComboBox>(form, "TypeGraphCombo")->setCurrentText(QStringLiteral("DiagonaleX"));
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(2.5, 3.5));
        form->ImgViewMouseDown(Qt::RightButton, pixelOf(10.5, 5.5));
        QCustomPlot* chart = find<XYGraph>(form, "XYcoupe")->plot();
        QCOMPARE(chart->graph(4)->dataCount(), 9);
        QCOMPARE(chart->graph(5)->dataCount(), 9);
        const spectre& acup = *ws.liste2D.find("ACUP");
        QCOMPARE(chart->graph(4)->data()->at(2)->value, acup.z[acup.index(4, 4)]);
        QVERIFY(form->cursorMarks().diagonal);
        QCOMPARE(form->cursorMarks().blue.column, 10);
        QCOMPARE(form->cursorMarks().blue.row, 5);

        ws.publishChanges();
        find<QSpinBox>(form, "BinningStepBox")->setValue(2);
        const spectre* c = ws.liste1D.find("Circulaire");
        QVERIFY(c);
        // Bin 0 of width 2 around (64, 64): the centre and its four neighbours at distance 1
        // (1 / 2 rounds to 0); the farthest corner (0, 0) at 90.5 gives 45 bins.
        const double centre =
            (acup.z[acup.index(64, 64)] + acup.z[acup.index(63, 64)] + acup.z[acup.index(65, 64)] +
             acup.z[acup.index(64, 63)] + acup.z[acup.index(64, 65)]) /
            5;
        QVERIFY(std::fabs(c->z[0] - centre) < 1e-12);
        QCOMPARE(c->nx, 45);
        QCOMPARE(publishedNames(ws, 1), std::vector<std::string>{"Circulaire"});
    }

    void mapWithoutPlanesIsClickedSafely() {
        ws.liste2D.create("FLAT", 5, 5, 0);
        find<QComboBox>(form, "choixspectre")->setEditText(QStringLiteral("FLAT"));
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(1.5, 1.5));
        form->ImgViewMouseMove(pixelOf(1.5, 1.5));
        form->CursorsReplot();
        QCOMPARE(form->byteImage().width, 5);
        QCOMPARE(form->cursors().ix1, 1);
    }

    void closeRequestReleasesTheWindow() {
        QPointer<Tgraph2DForm> extra = new Tgraph2DForm(ws, host.get());
        extra->releaseWindow();
        QTRY_VERIFY(extra.isNull());
    }

    void imageSizeEnterSetsTheReadWindow() {
        TLectureMZOoptionsForm options;
        auto* size = find<QSpinBox>(&options, "ImageSize");
        size->setValue(1600);
        // The size is taken over when Return is pressed in the box, hence a key press after
        // setValue. Both limits of the read window then receive it.
        QTest::keyClick(size, Qt::Key_Return);
        QCOMPARE(find<QSpinBox>(&options, "XmaxImageMZO")->value(), 1600);
        QCOMPARE(find<QSpinBox>(&options, "YmaxImageMZO")->value(), 1600);
        QCOMPARE(options.options().sampling, 4);
    }

    void mainWindowOpensFourAdditionalMapsAndDeletesTheActiveOne() {
        Tprincipalform principal(ws);
        principal.show();
        for (int n = 0; n < 5; ++n) principal.New2DClick();
        QCOMPARE(principal.mdiArea()->subWindowList().size(), 4);
        QPointer<QWidget> third = principal.additional2D(2);
        QVERIFY(third);
        principal.mdiArea()->setActiveSubWindow(
            qobject_cast<QMdiSubWindow*>(third->parentWidget()));
        principal.DeleteClick();
        QTRY_VERIFY(third.isNull());
        QTRY_COMPARE(principal.mdiArea()->subWindowList().size(), 3);
        principal.New2DClick(); // the slots stay taken
        QCOMPARE(principal.mdiArea()->subWindowList().size(), 3);
        // The close box only minimises a map window.
        QMdiSubWindow* frame = principal.mdiArea()->subWindowList().first();
        frame->close();
        QVERIFY(frame->isMinimized());
        QCOMPARE(principal.mdiArea()->subWindowList().size(), 3);
    }

    // A File menu read that fails says which file and why, and leaves the lists as they
    // were: no empty spectrum of the file's name, no spectrum of that name half replaced.
    void aFailedReadNamesTheFileAndChangesNoList() {
        const QString bad = dir->filePath(QStringLiteral("ACUP"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a file of any of these formats\n");
        f.close();
        const QString missing = dir->filePath(QStringLiteral("none.dat"));
        const struct {
            void (MapFileActions::*read)();
            QString path;
        } cases[] = {
            {&MapFileActions::openClick, bad + QStringLiteral(".2D")},
            {&MapFileActions::openClick, bad + QStringLiteral(".3D")},
            {&MapFileActions::ReadfromKORA1Click, missing},
            {&MapFileActions::ReadfromKORA1Click, bad + QStringLiteral(".dat")},
            {&MapFileActions::LectureFichierHADAS1Click, missing},
            {&MapFileActions::LectureLAMPD171Click, bad + QStringLiteral(".d17")},
            {&MapFileActions::LectureMZO1Click, bad + QStringLiteral(".image")},
            {&MapFileActions::Lireunspectreoldversion1Click, bad + QStringLiteral(".spe")},
            {&MapFileActions::LectureFichier4Colonnes1Click, missing},
        };
        for (const auto& c : cases) {
            if (c.path != missing && !QFileInfo::exists(c.path)) QVERIFY(QFile::copy(bad, c.path));
            const QStringList names2D = spectrumNames(ws.liste2D),
                              names3D = spectrumNames(ws.liste3D);
            const Values acup = ws.liste2D.find("ACUP")->z;
            form->fileActions().runFileDialog = [&c](QFileDialog*) { return c.path; };
            try {
                (form->fileActions().*c.read)();
                QFAIL(qPrintable(QStringLiteral("no error reading ") + c.path));
            } catch (const KestrelError& e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(c.path), e.what());
            }
            QCOMPARE(spectrumNames(ws.liste2D), names2D);
            QCOMPARE(spectrumNames(ws.liste3D), names3D);
            QCOMPARE(ws.liste2D.find("ACUP")->z, acup);
        }
    }

    void nativeAndKoraFilesReadBackIntoTheSelector() {
        QString chosen = dir->filePath(QStringLiteral("ACUP.2D"));
        form->fileActions().runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        form->fileActions().save2DClick();
        QCOMPARE(form->fileActions().saveDialog()->defaultSuffix(), QStringLiteral("2D"));
        QVERIFY(QFile::copy(chosen, dir->filePath(QStringLiteral("copy.2Du"))));
        chosen = dir->filePath(QStringLiteral("copy.2Du"));
        form->fileActions().openClick();
        const spectre* copy = ws.liste2D.find("copy");
        QVERIFY(copy);
        QCOMPARE(copy->z, ws.liste2D.find("ACUP")->z);
        QCOMPARE(form->selectedName(), QStringLiteral("copy"));

        chosen = dir->filePath(QStringLiteral("plate.dat"));
        form->fileActions().SavetoKORA1Click();
        form->fileActions().ReadfromKORA1Click();
        const spectre* plate = ws.liste2D.find("plate");
        QVERIFY(plate);
        QCOMPARE(plate->nx, 128);
        QCOMPARE(plate->z[plate->index(64, 64)], 100.0); // truncated to integers
        QCOMPARE(form->selectedName(), QStringLiteral("plate"));
        // The KORA read refreshed the red cursor's cuts on the new spectrum.
        QCOMPARE(ws.liste1D.find("C1H")->z[0], plate->z[0]);
    }

    // File > Open reads the program's own 2D and 3D files as always, and any other file as a
    // drop does, by the reader of its extension; a file no reader takes is named in a message
    // and changes nothing.
    void openReadsAnyFileByItsExtension() {
        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        spectre run;
        run.resize(9, 8, 1);
        run.reset();
        run.z.assign(run.z.size(), 5);
        QString chosen = dir->filePath(QStringLiteral("run7.nxs"));
        QVERIFY(saveNexus(run, chosen.toStdString(), ws.nexusSave()));
        form->fileActions().runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        form->fileActions().openClick();
        QVERIFY(ws.liste2D.find("run7"));
        QCOMPARE(ws.liste2D.find("run7")->nx, 9);
        QCOMPARE(form->selectedName(), QStringLiteral("run7"));
        QVERIFY(rec.messages.empty());

        chosen = dir->filePath(QStringLiteral("notes.xyz"));
        QFile notes(chosen);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("1 2 3\n");
        notes.close();
        const QStringList before = spectrumNames(ws.liste2D);
        form->fileActions().openClick();
        QCOMPARE(rec.messages.size(), std::size_t(1));
        QVERIFY2(QString::fromStdString(rec.messages[0].text).contains(chosen),
                 rec.messages[0].text.c_str());
        QCOMPARE(spectrumNames(ws.liste2D), before);
        QCOMPARE(form->selectedName(), QStringLiteral("run7"));
    }

    // The float TIFF holds the values of the selected map, row j holding the points (i, j).
    void exportsTheValuesAsFloatTiff() {
        makeMap(ws.liste2D, "VALS", 3, 2, [](int i, int j) { return 0.1 + i + 10 * j; });
        select("VALS");
        const QString chosen = dir->filePath(QStringLiteral("vals.tif"));
        form->fileActions().runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        form->findChild<QAction*>(QStringLiteral("ExportFloatTIFF1"))->trigger();
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.left(4), QByteArray("II*\0", 4));
        QVERIFY(bytes.size() > 6 * 4);
        std::vector<float> values(6);
        std::memcpy(values.data(), bytes.constData() + bytes.size() - 6 * 4, 6 * 4);
        QCOMPARE(values, (std::vector<float>{0.1f, 1.1f, 2.1f, 10.1f, 11.1f, 12.1f}));
    }

    // "Row 0 at the bottom" turns the picture over and nothing else: a click and the arrow
    // keys still name the point under the mouse, the y ticks count upwards, the export is
    // the picture shown, and the choice is there at the next start.
    void rowZeroBottomTurnsOnlyThePictureOver() {
        makeMap(ws.liste2D, "ROWS", 6, 4, [](int i, int j) { return double(i + 10 * j); });
        select("ROWS");
        useGray();
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("1000%"));
        find<NumberBox>(form, "YtickStepBox")->setValue(1);
        find<QCheckBox>(form, "TicksCheckBox")->setChecked(true);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, pixelOf(2.5, 1.5).toPoint());
        const QRect r = view()->bitmapRect();
        QVERIFY(view()->viewport()->rect().contains(r));
        const QImage shown = grabView().copy(r);
        const QImage exported = view()->exportImage();

        auto* box = find<QCheckBox>(form, "RowZeroBottom");
        QVERIFY(!box->isChecked());
        box->click();
        QVERIFY(view()->rowZeroBottom());
        QCOMPARE(view()->bitmapRect(), r);
        // The image and the cursor lines over it, mirrored top to bottom.
        QCOMPARE(grabView().copy(r), shown.mirrored(false, true));
        QCOMPARE(view()->exportImage(), exported.mirrored(false, true));
        // The row on screen just above the bottom edge is row 0.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                          QPoint(int(pixelOf(4.5, 0).x()), r.bottom() - 4));
        QCOMPARE(form->cursors().ix1, 4);
        QCOMPARE(form->cursors().iy1, 0);
        QTest::keyClick(view(), Qt::Key_Up);
        QCOMPARE(form->cursors().iy1, 1);
        std::map<QString, int> tickRow;
        for (const MapView::Mark& m : view()->marks())
            if (m.line.y1() == m.line.y2()) tickRow[m.text] = m.line.y1();
        QVERIFY(tickRow.count(QStringLiteral("0")) && tickRow.count(QStringLiteral("2")));
        QVERIFY(tickRow[QStringLiteral("0")] > tickRow[QStringLiteral("2")]);

        Tgraph2DForm next(ws);
        QVERIFY(find<QCheckBox>(&next, "RowZeroBottom")->isChecked());
        QVERIFY(find<MapView>(&next, "ImgView")->rowZeroBottom());
        box->click();
        QVERIFY(!view()->rowZeroBottom());
    }

    // "Axes" shows the ticks with the axes named by the map's type words, beside the labels
    // and inside the view, also when the image's edges are out of view; off (and "Ticks"
    // off), neither is drawn.
    void axesBoxNamesTheAxesWithTheirUnits_data() {
        QTest::addColumn<QString>("zoom");
        QTest::newRow("whole map in view") << QStringLiteral("100%");
        QTest::newRow("edges out of view") << QStringLiteral("1000%");
    }
    void axesBoxNamesTheAxesWithTheirUnits() {
        QFETCH(QString, zoom);
        spectre* proj = ws.liste2D.find("PROJ");
        proj->typX = "deg";
        proj->typY = "q";
        select("PROJ");
        form->resize(1000, 900);
        find<QComboBox>(form, "ScaleCombo")->setEditText(zoom);
        view()->horizontalScrollBar()->setValue(view()->horizontalScrollBar()->maximum() / 2);
        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum() / 2);
        QVERIFY(view()->marks().empty() && view()->titles().empty());
        find<QCheckBox>(form, "AxesBox")->click();
        const std::vector<MapView::Title> titles = view()->titles();
        QCOMPARE(titles.size(), std::size_t(2));
        QCOMPARE(titles[0].text, QString::fromUtf8("angle (°)"));
        QCOMPARE(titles[1].text, QString::fromUtf8("q (Å⁻¹)"));
        QVERIFY(titles[1].vertical);
        const QFontMetrics fm(view()->font());
        const QRect xTitle(titles[0].at, QSize(fm.horizontalAdvance(titles[0].text), fm.height()));
        const QRect yTitle(titles[1].at.x(),
                           titles[1].at.y() - fm.horizontalAdvance(titles[1].text), fm.height(),
                           fm.horizontalAdvance(titles[1].text));
        const QRect inView = view()->viewport()->rect();
        QVERIFY(inView.contains(xTitle) && inView.contains(yTitle));
        QCOMPARE(titles[0].overImage, zoom == QStringLiteral("1000%"));
        const std::vector<MapView::Mark> marks = view()->marks();
        QVERIFY(!marks.empty());
        for (const MapView::Mark& m : marks) {
            const QRect label(m.textTopLeft, QSize(fm.horizontalAdvance(m.text), fm.height()));
            QVERIFY2(!label.intersects(xTitle) && !label.intersects(yTitle), qPrintable(m.text));
        }
        find<QCheckBox>(form, "AxesBox")->click();
        QVERIFY(view()->marks().empty() && view()->titles().empty());
        // With "Ticks" alone, the documented ticks without titles.
        find<QCheckBox>(form, "TicksCheckBox")->click();
        QVERIFY(!view()->marks().empty() && view()->titles().empty());
    }

    // With "Wheel zooms at pointer", notches add up (a half notch too) and the point under the
    // pointer stays there; unchecked, the documented wheel again. The choice is remembered.
    void wheelAtPointerAddsNotchesAndKeepsThePointUnderIt() {
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("800%"));
        auto* box = find<QCheckBox>(form, "WheelAtPointer");
        QVERIFY(!box->isChecked());
        box->click();
        const QPointF at = QRectF(view()->viewport()->rect()).center() + QPointF(37, -21);
        auto turn = [&](int delta) {
            const QPointF under = view()->positionAt(at);
            QWheelEvent e(at, view()->viewport()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view()->viewport(), &e);
            const QPointF now = view()->positionAt(at);
            // Scrolling goes by whole pixels.
            return std::fabs(now.x() - under.x()) <= 1 / form->zoom() &&
                   std::fabs(now.y() - under.y()) <= 1 / form->zoom();
        };
        QVERIFY(turn(120));
        QVERIFY(turn(120));
        QVERIFY(turn(60));
        QVERIFY(std::fabs(form->zoom() - 8 * std::pow(1.1, 2.5)) < 1e-9);
        QCOMPARE(find<QComboBox>(form, "ScaleCombo")->currentText(), QStringLiteral("1015%"));
        QVERIFY(turn(-120));
        QVERIFY(std::fabs(form->zoom() - 8 * std::pow(1.1, 1.5)) < 1e-9);

        Tgraph2DForm next(ws);
        QVERIFY(find<QCheckBox>(&next, "WheelAtPointer")->isChecked());
        box->click();
        find<QSlider>(form, "ScaleBar")->setValue(30);
        turn(120);
        turn(120);
        QVERIFY(std::fabs(form->zoom() - 1.1 * std::pow(10.0, 0.3)) < 1e-9);
    }

    // "Print map" fits the map on the page with its colour bar at the right and labelled
    // axes at the left and below, nothing past the page's edges.
    void printMapFitsTheMapItsBarAndAxesOnThePage() {
        spectre& m = makeMap(ws.liste2D, "WIDE", 40, 30, [](int i, int) { return double(i); });
        m.typX = "q";
        m.typY = "deg";
        select("WIDE");
        useGray();
        QImage page(800, 600, QImage::Format_ARGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        const QRect map = form->paintMapPage(p, page.rect());
        p.end();
        QVERIFY(!map.isEmpty());
        // Fitted: the map fills the room left by the bar and the axes in one direction.
        QVERIFY2(map.width() > 500 || map.height() > 400,
                 qPrintable(QStringLiteral("%1 x %2").arg(map.width()).arg(map.height())));
        QVERIFY(std::abs(map.width() * 3 - map.height() * 4) <= 4);
        auto inked = [&](int x, int y) { return qGray(page.pixel(x, y)) < 200; };
        for (int x = 0; x < page.width(); ++x)
            QVERIFY(!inked(x, 0) && !inked(x, page.height() - 1));
        for (int y = 0; y < page.height(); ++y)
            QVERIFY(!inked(0, y) && !inked(page.width() - 1, y));
        // The map's columns go from dark to light.
        const int mid = map.center().y();
        QVERIFY(qGray(page.pixel(map.left() + 3, mid)) < qGray(page.pixel(map.right() - 3, mid)));
        // Separate bands of ink below the map (tick lines, labels, then the title) and left of
        // it (tick lines, labels, then the rotated title).
        auto bands = [&](bool rows, int from, int to) {
            int count = 0;
            bool previous = false;
            for (int k = from; k != to; k += from < to ? 1 : -1) {
                bool any = false;
                const int length = rows ? page.width() : page.height();
                for (int n = 0; n < length && !any; ++n) any = rows ? inked(n, k) : inked(k, n);
                count += any && !previous;
                previous = any;
            }
            return count;
        };
        QVERIFY(bands(true, map.bottom() + 2, page.height()) >= 3);
        QVERIFY(bands(false, map.left() - 2, -1) >= 3);
        // The colour bar: a gradient right of the map, as tall as it.
        std::set<int> greys;
        for (int x = map.right() + 2; x < page.width(); ++x)
            for (int y = map.top(); y <= map.bottom(); y += 4)
                greys.insert(qGray(page.pixel(x, y)));
        QVERIFY2(greys.size() > 60, qPrintable(QString::number(greys.size())));

        // The menu item prints the same through the dialog.
        const QString target = dir->filePath(QStringLiteral("map.pdf"));
        const auto saved = runPrintDialog;
        runPrintDialog = [&](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(target);
            return true;
        };
        form->findChild<QAction*>(QStringLiteral("PrintMap"))->trigger();
        runPrintDialog = saved;
        QFile pdf(target);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
    }

    void optionsItemRestoresTheOptionsWindow() {
        TLectureMZOoptionsForm options;
        options.showMinimized();
        startupWindows().set(StartupWindow::LectureMZOoptions, &options);
        form->findChild<QAction*>(QStringLiteral("LectureMZOOptions1"))->trigger();
        QVERIFY(!options.isMinimized());
        // The options window is a local variable, so its registry entry is cleared before it is
        // destroyed.
        startupWindows().set(StartupWindow::LectureMZOoptions, nullptr);
    }

    // "Set Poisson variance" gives the selected map of counts its variance, max(z, 1), and the
    // pointer readout then says "z ± σ".
    void setPoissonVarianceAndTheReadoutsSigma() {
        spectre& acup = *ws.liste2D.find("ACUP");
        QVERIFY(!acup.hasVariance());
        acup.z.write()[acup.index(5, 6)] = 16;
        acup.z.write()[acup.index(2, 3)] = 0;
        form->findChild<QAction*>(QStringLiteral("SetPoissonVariance"))->trigger();
        QVERIFY(acup.hasVariance());
        QCOMPARE(acup.variance[acup.index(5, 6)], 16.0);
        QCOMPARE(acup.variance[acup.index(2, 3)], 1.0);
        form->ImgViewMouseMove(pixelOf(5.5, 6.5));
        QCOMPARE(find<QLineEdit>(form, "ZCrtBox")->text(), QString::fromUtf8("16 ± 4"));
        acup.variance.clear();
        form->ImgViewMouseMove(pixelOf(5.5, 6.5));
        QCOMPARE(find<QLineEdit>(form, "ZCrtBox")->text(), QStringLiteral("16"));
    }

    void readoutWheelAndTypedRange() {
        const spectre& acup = *ws.liste2D.find("ACUP");
        form->ImgViewMouseMove(pixelOf(5.5, 6.5));
        QCOMPARE(find<QLineEdit>(form, "XcrtBox")->text(), QStringLiteral("5"));
        QCOMPARE(find<QLineEdit>(form, "YCrtBox")->text(), QStringLiteral("6"));
        const QString z = find<QLineEdit>(form, "ZCrtBox")->text();
        QCOMPARE(z.toDouble(), std::stod(formatGeneral(acup.z[acup.index(5, 6)], '.')));
        // Off the image nothing is read.
        form->ImgViewMouseMove(pixelOf(-3, 6.5));
        QCOMPARE(find<QLineEdit>(form, "XcrtBox")->text(), QString());
        QCOMPARE(find<QLineEdit>(form, "YCrtBox")->text(), QString());
        QCOMPARE(find<QLineEdit>(form, "ZCrtBox")->text(), QString());

        find<QSlider>(form, "ScaleBar")->setValue(30);
        form->ImgViewMouseWheel(120);
        QVERIFY(std::fabs(form->zoom() - 1.1 * std::pow(10.0, 0.3)) < 1e-9);
        form->ImgViewMouseWheel(-120);
        QVERIFY(std::fabs(form->zoom() - std::pow(10.0, 0.3)) < 1e-9);

        auto* zmax = find<NumberBox>(form, "ZmaxBox");
        zmax->setFocus();
        QVERIFY(!find<QCheckBox>(form, "AutoScaleCheckBox")->isChecked());
        zmax->selectAll();
        QTest::keyClicks(zmax, QStringLiteral("50"));
        QTest::keyClick(zmax, Qt::Key_Return);
        const double zmin = find<NumberBox>(form, "ZminBox")->value();
        QCOMPARE(form->byteImage().at(64, 64), 255);
        QCOMPARE(form->byteImage().at(0, 0), scaleToByte((acup.z[0] - zmin) / (50 - zmin)));
        QTest::keyClick(zmax, Qt::Key_Up); // a logarithmic step: 50 + 10
        QCOMPARE(zmax->value(), 60.0);
    }

    void refreshRedrawsChangedValuesWithTheCursorLines() {
        spectre& acup = *ws.liste2D.find("ACUP");
        for (double& v : acup.z.writable()) v = 1;
        acup.z[acup.index(100, 10)] = 5;
        form->refreshView();
        QCOMPARE(form->byteImage().at(100, 10), 255);
        QCOMPARE(form->byteImage().at(3, 3), 0);
        // Both cursors start at (0, 0): their vertical lines are drawn over column 0 (the
        // blue one last), over the image; the image itself has no line.
        const QImage shown = grabView();
        const QPoint o = view()->imageOffset().toPoint();
        QCOMPARE(shown.pixel(o.x(), o.y() + 50), kBlueColumn);
        QCOMPARE(shown.pixel(o.x() + 50, o.y() + 50), view()->bitmap().pixel(50, 50));
        QVERIFY(view()->bitmap().pixel(0, 50) != kBlueColumn);
    }

    void hintSumsAndDivisionByTheMonitor() {
        spectre& acup = *ws.liste2D.find("ACUP");
        acup.setCondition("T", 4.5);
        acup.moniteur = 4;
        form->BuildImage(QStringLiteral("ACUP"));
        QCOMPARE(find<QComboBox>(form, "choixspectre")->toolTip(),
                 QStringLiteral("spectre upup\nT : 4.5"));
        QCOMPARE(find<NumberBox>(form, "moniteur")->value(), 4.0);
        QCOMPARE(find<NumberBox>(form, "sommetotal")->value(),
                 std::stod(formatGeneral(acup.total(), '.')));
        const double before = acup.z[acup.index(64, 64)];
        form->findChild<QAction*>(QStringLiteral("surmoniteur"))->trigger();
        QCOMPARE(acup.z[acup.index(64, 64)], before / 4);
        QCOMPARE(acup.moniteur, 1.0);
        // A monitor box that is not a number changes nothing.
        find<NumberBox>(form, "moniteur")->setText(QStringLiteral("abc"));
        form->tools().surmoniteurClick();
        QCOMPARE(acup.z[acup.index(64, 64)], before / 4);
    }

    // ---- What the view paints: cursor lines, ticks, the colour bar ----------------------

    void aCursorLineCoversExactlyItsColumnAndRowAt100Percent() {
        useGray();
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(10.7, 20.2));
        form->ImgViewMouseDown(Qt::RightButton, pixelOf(30.5, 40.5));
        const QPoint o = view()->imageOffset().toPoint();
        // The red column line shows 127 pixels and not 128, because the blue row line is painted
        // after it and hides the pixel where they cross, at row 40. It loses none to the red row
        // line, so a column line is painted over its own cursor's row line.
        for (int pass = 0; pass < 2; ++pass) { // after the click, and after a replot
            const QImage shown = grabView();
            // The scans run at row 60 and column 60, away from both cursors, so they meet one line
            // of each colour and no crossing.
            QCOMPARE(columnsOf(shown, o.y() + 60, kRedColumn), QList<int>{o.x() + 10});
            QCOMPARE(rowsOf(shown, o.x() + 60, kRedRow), QList<int>{o.y() + 20});
            QCOMPARE(columnsOf(shown, o.y() + 60, kBlueColumn), QList<int>{o.x() + 30});
            QCOMPARE(rowsOf(shown, o.x() + 60, kBlueRow), QList<int>{o.y() + 40});
            // The lines span the image, not beyond it.
            QCOMPARE(rowsOf(shown, o.x() + 10, kRedColumn).size(), 128 - 1);
            form->CursorsReplot();
        }
        // Hovering on the line reads its point.
        form->ImgViewMouseMove(QPointF(o.x() + 10, o.y() + 20));
        QCOMPARE(find<QLineEdit>(form, "XcrtBox")->text(), QStringLiteral("10"));
        QCOMPARE(find<QLineEdit>(form, "YCrtBox")->text(), QStringLiteral("20"));
    }

    void cursorLinesStayVisibleAndThinAt25And800Percent() {
        form->resize(1100, 900);
        makeMap(ws.liste2D, "BIG", 2048, 2048, [](int i, int j) { return double((i + j) % 251); });
        select("BIG");
        useGray();
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("25%"));
        QVERIFY(form->zoom() < 0.26);
        QVERIFY(view()->scaledSize().width() < view()->viewport()->width());
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(1000.5, 700.5));
        form->ImgViewMouseDown(Qt::RightButton, pixelOf(300.5, 1500.5));
        QImage shown = grabView();
        const int y = view()->imageOffset().y() + 100, x = view()->imageOffset().x() + 100;
        QCOMPARE(columnsOf(shown, y, kRedColumn), run(lineColumns(1000).first, 1));
        QCOMPARE(columnsOf(shown, y, kBlueColumn), run(lineColumns(300).first, 1));
        QCOMPARE(rowsOf(shown, x, kRedRow), run(lineRows(700).first, 1));
        QCOMPARE(rowsOf(shown, x, kBlueRow), run(lineRows(1500).first, 1));

        // 800 %: two pixels in the middle of the point's eight, reading the point.
        select("ACUP");
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(64.5, 64.5));
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("800%"));
        QVERIFY(form->zoom() > 7);
        shown = grabView();
        const QList<int> columns =
            columnsOf(shown, view()->viewport()->height() / 2 + 30, kRedColumn);
        QCOMPARE(columns.size(), 2);
        QCOMPARE(columns, run(lineColumns(64).first, 2));
        for (int c : columns) {
            form->ImgViewMouseMove(QPointF(c, view()->viewport()->height() / 2));
            QCOMPARE(find<QLineEdit>(form, "XcrtBox")->text(), QStringLiteral("64"));
        }
        QCOMPARE(rowsOf(shown, view()->viewport()->width() / 2 + 30, kRedRow).size(), 2);
    }

    void cursorLinesFollowTheStretch() {
        useGray();
        find<QSlider>(form, "ScaleSx")->setValue(300);
        find<QSlider>(form, "ScaleSy")->setValue(200);
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(10.5, 20.5));
        const QPoint o = view()->imageOffset().toPoint();
        QImage shown = grabView();
        // Column 10 is pixels 30..32 of the stretched image: the line takes the middle one.
        QCOMPARE(columnsOf(shown, o.y() + 100, kRedColumn), QList<int>{o.x() + 31});
        // Row 20 covers pixels 40 and 41 at a stretch of 200. A two-pixel point still gets a line
        // one pixel thick, on the first of them.
        QCOMPARE(rowsOf(shown, o.x() + 100, kRedRow), QList<int>{o.y() + 40});
        // The exported bitmap is the stretched image with the lines, built on demand.
        const QImage exported = view()->exportImage();
        QCOMPARE(exported.size(), QSize(384, 256));
        QCOMPARE(columnsOf(exported, 100, kRedColumn), QList<int>{31});
        // The exported pixel (192, 100) is point (64, 50) of the bitmap, found by dividing by the
        // stretches 3 and 2.
        QCOMPARE(exported.pixel(64 * 3, 100), view()->bitmap().pixel(64, 50));
        QCOMPARE(view()->bitmap().size(), QSize(128, 128));
        find<QSlider>(form, "ScaleSx")->setValue(1000);
        shown = grabView();
        const int ox = view()->imageOffset().x();
        // At a stretch of 1000, column 10 covers pixels 100 to 109, and the line takes the two in
        // the middle.
        QCOMPARE(columnsOf(shown, view()->imageOffset().y() + 100, kRedColumn),
                 QList<int>({ox + 104, ox + 105}));
    }

    void ticksFollowTheZoom() {
        find<QPushButton>(form, "PlotTicksButton")->click();
        const auto tickOf = [this](const QString& label) {
            for (const MapView::Mark& m : view()->marks())
                if (m.text == label && m.line.y1() != m.line.y2()) return m.line;
            return QLine();
        };
        const QLine before = tickOf(QStringLiteral("40"));
        QVERIFY(!before.isNull());
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("200%"));
        const QLine after = tickOf(QStringLiteral("40"));
        const QRect r = view()->bitmapRect();
        // Placed for the new zoom: on point 40's middle pixel, below the image.
        QCOMPARE(after.x1(), r.left() + 2 * 40 + 1);
        QCOMPARE(after.y1(), r.top() + r.height());
        QVERIFY(after.x1() != before.x1());
        const QImage shown = grabView();
        QCOMPARE(shown.pixel(after.x1(), after.y1() + 2), 0xFF000000u);
        QVERIFY(shown.pixel(before.x1(), before.y1() + 2) != 0xFF000000u);
        // Scrolled, they move with the image.
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("400%"));
        view()->horizontalScrollBar()->setValue(view()->horizontalScrollBar()->value() + 17);
        QCOMPARE(tickOf(QStringLiteral("40")).x1(), view()->bitmapRect().left() + 4 * 40 + 2);
    }

    void infinitiesAndNaNDoNotBlankTheMap() {
        spectre& m =
            makeMap(ws.liste2D, "INF", 16, 16, [](int i, int j) { return double(i * 16 + j); });
        m.z[m.index(3, 3)] = std::numeric_limits<double>::infinity();
        m.z[m.index(4, 4)] = std::numeric_limits<double>::quiet_NaN();
        m.z[m.index(5, 5)] = -std::numeric_limits<double>::infinity();
        useGray();
        select("INF");
        // The range comes from the finite values.
        QCOMPARE(find<NumberBox>(form, "ZminBox")->value(), 0.0);
        QCOMPARE(find<NumberBox>(form, "ZmaxBox")->value(), 255.0);
        const QImage image = view()->bitmap();
        QCOMPARE(image.pixel(8, 8), 0xFF888888u); // z = 136 of 255: gray level 136
        QCOMPARE(image.pixel(3, 3), 0xFFFFFFFFu); // +Inf: the top colour
        QCOMPARE(image.pixel(5, 5), 0xFF000000u); // -Inf: the bottom colour
        const QRgb nan = nanColourFor(form->colourScale().palette());
        QCOMPARE(image.pixel(4, 4), nan);
        QVERIFY(nan != 0xFF888888u && nan != 0xFFFFFFFFu && nan != 0xFF000000u);
        // The colour bar says so.
        const auto* bar = find<ColourBar>(form, "ColorScale");
        QVERIFY(bar->notes().nan && bar->notes().positiveInf && bar->notes().negativeInf);
        const QImage painted = grabBar();
        bool swatch = false;
        for (int y = bar->barRect().bottom(); y < painted.height(); ++y)
            swatch = swatch || painted.pixel(4, y) == nan;
        QVERIFY(swatch);
        select("ACUP");
        QVERIFY(!bar->notes().nan);
    }

    void theLogColourBarShowsDecadesAndWhatIsDrawn() {
        makeMap(ws.liste2D, "DECADES", 10, 61, [](int, int j) { return std::pow(10.0, j / 10.0); });
        select("DECADES");
        find<QCheckBox>(form, "ZlogCheckBox")->click();
        const auto* bar = find<ColourBar>(form, "ColorScale");
        QStringList labels;
        for (const ScaleTick& t : bar->ticks())
            if (!t.text.empty()) labels << QString::fromStdString(t.text);
        // One style for all: the decades as powers of ten.
        QCOMPARE(labels,
                 (QStringList{"1E+00", "1E+01", "1E+02", "1E+03", "1E+04", "1E+05", "1E+06"}));
        // Every label fits in the bar's width (once the layout has taken its new width) and is
        // painted beside the bar.
        QCoreApplication::processEvents();
        const QFontMetrics fm(bar->font());
        const QImage painted = grabBar();
        const QRgb background = painted.pixel(painted.width() - 1, 0);
        for (const ScaleTick& t : bar->ticks()) {
            if (t.text.empty()) continue;
            const int textLeft = bar->barRect().right() + 7;
            QVERIFY(textLeft + fm.horizontalAdvance(QString::fromStdString(t.text)) <=
                    bar->width());
            bool ink = false;
            const int y = bar->rowOf(t.position);
            for (int x = textLeft; x < bar->width(); ++x)
                for (int dy = -3; dy <= 3; ++dy)
                    ink = ink || (y + dy >= 0 && y + dy < painted.height() &&
                                  painted.pixel(x, y + dy) != background);
            QVERIFY2(ink, t.text.c_str());
        }
        // A typed minimum of 0 is drawn as Zmax / 100: the bar reads what is drawn.
        auto* zmin = find<NumberBox>(form, "ZminBox");
        zmin->setFocus();
        zmin->selectAll();
        QTest::keyClicks(zmin, QStringLiteral("0"));
        QTest::keyClick(zmin, Qt::Key_Return);
        QCOMPARE(zmin->value(), 0.0);
        QCOMPARE(bar->ticks().front().value, 1e4);
        QCOMPARE(bar->ticks().front().position, 0.0);
        QCOMPARE(find<QLabel>(form, "scale1")->text(), QStringLiteral("1E+004"));
    }

    void theUniformPalettesComeAfterCustom() {
        auto* palette = find<QComboBox>(form, "palettecombo");
        QCOMPARE(palette->count(), 10);
        QCOMPARE(palette->itemText(7), QStringLiteral("Custom"));
        QCOMPARE(palette->itemText(8), QStringLiteral("Viridis"));
        QCOMPARE(palette->itemText(9), QStringLiteral("Diverging"));
        palette->setCurrentText(QStringLiteral("Viridis"));
        const QRect r = find<ColourBar>(form, "ColorScale")->barRect();
        QCOMPARE(grabBar().pixel(r.center().x(), r.bottom() - 1), 0xFF440154u);
        QCOMPARE(grabBar().pixel(r.center().x(), r.top() + 1), 0xFFFDE725u);
        QCOMPARE(view()->bitmap().pixel(64, 64), 0xFFFDE725u); // ACUP's maximum
        find<QCheckBox>(form, "InvertCheckBox")->click();
        QCOMPARE(view()->bitmap().pixel(64, 64), 0xFF440154u);
        palette->setCurrentText(QStringLiteral("Diverging"));
        QCOMPARE(form->colourScale().palette()[255], 0xFF3B4CC0u);
    }

    void autoScaleByPercentile() {
        const spectre& acup = *ws.liste2D.find("ACUP");
        find<QCheckBox>(form, "PercentileCheckBox")->click();
        const auto expected = percentileZRange(acup, 0.5, 99.5);
        QVERIFY(expected);
        QCOMPARE(find<NumberBox>(form, "ZminBox")->value(), expected->first);
        QCOMPARE(find<NumberBox>(form, "ZmaxBox")->value(), expected->second);
        auto* high = find<NumberBox>(form, "PercentileHighBox");
        high->setFocus();
        high->selectAll();
        QTest::keyClicks(high, QStringLiteral("50"));
        QTest::keyClick(high, Qt::Key_Return);
        QCOMPARE(find<NumberBox>(form, "ZmaxBox")->value(),
                 percentileZRange(acup, 0.5, 50)->second);
        find<QCheckBox>(form, "PercentileCheckBox")->click();
        QCOMPARE(find<NumberBox>(form, "ZmaxBox")->value(), acup.minMax().second);
    }

    void aReadWithAutoScaleScalesLikeAnyOtherChange() {
        spectre& high =
            makeMap(ws.liste2D, "HIGH", 20, 20, [](int i, int j) { return 1.0 + i * j * 2600.0; });
        QString chosen = dir->filePath(QStringLiteral("HIGH.2D"));
        form->fileActions().runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        select("HIGH");
        form->fileActions().save2DClick();
        for (double& v : high.z.writable()) v = 1;
        select("ACUP");
        find<NumberBox>(form, "ZmaxBox")->setValue(2); // AutoScale stays ticked
        QVERIFY(find<QCheckBox>(form, "AutoScaleCheckBox")->isChecked());
        QVERIFY(QFile::copy(chosen, dir->filePath(QStringLiteral("opened.2D"))));
        chosen = dir->filePath(QStringLiteral("opened.2D"));
        form->fileActions().openClick();
        QCOMPARE(form->selectedName(), QStringLiteral("opened"));
        QCOMPARE(find<NumberBox>(form, "ZmaxBox")->value(), 1.0 + 19 * 19 * 2600.0);
        QCOMPARE(form->byteImage().at(19, 19), 255);
    }

    // ---- Dragging, line cuts, linked views ------------------------------------------------

    void draggingACursorLineMovesItAsAClickDoes() {
        useGray();
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(10.5, 20.5));
        const QPoint o = view()->imageOffset().toPoint();
        ws.publishChanges();
        // Pressed on the vertical line far from the row: the line alone follows the mouse.
        QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, o + QPoint(10, 90));
        QCOMPARE(form->cursors().iy1, 20);
        QTest::mouseMove(view()->viewport(), o + QPoint(25, 95));
        QTest::mouseMove(view()->viewport(), o + QPoint(40, 100));
        QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, o + QPoint(40, 100));
        QCOMPARE(form->cursors().ix1, 40);
        QCOMPARE(form->cursors().iy1, 20);
        QVERIFY(hasChange(ws.publishChanges(), 1, "C1V"));
        const spectre& acup = *ws.liste2D.find("ACUP");
        QCOMPARE(ws.liste1D.find("C1V")->z[7], acup.z[acup.index(40, 7)]);
        QCOMPARE(columnsOf(grabView(), o.y() + 60, kRedColumn), QList<int>{o.x() + 40});
        // Pressed away from the lines, the press places the cursor and the drag carries it.
        QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, o + QPoint(90, 80));
        QCOMPARE(form->cursors().ix1, 90);
        QTest::mouseMove(view()->viewport(), o + QPoint(95, 70));
        QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, o + QPoint(95, 70));
        QCOMPARE(form->cursors().ix1, 95);
        QCOMPARE(form->cursors().iy1, 70);
        // Moving without a button moves nothing.
        QTest::mouseMove(view()->viewport(), o + QPoint(5, 5));
        QCOMPARE(form->cursors().ix1, 95);
    }

    void aLineCutIsTheMeanAcrossItsWidthAtUnitSteps() {
        // z = i + 10 j^2 on 3 x 3 points: along row 1, the mean over rows 0..2 is i + 50/3.
        makeMap(ws.liste2D, "LC", 3, 3, [](int i, int j) { return i + 10.0 * j * j; });
        select("LC");
        find<QSpinBox>(form, "LineCutWidthBox")->setValue(3);
        ws.publishChanges();
        form->ImgViewMousePress(Qt::LeftButton, pixelOf(0.5, 1.5), Qt::ShiftModifier);
        form->ImgViewMouseDrag(pixelOf(1.5, 1.5), Qt::LeftButton);
        QVERIFY(!ws.liste1D.find("CUT"));
        form->ImgViewMouseRelease(Qt::LeftButton, pixelOf(2.5, 1.5));
        const spectre* cut = ws.liste1D.find("CUT");
        QVERIFY(cut);
        QCOMPARE(cut->nx, 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(cut->x[i], double(i));
            QVERIFY(std::fabs(cut->z[i] - (i + 50.0 / 3)) < 1e-12);
        }
        QCOMPARE(publishedNames(ws, 1), std::vector<std::string>{"CUT"});
        QCOMPARE(form->cursors().ix1, 0); // the cursors stay where they were
        // Width 1 gives the row itself; the cut follows the width box at once.
        find<QSpinBox>(form, "LineCutWidthBox")->setValue(1);
        QCOMPARE(ws.liste1D.find("CUT")->z[2], 12.0);
        // A diagonal through the points' centres: distances 0, 1, 2 and bilinear values.
        form->ImgViewMousePress(Qt::LeftButton, pixelOf(0.5, 0.5), Qt::ShiftModifier);
        form->ImgViewMouseRelease(Qt::LeftButton, pixelOf(2.5, 2.5));
        cut = ws.liste1D.find("CUT");
        QCOMPARE(cut->nx, 3);
        QCOMPARE(cut->x[2], 2.0);
        const double t = 1 / std::sqrt(2.0);
        QVERIFY(std::fabs(cut->z[1] - (t + 10 * t)) < 1e-12); // bilinear between (0, 0) .. (1, 1)
    }

    void aLineCutDraggedInTheLineCutModeIsDrawnAndPublished() {
        find<QCheckBox>(form, "LineCutCheckBox")->setChecked(true);
        const QPoint o = view()->imageOffset().toPoint();
        QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, o + QPoint(10, 20));
        QTest::mouseMove(view()->viewport(), o + QPoint(30, 20));
        // While it is dragged the line is drawn over the image in view pixels.
        const QImage shown = grabView();
        QCOMPARE(columnsOf(shown, o.y() + 20, kLineCut).size(), 21);
        QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, o + QPoint(30, 20));
        const spectre* cut = ws.liste1D.find("CUT");
        QVERIFY(cut);
        QCOMPARE(cut->nx, 21);
        QCOMPARE(cut->x[20], 20.0);
        QCOMPARE(form->cursors().ix1, 0); // no cursor moved
        QVERIFY(view()->lineCut());
        find<QPushButton>(form, "EraseCursorsButton")->click();
        QVERIFY(!view()->lineCut());
    }

    void anAdditionalWindowLinkedToTheFirstFollowsItsZoomAndScroll() {
        QVERIFY(!find<QCheckBox>(form, "LinkCheckBox")->isVisibleTo(form));
        struct Unregister {
            ~Unregister() { startupWindows().set(StartupWindow::Graph2D, nullptr); }
        } unregister;
        startupWindows().set(StartupWindow::Graph2D, form);
        auto* extra = new Tgraph2DForm(ws, host.get());
        extra->resize(600, 670);
        extra->show();
        auto* link = find<QCheckBox>(extra, "LinkCheckBox");
        QVERIFY(link->isVisibleTo(extra));
        link->click();
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("400%"));
        QCOMPARE(extra->zoom(), form->zoom());
        // Its zoom box says the zoom it follows.
        QCOMPARE(find<QComboBox>(extra, "ScaleCombo")->currentText(), QStringLiteral("400%"));
        view()->horizontalScrollBar()->setValue(100);
        view()->verticalScrollBar()->setValue(60);
        const QPointF centre = view()->centrePosition();
        const QPointF followed = find<MapView>(extra, "ImgView")->centrePosition();
        QVERIFY(std::fabs(followed.x() - centre.x()) < 0.5);
        QVERIFY(std::fabs(followed.y() - centre.y()) < 0.5);
        // Unlinked, it keeps its own view.
        link->click();
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("100%"));
        QVERIFY(extra->zoom() != form->zoom());
    }

    // ---- Views that hide nothing: slices, ticks, pooling, colour scale, readouts ----------

    // The ticks along x, as drawn now.
    QList<MapView::Mark> xTicks() {
        QList<MapView::Mark> out;
        for (const MapView::Mark& m : view()->marks())
            if (m.line.x1() == m.line.x2()) out << m;
        return out;
    }
    QList<MapView::Mark> yTicks() {
        QList<MapView::Mark> out;
        for (const MapView::Mark& m : view()->marks())
            if (m.line.y1() == m.line.y2()) out << m;
        return out;
    }
    QString readoutAt(QPointF viewPixel) {
        form->ImgViewMouseMove(viewPixel);
        return find<QLineEdit>(form, "XcrtBox")->text();
    }

    void everySliceOfIrregularPlanesShowsItsPlane() {
        // Planes below 0, closer than 0.01 and far apart.
        const std::vector<double> lt = {-2, -1, 0, 0.001, 4.5};
        spectre& t = *ws.liste3D.at(ws.liste3D.create("IRREG", 6, 5, 5));
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 5; ++j)
                for (int k = 0; k < 5; ++k) {
                    const std::size_t n = t.index(i, j, k);
                    t.x[n] = i;
                    t.y[n] = j;
                    t.lt[n] = lt[k];
                    t.z[n] = 100 * k + i + 10 * j;
                }
        auto* slice = find<QSpinBox>(form, "SliceNumber");
        auto* ltMin = find<NumberBox>(form, "ltMinProj");
        auto* ltMax = find<NumberBox>(form, "ltMaxProj");
        find<QComboBox>(form, "ChoixSpectre3D")->setEditText(QStringLiteral("IRREG"));
        QCOMPARE(slice->maximum(), 5);
        for (int v = 1; v <= 5; ++v) {
            if (slice->value() != v) slice->setValue(v);
            const spectre* m = ws.liste2D.find("IRREG_k12");
            QVERIFY(m);
            QCOMPARE(form->selectedName(), QStringLiteral("IRREG_k12"));
            // The map is plane v - 1 alone, and the boxes hold the range that selects it.
            QCOMPARE(m->z[m->index(3, 2)], 100.0 * (v - 1) + 3 + 20);
            QVERIFY(ltMin->value() <= lt[v - 1] && lt[v - 1] <= ltMax->value());
            for (int k = 0; k < 5; ++k)
                if (k != v - 1) QVERIFY(lt[k] < ltMin->value() || lt[k] > ltMax->value());
        }
        // Another 3D spectrum: the range becomes that of its slice, never an empty map.
        find<QComboBox>(form, "ChoixSpectre3D")->setEditText(QStringLiteral("data3D"));
        const spectre& d = *ws.liste3D.find("data3D");
        QCOMPARE(ltMin->value(), 3.01);
        QCOMPARE(ltMax->value(), 4.0);
        const spectre& k12 = *ws.liste2D.find("data3D_k12");
        QCOMPARE(k12.z[k12.index(5, 9)], d.z[d.index(5, 9, 4)]);
        QVERIFY(k12.z[k12.index(5, 9)] != 0);
    }

    void aThreeDFileOpenedIsTheSpectrumProjected() {
        QString chosen = dir->filePath(QStringLiteral("cube.3D"));
        form->fileActions().runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        form->fileActions().save3DClick(); // data3D, the selected 3D spectrum
        QVERIFY(QFile::exists(chosen));
        form->fileActions().openClick();
        QVERIFY(ws.liste3D.find("cube"));
        QCOMPARE(find<QComboBox>(form, "ChoixSpectre3D")->currentText(), QStringLiteral("cube"));
        QCOMPARE(form->selectedName(), QStringLiteral("cube_k12"));
        QCOMPARE(form->byteImage().width, 32);
    }

    void ticksLabelTheMapDrawnOnTheirPointsNeverOverColumnZero() {
        form->resize(1100, 900);
        // x = 100 + i / 4 on 58 points: 100 ... 114.25; y = 50 + j.
        spectre& m = makeMap(ws.liste2D, "OFFS", 58, 40, [](int i, int j) { return i + j; });
        for (int i = 0; i < 58; ++i)
            for (int j = 0; j < 40; ++j) {
                m.x[m.index(i, j)] = 100 + i / 4.0;
                m.y[m.index(i, j)] = 50 + j;
            }
        find<NumberBox>(form, "XTickStepBox")->setValue(1);
        find<NumberBox>(form, "YtickStepBox")->setValue(5);
        find<QCheckBox>(form, "TicksCheckBox")->click();
        select("OFFS");
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("1000%"));
        view()->horizontalScrollBar()->setValue(view()->horizontalScrollBar()->maximum());
        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
        // Every tick sits on the pixels of its coordinate's point, the last one too.
        const QList<MapView::Mark> xs = xTicks();
        QVERIFY(xs.size() >= 2);
        QCOMPARE(xs.last().text, QStringLiteral("114"));
        const int middle = view()->viewport()->height() / 2;
        for (const MapView::Mark& t : xs)
            QCOMPARE(readoutAt(QPointF(t.line.x1() + 0.5, middle)), t.text);
        // Where the image's left edge is in view, the y tick lines end left of column 0,
        // which keeps its own colours (the cursors are elsewhere).
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(30.5, 20.5));
        form->ImgViewMouseDown(Qt::RightButton, pixelOf(40.5, 30.5));
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("200%"));
        const QRect r = view()->bitmapRect();
        const QImage shown = grabView();
        const QList<MapView::Mark> ys = yTicks();
        QVERIFY(!ys.isEmpty());
        for (const MapView::Mark& t : ys) {
            QVERIFY(!t.overImage);
            QVERIFY(std::max(t.line.x1(), t.line.x2()) < r.left());
            const int row = (t.line.y1() - r.top()) / 2;
            QCOMPARE(shown.pixel(r.left(), t.line.y1()), view()->bitmap().pixel(0, row));
        }

        // A map read from a file is labelled with its own coordinates at once.
        QString chosen = dir->filePath(QStringLiteral("SMALL.2D"));
        form->fileActions().runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        makeMap(ws.liste2D, "SMALL", 64, 48, [](int i, int j) { return double(i * j); });
        select("SMALL");
        form->fileActions().save2DClick();
        select("OFFS");
        form->fileActions().openClick();
        QCOMPARE(form->selectedName(), QStringLiteral("SMALL"));
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("400%"));
        for (const MapView::Mark& t : view()->marks()) QVERIFY(t.text.toDouble() <= 63);
        // And so is a projection of a 3D spectrum.
        find<QComboBox>(form, "ChoixSpectre3D")->setEditText(QString());
        find<QComboBox>(form, "ChoixSpectre3D")->setEditText(QStringLiteral("data3D"));
        QCOMPARE(form->selectedName(), QStringLiteral("data3D_k12"));
        for (const MapView::Mark& t : xTicks()) QVERIFY(t.text.toDouble() <= 31);
    }

    void ticksStayInViewAtHighZoomAndNeverOverlap() {
        makeMap(ws.liste2D, "SMALL", 64, 48, [](int i, int j) { return double(i * j); });
        select("SMALL");
        find<QCheckBox>(form, "TicksCheckBox")->click();
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("2000%"));
        auto* h = view()->horizontalScrollBar();
        h->setValue(h->maximum() / 2);
        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum() / 2);
        const QSize v = view()->viewport()->size();
        const QList<MapView::Mark> xs = xTicks(), ys = yTicks();
        QVERIFY(xs.size() >= 2);
        QVERIFY(ys.size() >= 2);
        const QImage shown = grabView();
        const QFontMetrics fm(view()->font());
        for (const MapView::Mark& t : xs + ys) {
            const QRect label(t.textTopLeft, QSize(fm.horizontalAdvance(t.text), fm.height()));
            QVERIFY(QRect(QPoint(0, 0), v).contains(label));
            QVERIFY(t.overImage);
            // The tick line is painted black.
            QCOMPARE(shown.pixel(t.line.p1()), 0xFF000000u);
        }

        // 0 ... 2047 at step 2, at 25 %: no two labels touch.
        form->resize(1100, 900);
        makeMap(ws.liste2D, "WIDE", 2048, 64, [](int i, int) { return double(i); });
        select("WIDE");
        find<NumberBox>(form, "XTickStepBox")->setValue(2);
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("25%"));
        const QList<MapView::Mark> dense = xTicks();
        QVERIFY(dense.size() >= 3);
        for (int k = 1; k < dense.size(); ++k)
            QVERIFY(dense[k - 1].textTopLeft.x() + fm.horizontalAdvance(dense[k - 1].text) <
                    dense[k].textTopLeft.x());
    }

    void aHotPixelStaysInSightWhenZoomedOut() {
        form->resize(1100, 900);
        spectre& m = makeMap(ws.liste2D, "HOT", 400, 400, [](int, int) { return 10.0; });
        m.z[m.index(201, 143)] = 100; // hot
        m.z[m.index(37, 250)] = std::numeric_limits<double>::quiet_NaN();
        m.z[m.index(302, 301)] = std::numeric_limits<double>::infinity();
        m.z[m.index(303, 301)] = -std::numeric_limits<double>::infinity();
        useGray();
        select("HOT");
        QCOMPARE(find<QComboBox>(form, "ZoomOutPooling")->currentText(), QStringLiteral("Max"));
        const auto ticksBefore = find<ColourBar>(form, "ColorScale")->ticks().size();
        find<QComboBox>(form, "ScaleCombo")->setEditText(QStringLiteral("25%"));
        const QPointF hot = pixelOf(201.5, 143.5), nan = pixelOf(37.5, 250.5);
        const QPoint at(int(std::floor(hot.x())), int(std::floor(hot.y())));
        const QPoint nanAt(int(std::floor(nan.x())), int(std::floor(nan.y())));
        const QPointF inf = pixelOf(302.5, 301.5);
        const QPoint infAt(int(std::floor(inf.x())), int(std::floor(inf.y())));
        const QRgb nanColour = nanColourFor(form->colourScale().palette());
        struct Case {
            const char* mode;
            bool interpolate;
            QRgb hot;
        } cases[] = {{"Max", false, 0xFFFFFFFF},  {"Max", true, 0xFFFFFFFF},
                     {"Mean", false, 0xFF101010}, {"Mean", true, 0xFF101010},
                     {"Min", false, 0xFF000000},  {"Nearest", false, 0xFF000000}};
        for (const Case& c : cases) {
            find<QComboBox>(form, "ZoomOutPooling")->setCurrentText(QString::fromLatin1(c.mode));
            if (find<QCheckBox>(form, "ImageInterpolate")->isChecked() != c.interpolate)
                find<QCheckBox>(form, "ImageInterpolate")->click();
            const QImage shown = grabView();
            QCOMPARE(shown.pixel(at), c.hot);
            // +Inf and -Inf share a pixel: the top colour for Max, the bottom one for Min.
            if (QByteArray(c.mode) == "Max") {
                QCOMPARE(shown.pixel(nanAt), nanColour);
                QCOMPARE(shown.pixel(infAt), 0xFFFFFFFFu);
            }
            if (QByteArray(c.mode) == "Min") QCOMPARE(shown.pixel(infAt), 0xFF000000u);
            // The readout names the first point the pixel covers; the scale is unchanged.
            form->ImgViewMouseMove(QPointF(at));
            QCOMPARE(find<QLineEdit>(form, "XcrtBox")->text(), QStringLiteral("200"));
            QCOMPARE(find<QLineEdit>(form, "YCrtBox")->text(), QStringLiteral("140"));
            QCOMPARE(find<ColourBar>(form, "ColorScale")->ticks().size(), ticksBefore);
        }
    }

    void colourBarLabelsTellTheValuesApart() {
        // A large offset with small increments.
        makeMap(ws.liste2D, "OFFSET", 64, 48,
                [](int i, int j) { return 12345600.0 + i + 10.0 * j; });
        select("OFFSET");
        const auto* bar = find<ColourBar>(form, "ColorScale");
        QStringList labels;
        for (const ScaleTick& t : bar->ticks())
            if (!t.text.empty()) labels << QString::fromStdString(t.text);
        QVERIFY(labels.size() >= 3);
        QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
        for (const QString& l : labels) QVERIFY2(!l.contains(QLatin1Char('E')), qPrintable(l));

        // The logarithmic autoscale starts at the smallest positive value.
        makeMap(ws.liste2D, "DECADES", 8, 8, [](int i, int j) {
            return i == 0 ? 0.0 : std::pow(10.0, (i * 8 + j - 8) / 55.0 * 7 - 2);
        });
        select("DECADES");
        find<QCheckBox>(form, "ZlogCheckBox")->click();
        QCOMPARE(find<NumberBox>(form, "ZminBox")->value(), 0.01);
        QCOMPARE(bar->ticks().front().value, 0.01);
        QCOMPARE(bar->ticks().front().position, 0.0);
        labels.clear();
        for (const ScaleTick& t : bar->ticks())
            if (!t.text.empty()) labels << QString::fromStdString(t.text);
        int scientific = 0;
        for (const QString& l : labels) scientific += l.contains(QLatin1Char('E'));
        QVERIFY(scientific == 0 || scientific == labels.size());
        QVERIFY(labels.size() >= 4);
    }

    void theDivergingPaletteIsCentredOnZero() {
        // z = i - 1 on 12 columns: -1 ... 10.
        makeMap(ws.liste2D, "SIGNED", 12, 4, [](int i, int) { return i - 1.0; });
        select("SIGNED");
        auto* palette = find<QComboBox>(form, "palettecombo");
        palette->setCurrentText(QStringLiteral("Diverging"));
        const auto& diverging = uniformPalette(UniformPalette::Diverging, false);
        const auto* bar = find<ColourBar>(form, "ColorScale");
        // 0 has the middle colour; the bar runs from -10 to 10.
        QCOMPARE(view()->bitmap().pixel(1, 0), diverging[128]);
        QCOMPARE(view()->bitmap().pixel(11, 0), diverging[255]);
        double low = 1e9, high = -1e9;
        for (const ScaleTick& t : bar->ticks()) {
            if (t.position == 0) low = t.value;
            if (t.position == 1) high = t.value;
        }
        QCOMPARE(low, -10.0);
        QCOMPARE(high, 10.0);
        // The boxes keep the map's range; another palette draws it end to end.
        QCOMPARE(find<NumberBox>(form, "ZminBox")->value(), -1.0);
        palette->setCurrentText(QStringLiteral("Viridis"));
        QCOMPARE(view()->bitmap().pixel(0, 0), uniformPalette(UniformPalette::Viridis, false)[0]);
    }

    void offTheImageNothingIsReadAndAClickThereEmptiesTheCursor() {
        useGray();
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(10.5, 20.5));
        QCOMPARE(find<NumberBox>(form, "Xpos1")->text(), QStringLiteral("10.0000"));
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(-4, 20.5));
        for (const char* box : {"Xpos1", "Ypos1", "Zval1"})
            QCOMPARE(find<NumberBox>(form, box)->text(), QString());
        QVERIFY(std::isnan(find<NumberBox>(form, "Xpos1")->value()));
        // Neither of its lines is drawn, the blue cursor's are.
        const QImage shown = grabView();
        const QPoint o = view()->imageOffset().toPoint();
        QVERIFY(columnsOf(shown, o.y() + 60, kRedColumn).isEmpty());
        QVERIFY(rowsOf(shown, o.x() + 60, kRedRow).isEmpty());
        QVERIFY(!rowsOf(shown, o.x() + 60, kBlueRow).isEmpty());
        // The box sum needs both cursors.
        QCOMPARE(find<NumberBox>(form, "somme")->value(), 0.0);
        // Leaving the view empties the readout.
        form->ImgViewMouseMove(pixelOf(5.5, 6.5));
        QVERIFY(!find<QLineEdit>(form, "ZCrtBox")->text().isEmpty());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view()->viewport(), &leave);
        QCOMPARE(find<QLineEdit>(form, "ZCrtBox")->text(), QString());
    }

    void theBackgroundIsGreyOnEveryPalette() {
        form->resize(1000, 900);
        for (const char* p : {"Gray", "MultiColor", "Blue", "Purple"}) {
            find<QComboBox>(form, "palettecombo")->setCurrentText(QString::fromLatin1(p));
            const QImage shown = grabView();
            QCOMPARE(shown.pixel(1, 1), QColor(Qt::gray).rgba());
            QVERIFY(view()->imageOffset().x() > 2);
        }
    }

    void theArrowKeysMoveTheActiveCursor() {
        useGray();
        // A click on the image gives it the keyboard.
        form->setFocus();
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, pixelOf(10.2, 20.2).toPoint());
        QVERIFY(view()->hasFocus());
        QCOMPARE(form->cursors().ix1, 10);
        ws.publishChanges();
        QTest::keyClick(view(), Qt::Key_Right);
        QCOMPARE(form->cursors().ix1, 11);
        QVERIFY(hasChange(ws.publishChanges(), 1, "C1V")); // each move publishes its cuts
        QTest::keyClick(view(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(form->cursors().iy1, 30);
        QCOMPARE(find<NumberBox>(form, "Ypos1")->value(), 30.0);
        QVERIFY(hasChange(ws.publishChanges(), 1, "C1H"));
        // The last placed cursor is the one the keys move; it stays on the map.
        form->ImgViewMouseDown(Qt::RightButton, pixelOf(126.5, 50.5));
        QTest::keyClick(view(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(form->cursors().ix2, 127);
        QTest::keyClick(view(), Qt::Key_Left);
        QCOMPARE(form->cursors().ix2, 126);
        QCOMPARE(form->cursors().ix1, 11);
        const QImage shown = grabView();
        QCOMPARE(columnsOf(shown, view()->imageOffset().y() + 60, kBlueColumn),
                 QList<int>{view()->imageOffset().toPoint().x() + 126});
    }

    void theCutChartIsTitledWithTheMapsTypeWords() {
        spectre& m = makeMap(ws.liste2D, "TYPED", 16, 16, [](int i, int j) { return i + j; });
        m.typX = "q";
        m.typY = "deg";
        select("TYPED");
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(3.5, 4.5));
        QCustomPlot* plot = find<XYGraph>(form, "XYcoupe")->plot();
        QCOMPARE(plot->xAxis->label(), QStringLiteral("q"));
        QCOMPARE(plot->yAxis->label(), QStringLiteral("z"));
        auto* kind = find<QComboBox>(form, "TypeGraphCombo");
        kind->setCurrentText(QStringLiteral("Verticales"));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("deg"));
        kind->setCurrentText(QStringLiteral("Curseur 1"));
        QCOMPARE(plot->xAxis->label(), QStringLiteral("q / deg"));
    }

    void startUpCreatesTheMapAndItsMinimisedOptionsWindow() {
        setDefaultFolder(DefaultFolder::Boite,
                         dir->filePath(QStringLiteral("boite")).toStdString());
        {
            Tprincipalform principal(ws);
            principal.show();
            createStartupWindows(&principal);
            auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
            QVERIFY(map);
            auto* mapFrame = qobject_cast<QMdiSubWindow*>(map->parentWidget());
            QVERIFY(mapFrame);
            // Its designed size, unless the frame's area is smaller, within that area.
            const QRect area = availableArea(mapFrame);
            QCOMPARE(mapFrame->size(), QSize(495, 670).boundedTo(area.size()));
            QVERIFY(area.contains(mapFrame->geometry().topLeft()));
            QCOMPARE(map->windowTitle(), QStringLiteral("Graph2D"));
            QWidget* options = startupWindows().get(StartupWindow::LectureMZOoptions);
            QVERIFY(qobject_cast<TLectureMZOoptionsForm*>(options));
            QVERIFY(options->parentWidget()->isMinimized());
            QCOMPARE(options->windowTitle(), QStringLiteral("Lecture MZO options"));
            // The map comes after the log and before the options window.
            const auto frames = principal.mdiArea()->subWindowList(QMdiArea::CreationOrder);
            QVERIFY(frames.indexOf(mapFrame) < frames.indexOf(options->parentWidget()));
            // The working folder of the dialogs is the log window's folder box.
            map->fileActions().runFileDialog = [](QFileDialog*) { return QString(); };
            map->fileActions().SavetoHDF1Click();
            auto* log = principal.findChild<QLineEdit*>(QStringLiteral("repertoiremanip"));
            QVERIFY(log);
            QCOMPARE(map->fileActions().saveDialog()->directory().absolutePath(),
                     QDir(log->text()).absolutePath());
        }
        for (int w = 0; w < static_cast<int>(StartupWindow::Count); ++w)
            startupWindows().set(static_cast<StartupWindow>(w), nullptr);
    }
};

int main(int argc, char** argv) {
    // The application's own class is created by hand, where the usual Qt Test macro would make a
    // plain QApplication. It must exist before the tests create widgets.
    KestrelApplication app(argc, argv);
    Graph2DTest t;
    // The result is 0 when the tests pass, so it can serve directly as the exit code.
    return QTest::qExec(&t, argc, argv);
}

#include "test_graph2dform.moc"
