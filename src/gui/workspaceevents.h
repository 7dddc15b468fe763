#pragma once
// The workspace's changes for the windows: Qt signals with the changed spectrum, published
// once the event loop has handled the events that made them, and the pacing of the redraws
// they ask for.

#include "workspace/changes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace kestrel {

class Workspace;

// Hears a workspace for as long as it lives and turns each change into a signal.
class WorkspaceEvents : public QObject, private WorkspaceObserver {
    Q_OBJECT
public:
    explicit WorkspaceEvents(Workspace& ws, QObject* parent = nullptr);
    ~WorkspaceEvents() override;
    WorkspaceEvents(const WorkspaceEvents&) = delete;
    WorkspaceEvents& operator=(const WorkspaceEvents&) = delete;

Q_SIGNALS:
    // A spectrum of the list of that dimension (1, 2 or 3) changed.
    void spectrumChanged(int dimension, const QString& name, kestrel::SpectrumChange change);

private:
    void spectraChanged(const std::vector<SpectrumChangeEvent>& changes) override;
    Workspace& ws_;
};

// Publishes a workspace's changes each time the event loop wakes up and before it waits:
// what a user action, a timer tick (a sequence line), a file read or a drop changed reaches
// the views once the events that made it have been handled. One per workspace, in the
// program and in window tests.
class ChangePublisher : public QObject {
    Q_OBJECT
public:
    explicit ChangePublisher(Workspace& ws, QObject* parent = nullptr);

private:
    Workspace& ws_;
};

// Runs a redraw when asked, at most once per frame: a request while a redraw is pending joins
// it, and one that comes sooner than a frame after the last redraw waits for the frame's end.
class RedrawScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;
    RedrawScheduler(std::function<void()> redraw, QObject* parent);
    void request();
    bool pending() const { return timer_.isActive(); }
    // Runs a pending redraw now (a benchmark's or a test's end of frame).
    void flush();

private:
    void run();
    std::function<void()> redraw_;
    QTimer timer_;
    QElapsedTimer sinceLast_;
};

} // namespace kestrel
