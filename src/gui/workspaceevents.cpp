#include "gui/workspaceevents.h"

#include "workspace/workspace.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace kestrel {

WorkspaceEvents::WorkspaceEvents(Workspace& ws, QObject* parent) : QObject(parent), ws_(ws) {
    ws_.addObserver(*this);
}

WorkspaceEvents::~WorkspaceEvents() {
    ws_.removeObserver(*this);
}

void WorkspaceEvents::spectraChanged(const std::vector<SpectrumChangeEvent>& changes) {
    for (const SpectrumChangeEvent& c : changes)
        Q_EMIT spectrumChanged(c.dimension, QString::fromStdString(c.name), c.change);
}

ChangePublisher::ChangePublisher(Workspace& ws, QObject* parent) : QObject(parent), ws_(ws) {
    // Awake comes at every pass of every event loop, nested ones (a "delay" handling events)
    // included; aboutToBlock only before the outermost loop waits.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { ws_.publishChanges(); });
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { ws_.publishChanges(); });
}

RedrawScheduler::RedrawScheduler(std::function<void()> redraw, QObject* parent)
    : QObject(parent), redraw_(std::move(redraw)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { run(); });
}

void RedrawScheduler::request() {
    if (timer_.isActive()) return;
    const qint64 since = sinceLast_.isValid() ? sinceLast_.elapsed() : kFrameMs;
    timer_.start(static_cast<int>(std::max<qint64>(0, kFrameMs - since)));
}

void RedrawScheduler::flush() {
    if (!timer_.isActive()) return;
    timer_.stop();
    run();
}

void RedrawScheduler::run() {
    sinceLast_.start();
    redraw_();
}

} // namespace kestrel
