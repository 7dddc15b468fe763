// The map window on detector images of 2048 x 2048 and 2400 x 2400, offscreen, with a 1D
// window showing its cuts: a refresh of every window (as the main window's refresh sends it)
// after the map's values changed, the same refresh of a map that did not change (nothing to
// scan or rebuild), and a cursor click (cuts, projections and box sum published, then the
// changes told and every view that shows them redrawn), each until every view that has
// something new to show has been painted, as the event loop paints them, at 25 %, 100 % and
// 400 % and at stretch 10; and the drawing alone, a scroll of the map's view repainted (what a
// pan or a drag costs). The stretch-10 cases also report the memory the process gained by
// stretching.

#include "graph1d/graph1dform.h"
#include "gui/refillingcombobox.h"
#include "gui/workspaceevents.h"
#include "map2d/graph2dform.h"
#include "map2d/mapview.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace kestrel;

namespace {

// Stands in for the main window and its refresh of every window, last to first.
class Host : public QWidget {
public:
    std::vector<ChildWindow*> children;

    void refreshAll() {
        for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->refreshView();
    }
};

struct Scene {
    Workspace ws;
    Host host;
    Tgraph2DForm* map = nullptr;
    Tgraph1dform* curves = nullptr;
};

void fillDetector(spectlist& maps, const char* name, int side) {
    spectre* s = maps.at(maps.create(name, side, side, 1));
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const std::size_t k = s->index(i, j);
            s->x[k] = i;
            s->y[k] = j;
            const double di = i - side / 2.0, dj = j - side * 0.375;
            s->z[k] = 1000.0 * std::exp(-(di * di + dj * dj) / (side * side / 14.4)) + (k % 17);
        }
    s->compact(); // x and y as axes, as a detector file is read
}

Scene& scene() {
    static Scene* made = [] {
        auto* s = new Scene;
        fillDetector(s->ws.liste2D, "DET2048", 2048);
        fillDetector(s->ws.liste2D, "DET2400", 2400);
        s->host.resize(1400, 900);
        s->map = new Tgraph2DForm(s->ws, &s->host);
        s->map->setGeometry(0, 0, 800, 800);
        s->curves = new Tgraph1dform(s->ws, &s->host);
        s->curves->setGeometry(800, 0, 600, 450);
        s->host.children = {s->curves, s->map};
        s->host.show();
        const char* cuts[4] = {"C1H", "C1V", "PH", "PV"};
        s->map->ImgViewMouseDown(Qt::LeftButton, QPointF(10, 10)); // publishes the cuts
        for (int k = 1; k <= 4; ++k) s->curves->curveBox(k)->setEditText(cuts[k - 1]);
        return s;
    }();
    return *made;
}

// The changes told and the views' redraws run at once (not at the end of their frame).
void publish(Scene& s) {
    s.ws.publishChanges();
    for (RedrawScheduler* r : s.host.findChildren<RedrawScheduler*>()) r->flush();
}

// Every view painted that asked to be: the charts' queued replots run, then the update
// requests of the widgets they and the windows marked are sent, as the event loop sends them
// at the end of a frame (a widget with nothing new to show is not painted).
void paintAll(Scene& s) {
    publish(s);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// pooling: how the zoomed-out view draws ("Max", the default, or "Mean", "Nearest").
void prepare(Scene& s, const char* name, const char* zoom, int stretch,
             const char* pooling = "Max") {
    Tgraph2DForm& m = *s.map;
    m.findChild<QComboBox*>(QStringLiteral("ZoomOutPooling"))
        ->setCurrentText(QString::fromLatin1(pooling));
    m.showSpectrum(QString::fromLatin1(name));
    m.findChild<QSlider*>(QStringLiteral("ScaleSx"))->setValue(100 * stretch);
    m.findChild<QSlider*>(QStringLiteral("ScaleSy"))->setValue(100 * stretch);
    m.findChild<QComboBox*>(QStringLiteral("ScaleCombo"))->setEditText(QString::fromLatin1(zoom));
    s.host.refreshAll();
    paintAll(s);
}

long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

void reportMemory(benchmark::State& state, Scene& s, long before, int stretch) {
    if (stretch == 1) return;
    const QImage& image = s.map->findChild<MapView*>(QStringLiteral("ImgView"))->bitmap();
    state.counters["rss_growth_mb"] = double(residentBytes() - before) / (1 << 20);
    state.counters["view_image_mb"] = double(image.sizeInBytes()) / (1 << 20);
}

// changed: each refresh follows a change of the map's values (its version bumped), so the
// window scans and rebuilds its image; otherwise the map stands as the window last drew it.
void BM_MapRefresh(benchmark::State& state, const char* name, const char* zoom, int stretch,
                   const char* pooling, bool changed) {
    Scene& s = scene();
    prepare(s, name, "100%", 1);
    const long before = residentBytes();
    prepare(s, name, zoom, stretch, pooling);
    spectre* map = s.ws.liste2D.find(name);
    for (auto _ : state) {
        if (changed) map->touch();
        s.host.refreshAll();
        paintAll(s);
    }
    reportMemory(state, s, before, stretch);
}

void BM_MapClick(benchmark::State& state, const char* name, const char* zoom, int stretch,
                 const char* pooling) {
    Scene& s = scene();
    prepare(s, name, "100%", 1);
    const long before = residentBytes();
    prepare(s, name, zoom, stretch, pooling);
    auto* view = s.map->findChild<MapView*>(QStringLiteral("ImgView"));
    const QPointF centre(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
    int n = 0;
    for (auto _ : state) {
        // Two points in turn, so every click moves the cursor.
        s.map->ImgViewMouseDown(Qt::LeftButton, centre + QPointF((n++ % 2) * 23, 17));
        paintAll(s);
    }
    reportMemory(state, s, before, stretch);
}

void BM_MapRepaint(benchmark::State& state, const char* name, const char* zoom, int stretch,
                   const char* pooling) {
    Scene& s = scene();
    prepare(s, name, zoom, stretch, pooling);
    auto* view = s.map->findChild<MapView*>(QStringLiteral("ImgView"));
    QScrollBar* bar = view->horizontalScrollBar();
    int n = 0;
    for (auto _ : state) {
        bar->setValue((n++ % 2) ? bar->maximum() / 3 : bar->maximum() / 2);
        view->viewport()->repaint();
    }
}

// Cases named BM_MapRefresh/2400_zoom25 and so on; at 25 % the pixels are drawn from the
// largest of the points they cover, or (the _mean and _nearest cases) their mean or the
// point under each.
void registerCases() {
    static const struct {
        const char* label;
        const char* zoom;
        int stretch;
        const char* pooling;
    } views[] = {{"zoom25", "25%", 1, "Max"},
                 {"zoom25_mean", "25%", 1, "Mean"},
                 {"zoom25_nearest", "25%", 1, "Nearest"},
                 {"zoom100", "100%", 1, "Max"},
                 {"zoom400", "400%", 1, "Max"},
                 {"stretch10", "100%", 10, "Max"}};
    for (const char* name : {"DET2048", "DET2400"})
        for (const auto& v : views) {
            const std::string suffix = std::string(name + 3) + "_" + v.label;
            benchmark::RegisterBenchmark(("BM_MapRefresh/" + suffix).c_str(), BM_MapRefresh, name,
                                         v.zoom, v.stretch, v.pooling, true)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("BM_MapRefreshUnchanged/" + suffix).c_str(),
                                         BM_MapRefresh, name, v.zoom, v.stretch, v.pooling, false)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("BM_MapClick/" + suffix).c_str(), BM_MapClick, name,
                                         v.zoom, v.stretch, v.pooling)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("BM_MapRepaint/" + suffix).c_str(), BM_MapRepaint, name,
                                         v.zoom, v.stretch, v.pooling)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    registerCases();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
