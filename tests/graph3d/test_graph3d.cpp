#include "common/notifier.h"
#include "files/spectrumfile.h"
#include "graph3d/graph3dform.h"
#include "graph3d/graph3dscene.h"
#include "gui/application.h"
#include "gui/colourbar.h"
#include "gui/controls.h"
#include "gui/printing.h"
#include "store/demo.h"
#include "store/lists.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace kestrel;

class Graph3DTest : public QObject {
    Q_OBJECT
    Workspace ws;
private Q_SLOTS:
    void init() {
        ws.liste2D.clear();
        fillDemo2D(ws.liste2D);
        form = new TGraph3Dform(ws);
        form->resize(523, 250);
    }
    void cleanup() { delete form; }

    void opensOnAcupWithTheFormsControls() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Graph3Dform"));
        QVERIFY2(form->scene(), "an X display with OpenGL gives a scene");
        QCOMPARE(combo("choixspectre")->currentText(), QStringLiteral("ACUP"));
        QCOMPARE(form->slot(), 1);
        QSlider* x = gauge("XoffsetGaugeBar");
        QCOMPARE(x->minimum(), 0);
        QCOMPARE(x->maximum(), 127);
        QCOMPARE(x->value(), 64);
        // ACUP's values span 44.05..100: the Z gauge keeps its position 100, the Z offset.
        QSlider* z = gauge("ZoffsetGaugeBar");
        QCOMPARE(z->minimum(), 44);
        QCOMPARE(z->maximum(), 100);
        QCOMPARE(form->offsets().z, 100);
        QCOMPARE(form->offsets().x, 64);
        QStringList modes;
        for (int i = 0; i < combo("ComboBox1")->count(); ++i)
            modes << combo("ComboBox1")->itemText(i);
        QCOMPARE(modes, (QStringList{"none", "emission", "diffuse"}));
        QCOMPARE(form->scene()->colourMode(), 0);
        QVERIFY(form->scene()->lighting() && form->scene()->twoSided());
        QVERIFY(!form->scene()->showAxes());
        QVERIFY(box("CBCentered")->isChecked());
        QCOMPARE(form->triangleCount(), 127 * 127 * 2);
        QCOMPARE(form->scene()->mesh().triangleCount(), 127 * 127 * 2);
    }

    void theColourRampSpansTheDrawnValues() {
        // A map of values in the thousands: its lowest point blue, its highest red, whatever
        // the Z offset (the fixed ramp of -1..+1 around it left almost all of it one colour).
        spectre& m = *ws.liste2D.at(ws.liste2D.create("THOUSANDS", 20, 20, 1));
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j) m.z[m.index(i, j)] = 1000 + 100.0 * i;
        combo("choixspectre")->setEditText(QStringLiteral("THOUSANDS"));
        QVERIFY(form->scene());
        const HeightFieldMesh& mesh = form->scene()->mesh();
        float reddest = 0, bluest = 0;
        for (std::size_t v = 0; v < mesh.colours.size(); v += 4) {
            reddest = std::max(reddest, mesh.colours[v]);
            bluest = std::max(bluest, mesh.colours[v + 2]);
        }
        QCOMPARE(reddest, 1.0f);
        QCOMPARE(bluest, 1.0f);
        // Column 10 (row 0) holds 2000 of 1000..2900: red and blue in the parts 10 and 9.
        const std::size_t v = 4 * std::size_t(10);
        QVERIFY(std::fabs(mesh.colours[v] - 10.0f / 19) < 1e-5);
        QVERIFY(std::fabs(mesh.colours[v + 2] - 9.0f / 19) < 1e-5);
    }

    // One second after showing, the caption gives the triangles and the frames drawn in that
    // second; once nothing changes, none is drawn and it reads 0.00. The Windows menu keeps
    // the window's name.
    void captionShowsTrianglesAndTheFramesDrawnEverySecond() {
        Graph3DScene* scene = shownScene();
        QTRY_VERIFY_WITH_TIMEOUT(form->windowTitle() != QStringLiteral("Graph3Dform"), 3000);
        const QRegularExpression shape(QStringLiteral("^32258 Triangles - \\d+\\.\\d\\d FPS$"));
        QVERIFY2(shape.match(form->windowTitle()).hasMatch(), qPrintable(form->windowTitle()));
        scene->resetFrameCounter();
        QTest::qWait(100);
        form->Timer1Timer();
        QCOMPARE(form->windowTitle(), QStringLiteral("32258 Triangles - 0.00 FPS"));
        dragCamera(scene, 20);
        QTRY_VERIFY(scene->framesPerSecond() > 0);
        form->Timer1Timer();
        QVERIFY2(!form->windowTitle().endsWith(QStringLiteral(" 0.00 FPS")),
                 qPrintable(form->windowTitle()));
        QCOMPARE(windowMenuName(form), QStringLiteral("Graph3D"));
    }

    // The scene draws when what it shows changes (data, view, options, size), never on its
    // own: an idle window costs nothing, covered or not.
    void drawsOnlyWhenWhatItShowsChanges() {
        Graph3DScene* scene = shownScene();
        long frames = scene->framesDrawn();
        QTest::qWait(300);
        QCOMPARE(scene->framesDrawn(), frames);

        const auto drawsAfter = [&](const char* what, const std::function<void()>& change) {
            change();
            QTRY_VERIFY2(scene->framesDrawn() > frames, what);
            frames = scene->framesDrawn();
        };
        drawsAfter("a gauge", [&] { gauge("XoffsetGaugeBar")->setValue(10); });
        drawsAfter("new values", [&] {
            spectre& acup = *ws.liste2D.at(1);
            acup.z[0] = 1000;
            form->ConfigureSurface();
        });
        drawsAfter("the camera", [&] { dragCamera(scene, 15); });
        drawsAfter("an option", [&] { box("CheckBox4")->setChecked(false); });
        drawsAfter("the size", [&] { form->resize(form->width() + 40, form->height() + 20); });
        QTest::qWait(300);
        QCOMPARE(scene->framesDrawn(), frames);
    }

    void choosingASpectrumReconfiguresAndAnUnknownNameChangesNothing() {
        combo("choixspectre")->setEditText(QStringLiteral("PROJ"));
        QCOMPARE(form->slot(), 3);
        QCOMPARE(gauge("XoffsetGaugeBar")->maximum(), 63);
        QCOMPARE(gauge("YoffsetGaugeBar")->maximum(), 255);
        // PROJ holds sin(i + j): the Z gauge spans -1..1 and holds the offset at 1.
        QCOMPARE(gauge("ZoffsetGaugeBar")->minimum(), -1);
        QCOMPARE(form->offsets().z, 1);
        // The X offset stays 64: samples -64..-1 still read points 0..63.
        QCOMPARE(form->layout().heightX.count(), 64);
        QCOMPARE(form->triangleCount(), 63 * 255 * 2);

        const SurfaceLayout before = form->layout();
        combo("choixspectre")->setEditText(QStringLiteral("NOTHERE"));
        QCOMPARE(form->slot(), 3);
        QCOMPARE(form->layout().nx, before.nx);
        QCOMPARE(form->triangleCount(), 63 * 255 * 2);
    }

    void droppingDownListsTheMapsInSlotOrder() {
        ws.liste2D.create("ZZ", 2, 2, 1);
        combo("choixspectre")->showPopup();
        QStringList names;
        for (int i = 0; i < combo("choixspectre")->count(); ++i)
            names << combo("choixspectre")->itemText(i);
        combo("choixspectre")->hidePopup();
        QCOMPARE(names, (QStringList{"ACUP", "ACDOWN", "PROJ", "ZZ"}));
        QCOMPARE(combo("choixspectre")->currentText(), QStringLiteral("ACUP"));
    }

    void theXGaugeMovesTheSurfacesFirstRowToTheOrigin() {
        gauge("XoffsetGaugeBar")->setValue(0);
        QCOMPARE(form->offsets().x, 0);
        QCOMPARE(form->layout().heightX.first(), 0.0);
        QCOMPARE(form->layout().heightX.count(), 128);
        QCOMPARE(form->scene()->mesh().positions[0], 0.0f);
        // The Z gauge is the height's zero; the grids' Z range follows it.
        gauge("ZoffsetGaugeBar")->setValue(50);
        QCOMPARE(form->offsets().z, 50);
        QCOMPARE(form->layout().gridXZz.max, 50.0);
    }

    void optionsReachTheScene() {
        combo("ComboBox1")->setCurrentIndex(1);
        QCOMPARE(form->scene()->colourMode(), 1);
        combo("ComboBox1")->setCurrentIndex(2);
        QCOMPARE(form->scene()->colourMode(), 3);
        box("CheckBox4")->setChecked(false);
        QVERIFY(!form->scene()->lighting());
        box("CheckBox1")->setChecked(false);
        QVERIFY(!form->scene()->twoSided());
        box("ShowAxisBox")->setChecked(true);
        QVERIFY(form->scene()->showAxes());
        QCOMPARE(form->scene()->xzPlaneY(), 0.0);
        gauge("YoffsetGaugeBar")->setValue(10);
        box("CBCentered")->setChecked(false);
        QCOMPARE(form->scene()->xzPlaneY(), -10.0);
        QCOMPARE(form->scene()->yzPlaneX(), -64.0);
        box("CBCentered")->setChecked(true);
        QCOMPARE(form->scene()->yzPlaneX(), 0.0);
    }

    void draggingTurnsTheCameraAndTheWheelZooms() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        Graph3DScene* scene = form->scene();
        const Vec3 start = scene->camera().position();
        QTest::mousePress(scene, Qt::LeftButton, {}, QPoint(100, 100));
        QMouseEvent move(QEvent::MouseMove, QPointF(70, 100), scene->mapToGlobal(QPointF(70, 100)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(scene, &move);
        const Vec3 turned = scene->camera().position();
        QVERIFY(std::abs(turned.x - start.x) > 0.1);
        QCOMPARE(turned.z, start.z);
        // Without a button or modifier held, moving does nothing.
        QMouseEvent idle(QEvent::MouseMove, QPointF(10, 10), scene->mapToGlobal(QPointF(10, 10)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(scene, &idle);
        QCOMPARE(scene->camera().position().x, turned.x);

        const double d = scene->camera().distance();
        QWheelEvent wheel(QPointF(50, 50), scene->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scene, &wheel);
        QVERIFY(qAbs(scene->camera().distance() - d * 1.1) < 1e-9);
        QTest::mouseRelease(scene, Qt::LeftButton, {}, QPoint(70, 100));
    }

    // The scene as drawn, in a PNG file of the scene's size in display pixels, and on paper.
    void exportsAndPrintsTheScene() {
        QTemporaryDir dir;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QString proposed;
        const QString out = dir.filePath(QStringLiteral("surface.png"));
        form->askSaveFileName = [&](const QString& p) {
            proposed = p;
            return out;
        };
        form->findChild<QAction*>(QStringLiteral("ExportPNG1"))->trigger();
        QCOMPARE(proposed, QStringLiteral("ACUP.png"));
        const QImage image(out);
        QCOMPARE(image.size(), form->scene()->size() * form->scene()->devicePixelRatioF());
        // A lit surface over the black background: not one colour.
        QVERIFY(image.pixel(image.width() / 2, image.height() / 2) != image.pixel(1, 1) ||
                image.pixel(image.width() / 3, image.height() / 2) != image.pixel(1, 1));

        RecordingNotifier rec;
        ScopedNotifier scoped(ws.notifier, rec);
        const auto saved = runPrintDialog;
        QString target = dir.filePath(QStringLiteral("surface.pdf"));
        runPrintDialog = [&](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(target);
            return true;
        };
        form->findChild<QAction*>(QStringLiteral("Print1"))->trigger();
        QFile pdf(target);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
        target = QStringLiteral("/nonexistent/surface.pdf");
        form->printScene();
        runPrintDialog = saved;
        QCOMPARE(rec.messages.size(), size_t(1));
    }

    void aDroppedMapIsShown() {
        QTemporaryDir dir;
        spectre map;
        map.resize(16, 8, 1);
        map.reset();
        map.z.assign(map.z.size(), 2);
        const QString file = dir.filePath(QStringLiteral("small.2D"));
        saveSpectre(map, file.toStdString());
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &drop);
        QCOMPARE(combo("choixspectre")->currentText(), QStringLiteral("small"));
        QCOMPARE(form->slot(), ws.liste2D.indexOf("small"));
        QCOMPARE(gauge("XoffsetGaugeBar")->maximum(), 15);
    }

    void restoredFromItsMinimisedFrameItDraws() {
        QMdiArea area;
        area.resize(800, 600);
        area.show();
        auto* inFrame = new TGraph3Dform(ws);
        QMdiSubWindow* frame = area.addSubWindow(inFrame);
        frame->setGeometry(0, 0, 523, 250);
        frame->showMinimized();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QCOMPARE(frame->windowTitle(), QStringLiteral("Graph3Dform"));
        frame->showNormal();
        inFrame->scene()->resetFrameCounter();
        QTRY_VERIFY_WITH_TIMEOUT(inFrame->scene()->framesPerSecond() > 0, 3000);
        // The frame's caption follows the window's.
        inFrame->Timer1Timer();
        QVERIFY(frame->windowTitle().startsWith(QStringLiteral("32258 Triangles - ")));
    }

    // A map of 64 x 48 with one +Inf, one -Inf and a block of NaN: shown without a crash,
    // the infinities at the ends of the finite range in the end colours, the NaN block a hole
    // through which the background shows, and all three named beside the colour bar.
    void infinitiesAndNaNAreDrawnAsTheMapDrawsThem() {
        spectre& m = *ws.liste2D.at(ws.liste2D.create("INF", 64, 48, 1));
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 48; ++j) m.z[m.index(i, j)] = j;
        m.z[m.index(10, 10)] = kInf;
        m.z[m.index(20, 20)] = -kInf;
        for (int i = 30; i < 40; ++i)
            for (int j = 5; j < 15; ++j) m.z[m.index(i, j)] = std::nan("");
        Graph3DScene* scene = shownScene();
        lookFromAbove(scene);
        gauge("XoffsetGaugeBar")->setValue(32);
        gauge("YoffsetGaugeBar")->setValue(24);
        combo("choixspectre")->setEditText(QStringLiteral("INF"));
        QCOMPARE(form->slot(), ws.liste2D.indexOf("INF"));
        gauge("ZoffsetGaugeBar")->setValue(24);
        QCOMPARE(gauge("ZoffsetGaugeBar")->maximum(), 47);
        QCOMPARE(form->layout().vmax, 47.0);
        QCOMPARE(form->grid().missing, std::size_t(100));
        // 63 x 47 cells, less those with a corner in the 10 x 10 block of NaN: 11 x 11 cells,
        // plus one triangle each at the four corners of the hole.
        QCOMPARE(form->triangleCount(), 63 * 47 * 2 - 11 * 11 * 2 + 2);
        assertMeshFinite(scene->mesh());

        const QImage image = scene->grabFramebuffer();
        const auto near = [&](int i, int j, double z, const std::function<bool(QRgb)>& is) {
            return anyPixelNear(image, scene->viewPointOfSample(i - 32, j - 24, z - 24), 0, is);
        };
        QVERIFY2(near(35, 10, 10, isBlack), "the background shows through the NaN block");
        QVERIFY2(!near(35, 10, 10, isBlue), "the NaN block is left out");
        QVERIFY2(near(50, 3, 3, isBlue), "low values in blue");
        QVERIFY2(anyPixelNear(image, scene->viewPointOfSample(10 - 32, 10 - 24, 47 - 24), 2, isRed),
                 "+Inf at the top, in red");

        auto* bar = form->findChild<ColourBar*>(QStringLiteral("ColorScale"));
        QVERIFY(bar->notes().nan && bar->notes().positiveInf && bar->notes().negativeInf);
        QCOMPARE(bar->low(), 0.0);
        QCOMPARE(bar->high(), 47.0);

        // A single +Inf: the grid lines and the Z range stay those of the finite values.
        spectre& p = *ws.liste2D.at(ws.liste2D.create("PINF", 64, 48, 1));
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 48; ++j) p.z[p.index(i, j)] = i + j;
        p.z[p.index(5, 5)] = kInf;
        combo("choixspectre")->setEditText(QStringLiteral("PINF"));
        QCOMPARE(gauge("ZoffsetGaugeBar")->maximum(), 63 + 47);
        assertMeshFinite(scene->mesh());
        const long frames = scene->framesDrawn();
        QTRY_VERIFY(scene->framesDrawn() > frames);
    }

    // A 2400 x 2400 detector image, a Gaussian of 100 with one hot pixel of 1000: the mesh
    // pools the points under each vertex by their largest value, so the peak is drawn in the
    // ramp's top colour, and the window says that the mesh is reduced.
    void aLargeMapIsPooledSoItsPeakIsDrawnAndTheWindowSaysSo() {
        constexpr int kSide = 2400;
        spectre& m = *ws.liste2D.at(ws.liste2D.create("DETECTOR", kSide, kSide, 1));
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j)
                m.z[m.index(i, j)] =
                    100 *
                    std::exp(-((i - 1200.0) * (i - 1200.0) + (j - 1200.0) * (j - 1200.0)) / 2e5);
        m.z[m.index(1803, 1607)] = 1000;
        Graph3DScene* scene = shownScene();
        lookFromAbove(scene);
        auto* note = form->findChild<QLabel*>(QStringLiteral("ReductionNote"));
        QVERIFY(!note->isVisible());
        combo("choixspectre")->setEditText(QStringLiteral("DETECTOR"));
        gauge("XoffsetGaugeBar")->setValue(1200);
        gauge("YoffsetGaugeBar")->setValue(1200);
        gauge("ZoffsetGaugeBar")->setValue(0);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Reduced to 241 × 241 vertices: each shows the "
                                              "largest of up to 10 × 10 points."));
        QCOMPARE(form->triangleCount(), 240 * 240 * 2);
        QCOMPARE(form->ramp().high, 1000.0);
        auto* bar = form->findChild<ColourBar*>(QStringLiteral("ColorScale"));
        QCOMPARE(bar->high(), 1000.0);

        // The peak is vertex (column 180, row 161) at the top of the Z scale, in red.
        const SurfaceGrid& g = form->grid();
        const std::size_t top = std::size_t(161) * 241 + 180;
        QCOMPARE(g.heights[top], 1000.0);
        QCOMPARE(scene->mesh().positions[top * 3 + 2], 1.0f);
        QCOMPARE(scene->mesh().colours[top * 4], 1.0f);
        // Drawn: close up and from the side, the peak rises from the surface as a red spike
        // (away from the grid planes, which would hide it edge on; the rasteriser leaves out
        // the part of its tip narrower than a pixel).
        gauge("XoffsetGaugeBar")->setValue(1780);
        gauge("YoffsetGaugeBar")->setValue(1580);
        gauge("ZoffsetGaugeBar")->setValue(1000);
        scene->camera().moveAroundTarget(-60, 0);
        scene->camera().adjustDistance(0.1);
        const QImage image = scene->grabFramebuffer();
        const double x = 1800 - 1780, y = 1610 - 1580; // the peak's vertex, in samples
        const auto spike = [&](double dx) {
            for (double h = 0; h >= -400; h -= 10)
                if (anyPixelNear(image, scene->viewPointOfSample(x + dx, y, h), 1, isRed))
                    return true;
            return false;
        };
        QVERIFY2(spike(0), "the peak");
        QVERIFY2(!spike(40), "nothing red beside it");

        combo("choixspectre")->setEditText(QStringLiteral("ACUP"));
        QVERIFY(!note->isVisible());
    }

    // Beside the scene a colour bar spans the values drawn, blue to red; up the field's back
    // left edge a Z scale labels round values.
    void showsAColourBarAndAZScale() {
        Graph3DScene* scene = shownScene();
        auto* bar = form->findChild<ColourBar*>(QStringLiteral("ColorScale"));
        QVERIFY(bar->isVisible());
        // ACUP's values span 44.08..100 and all are drawn.
        QVERIFY(std::fabs(bar->low() - 44.0784) < 1e-3);
        QCOMPARE(bar->high(), 100.0);
        QStringList labels;
        for (const ScaleTick& t : bar->ticks()) labels << QString::fromStdString(t.text);
        QVERIFY2(labels.contains(QStringLiteral("100")), qPrintable(labels.join(' ')));
        const QImage colours = bar->grab().toImage();
        const QRect r = bar->barRect();
        const QRgb bottom = colours.pixel(r.center().x(), r.bottom() - 2);
        const QRgb topColour = colours.pixel(r.center().x(), r.top() + 2);
        QVERIFY(qBlue(bottom) > 200 && qRed(bottom) < 40);
        QVERIFY(qRed(topColour) > 200 && qBlue(topColour) < 40);

        const QImage image = scene->grabFramebuffer();
        const auto& drawn = scene->drawnZLabels();
        QStringList texts;
        for (const auto& label : drawn) texts << label.text;
        QCOMPARE(texts, (QStringList{"60", "80", "100"}));
        for (const auto& label : drawn) {
            int bright = 0;
            for (int x = label.rect.left(); x <= label.rect.right(); ++x)
                for (int y = label.rect.top(); y <= label.rect.bottom(); ++y)
                    if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) > 160) ++bright;
            QVERIFY2(bright > 5, qPrintable(label.text));
        }
    }

    // Every character typed into the name box stays, with the list filled (its completion
    // active) and large maps among the names.
    void typingInTheNameBoxKeepsEveryCharacter() {
        spectre& big = *ws.liste2D.at(ws.liste2D.create("ACBIG", 1200, 1200, 1));
        big.z[7] = 3;
        shownScene();
        QComboBox* box = combo("choixspectre");
        box->showPopup();
        box->hidePopup();
        QLineEdit* edit = box->lineEdit();
        for (const QString& name : {QStringLiteral("ACDOWN"), QStringLiteral("ACBIG"),
                                    QStringLiteral("PROJ"), QStringLiteral("ACUPS")}) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            for (QChar c : name) {
                QTest::keyClick(edit, c.toLatin1());
                QCoreApplication::processEvents();
            }
            // Inline completion may propose more; what was typed is kept.
            QVERIFY2(box->currentText().startsWith(name), qPrintable(box->currentText()));
            QCOMPARE(edit->text().left(name.size()), name);
        }
        QCOMPARE(box->currentText(), QStringLiteral("ACUPS"));
        QCOMPARE(form->slot(), ws.liste2D.indexOf("ACUP")); // passed through on the way
    }

    // Restoring the 3D window makes its OpenGL scene, which makes Qt create the main window
    // anew: under a window manager the maximised main window must stay maximised.
    void restoringItDoesNotUnmaximiseTheMainWindow() {
        QProcess wm;
        wm.setProgram(QStringLiteral("openbox"));
        wm.start();
        if (!wm.waitForStarted(3000)) QSKIP("openbox is not installed (scripts/setup.sh)");
        const auto stop = qScopeGuard([&wm] {
            wm.terminate();
            wm.waitForFinished(3000);
        });
        QMainWindow main;
        auto* area = new QMdiArea;
        main.setCentralWidget(area);
        auto* inFrame = new TGraph3Dform(ws);
        QMdiSubWindow* frame = area->addSubWindow(inFrame);
        frame->setGeometry(0, 0, 523, 250);
        frame->showMinimized();
        main.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Managed: framed by openbox and maximised to the screen.
        QTRY_VERIFY_WITH_TIMEOUT(main.frameGeometry() != main.geometry(), 5000);
        QTRY_VERIFY(main.windowHandle()->windowStates() & Qt::WindowMaximized);
        frame->showNormal();
        QTRY_VERIFY(inFrame->scene() && inFrame->scene()->framesDrawn() > 0);
        // The window manager answers the new window within a few event rounds.
        QTest::qWait(500);
        QVERIFY(main.isMaximized());
        QVERIFY(main.windowHandle()->windowStates() & Qt::WindowMaximized);
    }

private:
    QComboBox* combo(const char* name) { return form->findChild<QComboBox*>(name); }
    QSlider* gauge(const char* name) { return form->findChild<QSlider*>(name); }
    QCheckBox* box(const char* name) { return form->findChild<QCheckBox*>(name); }

    // The form on screen, its scene made and drawn, the frames of showing it past.
    Graph3DScene* shownScene() {
        form->show();
        if (!QTest::qWaitForWindowExposed(form)) return nullptr;
        Graph3DScene* scene = form->scene();
        if (!QTest::qWaitFor([&] { return scene->framesDrawn() > 0; })) return nullptr;
        QTest::qWait(100);
        return scene;
    }
    static void dragCamera(Graph3DScene* scene, int dx) {
        QTest::mousePress(scene, Qt::LeftButton, {}, QPoint(100, 100));
        QMouseEvent move(QEvent::MouseMove, QPointF(100 + dx, 100),
                         scene->mapToGlobal(QPointF(100 + dx, 100)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(scene, &move);
        QTest::mouseRelease(scene, Qt::LeftButton, {}, QPoint(100 + dx, 100));
    }
    // Straight down on the field, the height colours as they are (no light).
    void lookFromAbove(Graph3DScene* scene) {
        scene->camera().moveAroundTarget(90, 0);
        combo("ComboBox1")->setCurrentIndex(1);
        box("CheckBox4")->setChecked(false);
    }
    static void assertMeshFinite(const HeightFieldMesh& mesh) {
        for (float v : mesh.positions) QVERIFY(std::isfinite(v) && std::fabs(v) <= 1e4f);
        for (float v : mesh.normals) QVERIFY(std::isfinite(v));
        for (std::uint32_t i : mesh.indices) QVERIFY(i < std::uint32_t(mesh.columns * mesh.rows));
    }

    static constexpr double kInf = std::numeric_limits<double>::infinity();

    // Whether a pixel within radius of where a point is drawn passes the test.
    static bool anyPixelNear(const QImage& image, const std::optional<QPointF>& at, int radius,
                             const std::function<bool(QRgb)>& is) {
        if (!at) return false;
        const int cx = int(std::floor(at->x())), cy = int(std::floor(at->y()));
        for (int x = cx - radius; x <= cx + radius; ++x)
            for (int y = cy - radius; y <= cy + radius; ++y)
                if (image.rect().contains(x, y) && is(image.pixel(x, y))) return true;
        return false;
    }
    static bool isRed(QRgb c) { return qRed(c) > 128 && qRed(c) > 2 * qBlue(c); }
    static bool isBlue(QRgb c) { return qBlue(c) > 128 && qBlue(c) > 2 * qRed(c); }
    static bool isBlack(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c) < 40; }

    TGraph3Dform* form = nullptr;
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    Graph3DTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_graph3d.moc"
