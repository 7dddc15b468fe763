#include "app/application.h"
#include "app/events.h"
#include "common/notifier.h"
#include "store/demo.h"
#include "store/lists.h"
#include "views/graph2dform.h"
#include "views/lecturemzooptionsform.h"
#include "views/mapview.h"
#include "views/mapwidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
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
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    Graph2DTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_graph2dform.moc"
