#pragma once
// Crash recovery in the desktop program (workspace/recovery.h): a snapshot of what changed
// every so often and after each sequence run, written by a worker thread to this program's
// recovery file; at start, the files that programs which ended uncleanly left behind are
// offered for restoring; a clean end removes this program's file.

#include "workspace/recovery.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kestrel {

class Tinterpreteurform;
class Workspace;

class CrashRecovery : public QObject {
    Q_OBJECT
public:
    // The setting of the time between two snapshots (seconds, 30 by default, at least 1).
    static constexpr const char* kGroup = "Recovery";
    static constexpr const char* kIntervalKey = "intervalSeconds";
    static constexpr int kDefaultIntervalSeconds = 30;

    // Claims this program's recovery file in recoveryFolder(); a folder that cannot be used
    // is told once and the program runs without recovery.
    CrashRecovery(Workspace& ws, QWidget* window);
    ~CrashRecovery() override;

    // Offers to restore what programs that ended uncleanly left, newest first: "12 spectra from
    // the session that ended at 14:32". Restored spectra replace the lists (those of a second
    // file are merged in); a file declined is kept as "declined.nxs" beside, replacing the one
    // kept before.
    void offerLeftRecoveries();
    // A snapshot after each sequence run of that script window.
    void followRunsOf(Tinterpreteurform* script);
    // A snapshot now (a sequence run ended), at most one per event-loop pass.
    void snapshotSoon();
    // Takes a snapshot of what changed and hands it to the writer; never waits for a write.
    void snapshot();
    // A clean end: the recovery file goes.
    void endCleanly();

    // The question asked at start; true restores. Tests replace it.
    std::function<bool(const QString& text)> askRestore;

    RecoveryWriter* writer() { return writer_.get(); }
    const QString& folder() const { return folder_; }

private:
    void removeRestoredOnceWritten();

    Workspace& ws_;
    QWidget* window_;
    QString folder_;
    std::unique_ptr<RecoveryClaim> claim_;
    std::unique_ptr<RecoveryWriter> writer_;
    RecoveryTracker tracker_;
    QTimer timer_;
    bool soon_ = false;
    // Left files restored: removed once this program's file holds their spectra.
    std::vector<LeftRecovery> restored_;
    std::uint64_t restoredIn_ = 0; // the snapshot that holds them
};

} // namespace kestrel
