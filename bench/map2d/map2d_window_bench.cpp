// The map window's refresh on a 2400 x 2400 detector image, offscreen: automatic range, byte
// image, palette, stretched bitmap and cursor lines, then a cursor click (cuts, projections
// and box sum published). Each case ends once the window has painted what changed, as the
// user waits for it.

#include "gui/events.h"
#include "map2d/graph2dform.h"
#include "map2d/mapview.h"
#include "store/lists.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

using namespace kestrel;

namespace {

constexpr int kSide = 2400;

Tgraph2DForm& mapWindow() {
    static Tgraph2DForm* form = [] {
        spectre* s = liste2D.at(liste2D.create("DETECTOR", kSide, kSide, 1));
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j) {
                const std::size_t k = s->index(i, j);
                s->x[k] = i;
                s->y[k] = j;
                s->z[k] =
                    1000.0 *
                    std::exp(-((i - 1200.0) * (i - 1200.0) + (j - 900.0) * (j - 900.0)) / 400000.0);
            }
        auto* f = new Tgraph2DForm;
        f->resize(800, 800);
        f->show();
        f->showSpectrum(QStringLiteral("DETECTOR"));
        return f;
    }();
    return *form;
}

// Paints what the last step changed, as the event loop would before the user sees it.
void painted(Tgraph2DForm& form) {
    QCoreApplication::processEvents();
    form.repaint();
}

void BM_WindowRefresh(benchmark::State& state) {
    Tgraph2DForm& form = mapWindow();
    for (auto _ : state) {
        sendWindowMessage(&form, RefreshMessage);
        painted(form);
    }
}
BENCHMARK(BM_WindowRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowStretchedRefresh(benchmark::State& state) {
    Tgraph2DForm& form = mapWindow();
    form.findChild<QSlider*>(QStringLiteral("ScaleSx"))->setValue(200);
    for (auto _ : state) {
        sendWindowMessage(&form, RefreshMessage);
        painted(form);
    }
    form.findChild<QSlider*>(QStringLiteral("ScaleSx"))->setValue(100);
}
BENCHMARK(BM_WindowStretchedRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowCursorClick(benchmark::State& state) {
    Tgraph2DForm& form = mapWindow();
    auto* view = form.findChild<MapView*>(QStringLiteral("ImgView"));
    const QPointF o = view->imageOffset();
    for (auto _ : state) {
        form.ImgViewMouseDown(Qt::LeftButton, QPointF(o.x() + 300 * form.zoom(), o.y() + 200));
        painted(form);
    }
}
BENCHMARK(BM_WindowCursorClick)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
