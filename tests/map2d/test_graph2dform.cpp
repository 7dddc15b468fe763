#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/notifier.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "files/spectrumfile.h"
#include "gui/application.h"
#include "gui/events.h"
#include "gui/numberbox.h"
#include "gui/printing.h"
#include "gui/recentfiles.h"
#include "gui/xygraph.h"
#include "gui/xygraphqcp.h"
#include "map2d/graph2dform.h"
#include "map2d/lecturemzooptionsform.h"
#include "map2d/mapview.h"
#include "store/demo.h"
#include "store/lists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cmath>

#include <memory>

using namespace kestrel;

namespace {

// Stands in for the main window: counts the "data changed" messages and answers them with a
// refresh of the map window, as the main window does.
class Host : public QWidget {
public:
    int dataChanged = 0;
    QWidget* child = nullptr;

protected:
    bool event(QEvent* e) override {
        if (WindowMessageEvent::messageOf(e) == DataChangedMessage) {
            ++dataChanged;
            if (child) sendWindowMessage(child, RefreshMessage);
            return true;
        }
        return QWidget::event(e);
    }
};

template <typename T> T* find(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("control %s not found", name);
    return c;
}

bool dropFile(QWidget* target, const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

class Graph2DTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Host> host;
    Tgraph2DForm* form = nullptr;
    std::unique_ptr<QTemporaryDir> dir;

    MapView* view() { return find<MapView>(form, "ImgView"); }
    // The view pixel of the main view that maps to fractional point (xc, yc).
    QPointF pixelOf(double xc, double yc) {
        const QPointF o = view()->imageOffset();
        const double sx = find<QSlider>(form, "ScaleSx")->value() / 100.0;
        const double sy = find<QSlider>(form, "ScaleSy")->value() / 100.0;
        return {o.x() + xc * form->zoom() * sx, o.y() + yc * form->zoom() * sy};
    }

private Q_SLOTS:
    void init() {
        dir.reset(new QTemporaryDir);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir->path());
        liste1D.clear();
        liste2D.clear();
        liste3D.clear();
        fillDemonstrationSpectra();
        host.reset(new Host);
        host->resize(700, 700);
        form = new Tgraph2DForm(host.get());
        host->child = form;
        form->resize(600, 670);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }
    void cleanup() { host.reset(); }

    void startsWithRedPaletteAndPublishesTheRedCursorCuts() {
        QCOMPARE(find<QComboBox>(form, "palettecombo")->currentText(), QStringLiteral("Red"));
        QCOMPARE(form->selectedName(), QStringLiteral("ACUP"));
        const spectre* c1h = liste1D.find("C1H");
        const spectre* c1v = liste1D.find("C1V");
        QVERIFY(c1h && c1v);
        QCOMPARE(c1h->nx, 128);
        const spectre& acup = *liste2D.find("ACUP");
        QCOMPARE(c1h->z[c1h->index(64, 0)], acup.z[acup.index(64, 0)]);
        QCOMPARE(c1v->z[c1v->index(64, 0)], acup.z[acup.index(0, 64)]);
        // Autoscale wrote the range: the maximum maps to 255.
        QCOMPARE(form->byteImage().at(64, 64), 255);
        QCOMPARE(find<QLabel>(form, "scale5")->text(), QStringLiteral("1E+002"));
    }

    void leftClickMovesTheRedCursorAndAsksForARefresh() {
        const int before = host->dataChanged;
        // A real click (whole view pixels) goes through the view's signal.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, pixelOf(3, 4).toPoint());
        QCOMPARE(form->cursors().ix1, 3);
        QCOMPARE(form->cursors().iy1, 4);
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(10.7, 20.2));
        QCOMPARE(form->cursors().ix1, 10);
        QCOMPARE(form->cursors().iy1, 20);
        QCOMPARE(find<NumberBox>(form, "Xpos1")->value(), 10.0);
        QCOMPARE(find<NumberBox>(form, "Ypos1")->value(), 20.0);
        QVERIFY(host->dataChanged >= before + 1);
        const auto& red = form->cursorLines()[0];
        QVERIFY(std::fabs(red.from.y - 19.7) < 1e-9);
        const spectre& acup = *liste2D.find("ACUP");
        const spectre& c1h = *liste1D.find("C1H");
        QCOMPARE(c1h.z[c1h.index(5, 0)], acup.z[acup.index(5, 20)]);
        // Both cursors inside: PH and PV are published and somme holds the box sum.
        QVERIFY(liste1D.find("PH"));
        QVERIFY(find<NumberBox>(form, "somme")->value() > 0);
    }

    void blueCursorOnColumnZeroIsNotReplotted() {
        form->ImgViewMouseDown(Qt::RightButton, pixelOf(0.5, 30.5));
        QCOMPARE(form->cursors().ix2, 0);
        spectre* c2h = liste1D.find("C2H");
        QVERIFY(c2h);
        QCOMPARE(c2h->nx, 128);
        c2h->z[0] = -42; // a replot must leave the published cut alone
        form->CursorsReplot();
        QCOMPARE(liste1D.find("C2H")->z[0], -42.0);
        auto* chart = form->findChild<QWidget*>(QStringLiteral("XYcoupe"));
        QVERIFY(chart);
    }

    void zoomTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("gauge");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("shown");
        QTest::newRow("50 with space") << "50 %" << -30 << std::pow(10.0, -0.3) << "50%";
        QTest::newRow("1600 clamps the gauge") << "1600%" << 100 << 10.0 << "1600%";
        QTest::newRow("zero restores") << "0" << 0 << 1.0 << "100%";
        QTest::newRow("2500 restores") << "2500" << 0 << 1.0 << "100%";
    }
    void zoomTexts() {
        QFETCH(QString, text);
        QFETCH(int, gauge);
        QFETCH(double, zoom);
        QFETCH(QString, shown);
        auto* combo = find<QComboBox>(form, "ScaleCombo");
        combo->setEditText(text);
        QCOMPARE(find<QSlider>(form, "ScaleBar")->value(), gauge);
        QVERIFY(std::fabs(form->zoom() - zoom) < 1e-9);
        QCOMPARE(combo->currentText(), shown);
    }

    void stretchWidensTheMainBitmapAndTheClickMapping() {
        find<QSlider>(form, "ScaleSx")->setValue(200);
        QCOMPARE(view()->bitmap().width(), 256);
        QCOMPARE(view()->bitmap().height(), 128);
        QCOMPARE(find<MapView>(form, "ImgView32Dst")->bitmap().width(), 128);
        const QPointF o = view()->imageOffset();
        form->ImgViewMouseDown(Qt::LeftButton, QPointF(o.x() + 41, o.y() + 5.5));
        QCOMPARE(form->cursors().ix1, 20); // 41 / 1 / 2 = 20.5
        QCOMPARE(form->cursors().iy1, 5);
    }

    void palettesAndTheColourBar() {
        auto* palette = find<QComboBox>(form, "palettecombo");
        palette->setCurrentText(QStringLiteral("Custom"));
        const QImage bar = find<QLabel>(form, "ColorScale")->pixmap().toImage();
        QCOMPARE(bar.size(), QSize(1, 256));
        QCOMPARE(bar.pixel(0, 255), 0xFF40BFBFu);
        palette->setCurrentText(QStringLiteral("Gray"));
        find<QCheckBox>(form, "InvertCheckBox")->click();
        const QImage inverted = find<QLabel>(form, "ColorScale")->pixmap().toImage();
        QCOMPARE(inverted.pixel(0, 255), 0xFFFFFFFFu); // index 0 white
        QCOMPARE(inverted.pixel(0, 0), 0xFF000000u);
        // The maximum of ACUP (index 255) is black in the main view.
        QCOMPARE(find<MapView>(form, "ImgView32Dst")->bitmap().pixel(64, 64), 0xFF000000u);
    }

    void zLogClickCorrectsANonPositiveMinimum() {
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
        QVERIFY(liste2D.find("Masque1"));
        QCOMPARE(liste2D.find("Masque1")->z[liste2D.find("Masque1")->index(15, 22)], 0.0);
        auto* kind = find<QComboBox>(form, "TypeMaskCombo");
        kind->setCurrentIndex(2);
        QCOMPARE(find<QLabel>(form, "ExpliLabel")->text(),
                 QStringLiteral("Le curseur rouge représente le centre du cercle, le curseur "
                                "bleu un point du cercle"));
        find<QPushButton>(form, "MaskButton")->click();
        QVERIFY(liste2D.find("Masque1_Z"));

        form->Extractselection1Click();
        const spectre* e = liste2D.find("ACUP_e");
        QVERIFY(e);
        QCOMPARE(e->nx, 10);
        QCOMPARE(e->ny, 5);
        QCOMPARE(form->cursors().ix2, 9);
        QCOMPARE(form->cursors().iy2, 4);
        QCOMPARE(form->selectedName(), QStringLiteral("ACUP"));

        find<NumberBox>(form, "RotationAngleBox")->setValue(90);
        form->Rotation1Click();
        QVERIFY(liste2D.find("ACUP_r"));
        QCOMPARE(form->cursors().ix2, liste2D.find("ACUP_r")->nx - 1);
    }

    void deletingSelectsTheHighestSlot() {
        liste2D.create("FIFTH", 4, 4, 1); // slot 4
        find<QComboBox>(form, "choixspectre")->setEditText(QStringLiteral("ACDOWN"));
        form->Supprimer2DClick();
        QCOMPARE(liste2D.indexOf("ACDOWN"), -1);
        QCOMPARE(form->selectedName(), QStringLiteral("FIFTH"));
        form->Supprimer2DClick();
        QCOMPARE(form->selectedName(), QStringLiteral("PROJ"));
        while (!form->selectedName().isEmpty()) form->Supprimer2DClick();
        QCOMPARE(view()->bitmap().isNull(), true);
        form->Supprimer3DClick();
        QCOMPARE(liste3D.indexOf("data3D"), -1);
        QCOMPARE(find<QComboBox>(form, "ChoixSpectre3D")->currentText(), QString());
    }

    void projectionOfThe3DSpectrumReplacesTheSelectedMap() {
        find<QRadioButton>(form, "XprojectionY")->setChecked(true);
        find<QRadioButton>(form, "YprojectionX")->setChecked(true);
        find<QPushButton>(form, "ReplotButton")->click();
        const spectre& p = *liste2D.find("ACUP");
        QCOMPARE(p.nx, 64);
        QCOMPARE(p.ny, 32);
        QCOMPARE(p.x[p.index(7, 3)], 7.0);
        QCOMPARE(form->byteImage().width, 64);
        // A slice sets the lt range from the planes.
        auto* choice3D = find<QComboBox>(form, "ChoixSpectre3D");
        choice3D->setEditText(QString());
        choice3D->setEditText(QStringLiteral("data3D"));
        auto* slice = find<QSpinBox>(form, "SliceNumber");
        QCOMPARE(slice->maximum(), 8);
        slice->setValue(3);
        QCOMPARE(find<NumberBox>(form, "ltMinProj")->value(), 1.01);
        QCOMPARE(find<NumberBox>(form, "ltMaxProj")->value(), 2.0);
    }

    void ticksLabelTheCoordinates() {
        find<QPushButton>(form, "PlotTicksButton")->click();
        QStringList xs;
        for (const auto& m : view()->marks())
            if (m.line.y1() != m.line.y2()) xs << m.text;
        QCOMPARE(xs, (QStringList{"0", "20", "40", "60", "80", "100", "120"}));
    }

    void operationItemsPresetTheDialogs() {
        QWidget dialog;
        auto* op = new QComboBox(&dialog);
        op->setObjectName(QStringLiteral("operation"));
        op->addItems({"+", "-", "*", "/"});
        dialog.showMinimized();
        startupWindows().set(StartupWindow::DialogAdd, &dialog);
        form->findChild<QAction*>(QStringLiteral("Soustraction1"))->trigger();
        QCOMPARE(op->currentText(), QStringLiteral("-"));
        QVERIFY(!dialog.isMinimized());
        startupWindows().set(StartupWindow::DialogAdd, nullptr);
        // Absent dialogs: nothing happens.
        form->findChild<QAction*>(QStringLiteral("Division1"))->trigger();
    }

    void exportsThroughTheSaveDialog() {
        QString chosen;
        form->runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        chosen = dir->filePath(QStringLiteral("acup.bin"));
        form->SaveToBinarysigned32bits1Click();
        QCOMPARE(QFileInfo(chosen).size(), 128 * 128 * 4);
        chosen = dir->filePath(QStringLiteral("acup.bmp"));
        form->SavetoBitmap1Click();
        QCOMPARE(form->saveDialog()->defaultSuffix(), QStringLiteral("bmp"));
        QImage bmp(chosen);
        QCOMPARE(bmp.size(), QSize(128, 128));
        QCOMPARE(bmp.pixel(64, 64), view()->bitmap().pixel(64, 64));

        // Saving to an existing NeXus file warns and leaves the file alone.
        RecordingNotifier rec;
        ScopedNotifier scoped(rec);
        chosen = dir->filePath(QStringLiteral("taken.nxs"));
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        form->SavetoNeXuS1Click();
        QCOMPARE(rec.messages.size(), size_t(1));
        QCOMPARE(rec.messages[0].text, std::string("The file already exists"));
        QCOMPARE(QFileInfo(chosen).size(), 1);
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
        form->runFileDialog = [&](QFileDialog* d) {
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
        QCOMPARE(image.pixel(129, 64), view()->bitmap().pixel(129, 64));

        RecordingNotifier rec;
        ScopedNotifier scoped(rec);
        form->runFileDialog = [](QFileDialog*) { return QStringLiteral("/nonexistent/m.png"); };
        form->findChild<QAction*>(item)->trigger();
        QCOMPARE(rec.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(rec.messages[0].text).contains("/nonexistent/m.png"));
    }

    void printGoesThroughTheDialog() {
        RecordingNotifier rec;
        ScopedNotifier scoped(rec);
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
        form->runFileDialog = [&](QFileDialog*) {
            ++dialogs;
            return file;
        };
        form->findChild<QAction*>(QStringLiteral("open"))->trigger();
        QCOMPARE(form->selectedName(), QStringLiteral("again"));
        const QList<RecentFile> recent = RecentFiles(QStringLiteral("graph2d")).entries();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent[0].command, QStringLiteral("open"));

        liste2D.removeByName("again");
        form->showSpectrum(QStringLiteral("ACUP"));
        auto* menu = form->findChild<QMenu*>(QStringLiteral("RecentFiles1"));
        Q_EMIT menu->aboutToShow();
        menu->actions().value(0)->trigger();
        QCOMPARE(dialogs, 1);
        QCOMPARE(form->selectedName(), QStringLiteral("again"));
        QCOMPARE(liste2D.find("again")->nx, 8);

        map.resize(3, 3, 2);
        const QString volume = dir->filePath(QStringLiteral("dropped.3D"));
        saveSpectre(map, volume.toStdString());
        QVERIFY(dropFile(form, volume));
        QCOMPARE(liste3D.find("dropped")->nz, 2);
        QCOMPARE(find<QComboBox>(form, "ChoixSpectre3D")->currentText(), QStringLiteral("dropped"));
        QCOMPARE(RecentFiles(QStringLiteral("graph2d")).entries()[0].path, volume);
        QCOMPARE(RecentFiles(QStringLiteral("graph2d")).entries()[0].command, QString());
    }

    void hadasReadRefillsTheSelector() {
        const QString path = dir->filePath(QStringLiteral("run12.img"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int n = 0; n < 65536; ++n) f.write("1\n");
        f.close();
        form->runFileDialog = [path](QFileDialog*) { return path; };
        form->LectureFichierHADAS1Click();
        QVERIFY(liste2D.find("run12"));
        QVERIFY(find<QComboBox>(form, "choixspectre")->findText(QStringLiteral("run12")) >= 0);
    }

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
        const spectre& acup = *liste2D.find("ACUP");
        QCOMPARE(chart->graph(4)->data()->at(2)->value, acup.z[acup.index(4, 4)]);
        QVERIFY(form->cursorLines()[4].drawn);
        QCOMPARE(form->cursorLines()[4].to.x, 10.0);
        QCOMPARE(form->cursorLines()[4].to.y, 5.0);

        const int before = host->dataChanged;
        find<QSpinBox>(form, "BinningStepBox")->setValue(2);
        const spectre* c = liste1D.find("Circulaire");
        QVERIFY(c);
        // Bin 0 of width 2 around (64, 64): the centre and its four neighbours at distance 1
        // (1 / 2 rounds to 0); the farthest corner (0, 0) at 90.5 gives 45 bins.
        const double centre =
            (acup.z[acup.index(64, 64)] + acup.z[acup.index(63, 64)] + acup.z[acup.index(65, 64)] +
             acup.z[acup.index(64, 63)] + acup.z[acup.index(64, 65)]) /
            5;
        QVERIFY(std::fabs(c->z[0] - centre) < 1e-12);
        QCOMPARE(c->nx, 45);
        QCOMPARE(host->dataChanged, before + 1);
    }

    void mapWithoutPlanesIsClickedSafely() {
        liste2D.create("FLAT", 5, 5, 0);
        find<QComboBox>(form, "choixspectre")->setEditText(QStringLiteral("FLAT"));
        form->ImgViewMouseDown(Qt::LeftButton, pixelOf(1.5, 1.5));
        form->ImgViewMouseMove(pixelOf(1.5, 1.5));
        form->CursorsReplot();
        QCOMPARE(form->byteImage().width, 5);
        QCOMPARE(form->cursors().ix1, 1);
    }

    void closeRequestReleasesTheWindow() {
        QPointer<Tgraph2DForm> extra = new Tgraph2DForm(host.get());
        sendWindowMessage(extra, CloseRequestMessage);
        QTRY_VERIFY(extra.isNull());
    }

    void imageSizeEnterSetsTheReadWindow() {
        TLectureMZOoptionsForm options;
        auto* size = find<QSpinBox>(&options, "ImageSize");
        size->setValue(1600);
        QTest::keyClick(size, Qt::Key_Return);
        QCOMPARE(find<QSpinBox>(&options, "XmaxImageMZO")->value(), 1600);
        QCOMPARE(find<QSpinBox>(&options, "YmaxImageMZO")->value(), 1600);
        QCOMPARE(options.options().sampling, 4);
    }

    void mainWindowOpensFourAdditionalMapsAndDeletesTheActiveOne() {
        Tprincipalform principal;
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

    void nativeAndKoraFilesReadBackIntoTheSelector() {
        QString chosen = dir->filePath(QStringLiteral("ACUP.2D"));
        form->runFileDialog = [&chosen](QFileDialog*) { return chosen; };
        form->save2DClick();
        QCOMPARE(form->saveDialog()->defaultSuffix(), QStringLiteral("2D"));
        QVERIFY(QFile::copy(chosen, dir->filePath(QStringLiteral("copy.2Du"))));
        chosen = dir->filePath(QStringLiteral("copy.2Du"));
        form->openClick();
        const spectre* copy = liste2D.find("copy");
        QVERIFY(copy);
        QCOMPARE(copy->z, liste2D.find("ACUP")->z);
        QCOMPARE(form->selectedName(), QStringLiteral("copy"));

        chosen = dir->filePath(QStringLiteral("plate.dat"));
        form->SavetoKORA1Click();
        form->ReadfromKORA1Click();
        const spectre* plate = liste2D.find("plate");
        QVERIFY(plate);
        QCOMPARE(plate->nx, 128);
        QCOMPARE(plate->z[plate->index(64, 64)], 100.0); // truncated to integers
        QCOMPARE(form->selectedName(), QStringLiteral("plate"));
        // The KORA read refreshed the red cursor's cuts on the new spectrum.
        QCOMPARE(liste1D.find("C1H")->z[0], plate->z[0]);
    }

    void optionsItemRestoresTheOptionsWindow() {
        TLectureMZOoptionsForm options;
        options.showMinimized();
        startupWindows().set(StartupWindow::LectureMZOoptions, &options);
        form->findChild<QAction*>(QStringLiteral("LectureMZOOptions1"))->trigger();
        QVERIFY(!options.isMinimized());
        startupWindows().set(StartupWindow::LectureMZOoptions, nullptr);
    }

    void readoutWheelAndTypedRange() {
        const spectre& acup = *liste2D.find("ACUP");
        form->ImgViewMouseMove(pixelOf(5.5, 6.5));
        QCOMPARE(find<QLineEdit>(form, "XcrtBox")->text(), QStringLiteral("5"));
        QCOMPARE(find<QLineEdit>(form, "YCrtBox")->text(), QStringLiteral("6"));
        const QString z = find<QLineEdit>(form, "ZCrtBox")->text();
        QCOMPARE(z.toDouble(), std::stod(formatGeneral(acup.z[acup.index(5, 6)], '.')));
        form->ImgViewMouseMove(pixelOf(-3, 6.5));
        QCOMPARE(find<QLineEdit>(form, "XcrtBox")->text(), QStringLiteral("0"));
        QCOMPARE(find<QLineEdit>(form, "ZCrtBox")->text(), z);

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
        spectre& acup = *liste2D.find("ACUP");
        for (double& v : acup.z) v = 1;
        acup.z[acup.index(100, 10)] = 5;
        sendWindowMessage(form, RefreshMessage);
        QCOMPARE(form->byteImage().at(100, 10), 255);
        QCOMPARE(form->byteImage().at(3, 3), 0);
        // The red cursor sits at (0, 0): its vertical line is drawn over column 0.
        const QImage shown = view()->bitmap();
        const QRgb background = find<MapView>(form, "ImgView32Dst")->bitmap().pixel(0, 50);
        QVERIFY(shown.pixel(0, 50) != background);
        QCOMPARE(shown.pixel(50, 50), find<MapView>(form, "ImgView32Dst")->bitmap().pixel(50, 50));
    }

    void hintSumsAndDivisionByTheMonitor() {
        spectre& acup = *liste2D.find("ACUP");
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
        form->surmoniteurClick();
        QCOMPARE(acup.z[acup.index(64, 64)], before / 4);
    }

    void startUpCreatesTheMapAndItsMinimisedOptionsWindow() {
        setDefaultFolder(DefaultFolder::Boite,
                         dir->filePath(QStringLiteral("boite")).toStdString());
        {
            Tprincipalform principal;
            principal.show();
            createStartupWindows(&principal);
            auto* map = qobject_cast<Tgraph2DForm*>(startupWindows().get(StartupWindow::Graph2D));
            QVERIFY(map);
            auto* mapFrame = qobject_cast<QMdiSubWindow*>(map->parentWidget());
            QVERIFY(mapFrame);
            QCOMPARE(mapFrame->geometry(), QRect(521, 0, 495, 670));
            QCOMPARE(map->windowTitle(), QStringLiteral("Graph2D"));
            QWidget* options = startupWindows().get(StartupWindow::LectureMZOoptions);
            QVERIFY(qobject_cast<TLectureMZOoptionsForm*>(options));
            QVERIFY(options->parentWidget()->isMinimized());
            QCOMPARE(options->windowTitle(), QStringLiteral("Lecture MZO options"));
            // The map comes after the log and before the options window.
            const auto frames = principal.mdiArea()->subWindowList(QMdiArea::CreationOrder);
            QVERIFY(frames.indexOf(mapFrame) < frames.indexOf(options->parentWidget()));
            // The working folder of the dialogs is the log window's folder box.
            map->runFileDialog = [](QFileDialog*) { return QString(); };
            map->SavetoHDF1Click();
            auto* log = principal.findChild<QLineEdit*>(QStringLiteral("repertoiremanip"));
            QVERIFY(log);
            QCOMPARE(map->saveDialog()->directory().absolutePath(),
                     QDir(log->text()).absolutePath());
        }
        for (int w = 0; w < static_cast<int>(StartupWindow::Count); ++w)
            startupWindows().set(static_cast<StartupWindow>(w), nullptr);
    }
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    Graph2DTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_graph2dform.moc"
