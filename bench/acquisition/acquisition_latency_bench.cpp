// The program's responsiveness while a sequence reads the detector in a loop: the script
// window runs "IEGetArray2D" (256 x 256 words from the simulated board) then "delay", the
// map window shows the map read (and, where the views follow the workspace, redraws it at
// each read) with a 1D window showing its cuts, offscreen. A second thread stands for the
// user: every 5 ms it posts an event stamped with its time to the GUI thread, which notes how
// long each waited, from half a second on (the windows' first show and paint). Prints one line of
// JSON: the latencies' median, 99th percentile and largest (seconds), the reads made and the map's
// redraws seen.

#include "graph1d/graph1dform.h"
#include "gui/numberbox.h"
#include "gui/refillingcombobox.h"
#include "instrument/simboard.h"
#include "map2d/graph2dform.h"
#include "scriptwindow/interpreteurform.h"
#include "scriptwindow/multimemo.h"
#include "workspace/workspace.h"
#if __has_include("gui/workspaceevents.h")
#include "gui/workspaceevents.h"
#define FOLLOWS_WORKSPACE 1
#endif

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace kestrel;
using Clock = std::chrono::steady_clock;

namespace {

const QEvent::Type kStamped = static_cast<QEvent::Type>(QEvent::registerEventType());

struct StampedEvent : QEvent {
    explicit StampedEvent(Clock::time_point t) : QEvent(kStamped), sent(t) {}
    Clock::time_point sent;
};

// Notes the wait of every event sent after the warm-up (the windows' first show and paint).
class Receiver : public QObject {
public:
    Clock::time_point from;
    std::vector<double> latencies;
    bool event(QEvent* e) override {
        if (e->type() != kStamped) return QObject::event(e);
        const Clock::time_point sent = static_cast<StampedEvent*>(e)->sent;
        if (sent >= from)
            latencies.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
        return true;
    }
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * double(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;

    // The settings and the experiment log in a folder of their own.
    QTemporaryDir home;
    for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(f, QSettings::UserScope, home.path());
    Workspace ws;
    ws.log.start(home.path().toStdString(), "acquisition.txt");
    ws.gpib.setDriver(std::make_unique<SimulatedBoard>());
#ifdef FOLLOWS_WORKSPACE
    ChangePublisher publisher(ws);
#endif
    QWidget host;
    host.resize(1400, 900);
    auto* map = new Tgraph2DForm(ws, &host);
    map->setGeometry(0, 0, 800, 800);
    auto* curves = new Tgraph1dform(ws, &host);
    curves->setGeometry(800, 0, 600, 450);
    auto* script = new Tinterpreteurform(ws, &host);
    script->setGeometry(800, 450, 600, 450);
    host.show();
    map->findChild<QComboBox*>(QStringLiteral("choixspectre"))->setEditText(QStringLiteral("M"));
    const char* cuts[4] = {"C1H", "C1V", "PH", "PV"};
    for (int k = 1; k <= 4; ++k) curves->curveBox(k)->setEditText(QString::fromLatin1(cuts[k - 1]));

    // The map's total changes with every redraw of a new read (the counts grow).
    auto* total = map->findChild<NumberBox*>(QStringLiteral("sommetotal"));
    int redraws = 0;
    double shown = total->value();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (total->value() != shown) {
            shown = total->value();
            ++redraws;
        }
    });
    watch.start(2);

    script->editor()->editor()->setPlainText(
        QStringLiteral("IEInit;\n"
                       "IELaunch[5,\"CLEAR\"];\n"
                       "IELaunch[5,\"START\"];\n"
                       "n=0;\n"
                       "LA:IEGetArray2D[5,0,65535,256,256,\"M\"];\n"
                       "n=n+1;\n"
                       "delay[0.1];\n"
                       "goto LA;\n"));
    script->ScriptExecuteButtonClick();

    Receiver receiver;
    receiver.from = Clock::now() + std::chrono::milliseconds(500);
    std::atomic<bool> stop{false};
    std::thread user([&] {
        while (!stop) {
            QCoreApplication::postEvent(&receiver, new StampedEvent(Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QTimer::singleShot(500 + static_cast<int>(seconds * 1000), [&] {
        script->ScriptStopButtonClick();
        stop = true;
        QTimer::singleShot(100, &app, &QCoreApplication::quit);
    });
    app.exec();
    user.join();
    const double reads = script->parser().variable("n");
    std::printf("{\"p50\": %.6g, \"p99\": %.6g, \"max\": %.6g, \"events\": %zu, \"reads\": %.0f, "
                "\"redraws\": %d}\n",
                quantile(receiver.latencies, 0.5), quantile(receiver.latencies, 0.99),
                quantile(receiver.latencies, 1.0), receiver.latencies.size(), reads, redraws);
    return 0;
}
