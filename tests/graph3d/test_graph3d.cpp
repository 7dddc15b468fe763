#include "common/notifier.h"
#include "files/spectrumfile.h"
#include "graph3d/graph3dform.h"
#include "graph3d/graph3dscene.h"
#include "gui/application.h"
#include "gui/printing.h"
#include "store/demo.h"
#include "store/lists.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPrinter>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <cmath>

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

    void captionShowsTrianglesAndFramesEverySecond() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QTRY_VERIFY_WITH_TIMEOUT(form->windowTitle() != QStringLiteral("Graph3Dform"), 3000);
        const QRegularExpression shape(QStringLiteral("^32258 Triangles - \\d+\\.\\d\\d FPS$"));
        QVERIFY2(shape.match(form->windowTitle()).hasMatch(), qPrintable(form->windowTitle()));
        // The cadencer keeps drawing while the window is on screen.
        QTRY_VERIFY_WITH_TIMEOUT(!form->windowTitle().endsWith(QStringLiteral(" 0.00 FPS")), 4000);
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

private:
    QComboBox* combo(const char* name) { return form->findChild<QComboBox*>(name); }
    QSlider* gauge(const char* name) { return form->findChild<QSlider*>(name); }
    QCheckBox* box(const char* name) { return form->findChild<QCheckBox*>(name); }

    TGraph3Dform* form = nullptr;
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    Graph3DTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_graph3d.moc"
