#pragma once
// Crash recovery: while the desktop program runs, the spectra that changed are written to a
// recovery file of its own, so that a crash, a power cut or a kill loses at most the last
// moments. The file is a session file (files/session.h) in the user's state folder, written
// atomically by a worker thread on copies that share the spectra's memory: the thread that
// takes the snapshot only compares stamps and copies a few members per changed spectrum.
//
// One file per running program, "recovery-<pid>.nxs", held by a lock on "recovery-<pid>.lock"
// for as long as the program runs: a file whose lock nobody holds belongs to a program that
// ended without removing it (a clean end removes both).

#include "files/session.h"
#include "workspace/changes.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrel {

class Workspace;

// $XDG_STATE_HOME/kestrel, else ~/.local/state/kestrel (not created).
std::string recoveryFolder();

// What changed in a workspace since the last snapshot: copies of the spectra that changed
// (sharing their memory, never written) and the slots emptied since.
struct RecoverySnapshot {
    std::vector<SessionSpectrum> changed;
    std::vector<std::pair<int, int>> removed; // (dimension, slot)
    std::vector<std::pair<std::string, std::string>> state;
    bool empty() const { return changed.empty() && removed.empty(); }
};

// Finds what changed since the last snapshot, by the spectra's stamps (workspace/changes.h).
// Used on the thread that owns the workspace.
class RecoveryTracker {
public:
    // The changes since the last call (every spectrum at the first call, or after forget()).
    RecoverySnapshot take(const Workspace& ws);
    // The next take() gives every spectrum.
    void forget();

private:
    std::array<std::vector<SpectrumStamp>, 3> stamps_;
};

// Writes snapshots to the recovery file in a thread of its own: post() never waits for a
// write; snapshots posted during a write are joined and written once it ends.
class RecoveryWriter {
public:
    explicit RecoveryWriter(std::string path);
    // Waits for the write under way, if any; what is still pending is not written.
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    const std::string& path() const { return path_; }
    // Returns the snapshot's number (1, 2, ...).
    std::uint64_t post(RecoverySnapshot snapshot);
    // Waits until everything posted so far is written (or failed).
    void flush();
    // The writes that succeeded, the number of the last snapshot the file holds (0 before
    // the first), and the reason of the last failure (empty after a success).
    std::uint64_t written() const;
    std::uint64_t holds() const;
    std::string lastError() const;

private:
    void run();

    std::string path_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::map<std::pair<int, int>, spectre> spectra_; // (dimension, slot): what the file holds
    std::vector<std::pair<std::string, std::string>> state_;
    std::uint64_t posted_ = 0, written_ = 0, attempted_ = 0, holds_ = 0;
    std::string lastError_;
    bool stop_ = false;
    std::thread thread_;
};

// The recovery file of this program, claimed in folder (created when missing).
class RecoveryClaim {
public:
    // Throws IoError naming the folder when it cannot be made or the lock cannot be taken.
    explicit RecoveryClaim(const std::string& folder);
    // Releases the lock; the file stays (an unclean end of the claim's owner).
    ~RecoveryClaim();
    RecoveryClaim(const RecoveryClaim&) = delete;
    RecoveryClaim& operator=(const RecoveryClaim&) = delete;

    const std::string& path() const { return path_; }
    // A clean end: the recovery file and its lock are removed.
    void remove();

private:
    std::string path_;
    std::string lockPath_;
    int lock_ = -1;
};

// A recovery file left by a program that ended without removing it.
struct LeftRecovery {
    std::string path;
    std::time_t ended = 0; // its last write
};

// The recovery files of folder whose program is gone, oldest first.
std::vector<LeftRecovery> leftRecoveries(const std::string& folder);
// Removes a left recovery file and its lock file.
void removeLeftRecovery(const LeftRecovery& left);

} // namespace kestrel
