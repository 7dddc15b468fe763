#include "workspace/recovery.h"

#include "common/errors.h"
#include "common/notifier.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kestrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "recovery-";
constexpr const char* kFileSuffix = ".nxs";
constexpr const char* kLockSuffix = ".lock";

std::string lockPathOf(const std::string& recoveryPath) {
    const std::string suffix = kFileSuffix;
    return recoveryPath.substr(0, recoveryPath.size() - suffix.size()) + kLockSuffix;
}

// True when a running program holds the lock (a missing lock file holds nothing).
bool lockHeld(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Keeps the messages of a write for lastError() instead of showing them.
class KeptMessages : public Notifier {
public:
    void show(MessageKind, const std::string&, const std::string& text) override { last = text; }
    std::string last;
};

} // namespace

std::string recoveryFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return (fs::path(state) / "kestrel").string();
    const char* home = std::getenv("HOME");
    return (fs::path(home ? home : "") / ".local" / "state" / "kestrel").string();
}

RecoverySnapshot RecoveryTracker::take(const Workspace& ws) {
    RecoverySnapshot s;
    for (int d = 1; d <= 3; ++d) {
        const spectlist& list = *ws.listOfDimension(d);
        std::vector<SpectrumStamp>& seen = stamps_[static_cast<std::size_t>(d - 1)];
        if (seen.empty()) seen.resize(spectlist::kSlots + 1);
        for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
            const SpectrumStamp now = stampOf(list, slot);
            SpectrumStamp& before = seen[static_cast<std::size_t>(slot)];
            if (now == before) continue;
            if (const spectre* sp = list.at(slot))
                s.changed.push_back({d, slot, spectre::forReading(*sp)});
            else
                s.removed.emplace_back(d, slot);
            before = now;
        }
    }
    s.state = sessionState(ws);
    return s;
}

void RecoveryTracker::forget() {
    for (auto& seen : stamps_) seen.clear();
}

RecoveryWriter::RecoveryWriter(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] { run(); });
}

RecoveryWriter::~RecoveryWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t RecoveryWriter::post(RecoverySnapshot snapshot) {
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& place : snapshot.removed) spectra_.erase(place);
        for (SessionSpectrum& e : snapshot.changed)
            spectra_.insert_or_assign({e.dimension, e.slot}, std::move(e.s));
        state_ = std::move(snapshot.state);
        number = ++posted_;
    }
    wake_.notify_all();
    return number;
}

void RecoveryWriter::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = posted_;
    done_.wait(lock, [&] { return attempted_ >= target || stop_; });
}

std::uint64_t RecoveryWriter::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::uint64_t RecoveryWriter::holds() const {
    std::lock_guard lock(mutex_);
    return holds_;
}

std::string RecoveryWriter::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void RecoveryWriter::run() {
    std::uint64_t done = 0;
    for (;;) {
        SessionContent content;
        std::uint64_t target = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || posted_ > done; });
            if (stop_) return;
            target = posted_;
            // Copies for reading: the posted ones are replaced while the file is written.
            for (const auto& [place, s] : spectra_)
                content.spectra.push_back({place.first, place.second, spectre::forReading(s)});
            content.state = state_;
        }
        KeptMessages messages;
        std::string error;
        try {
            SessionCall call;
            call.messages = &messages;
            writeSession(content, path_, call);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (error.empty() && !messages.last.empty()) error = messages.last;
        {
            std::lock_guard lock(mutex_);
            done = target;
            attempted_ = target;
            if (error.empty()) {
                ++written_;
                holds_ = target;
            }
            lastError_ = error;
        }
        done_.notify_all();
    }
}

RecoveryClaim::RecoveryClaim(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw IoError(folder, "cannot make the recovery folder: " + ec.message());
    const std::string base = (fs::path(folder) / (kPrefix + std::to_string(::getpid()))).string();
    path_ = base + kFileSuffix;
    lockPath_ = base + kLockSuffix;
    lock_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (lock_ >= 0) ::close(lock_);
        lock_ = -1;
        throw IoError(lockPath_,
                      std::string("cannot lock the recovery file: ") + std::strerror(error));
    }
    // A recovery file under this name whose lock was free belongs to no running program (its
    // process id has come round again): it is set aside under a dated name, not overwritten.
    if (fs::exists(path_, ec)) {
        const std::string kept = base + "-" + std::to_string(std::time(nullptr)) + kFileSuffix;
        fs::rename(path_, kept, ec);
    }
}

RecoveryClaim::~RecoveryClaim() {
    if (lock_ >= 0) ::close(lock_);
}

void RecoveryClaim::remove() {
    std::error_code ec;
    fs::remove(path_, ec);
    fs::remove(lockPath_, ec);
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
}

std::vector<LeftRecovery> leftRecoveries(const std::string& folder) {
    std::vector<LeftRecovery> found;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kPrefix, 0) != 0 || !e.path().has_extension() ||
            e.path().extension() != kFileSuffix || !e.is_regular_file(ec))
            continue;
        // A program's own file, renamed away when its number came again, has no lock.
        if (lockHeld(lockPathOf(e.path().string()))) continue;
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0) continue;
        found.push_back({e.path().string(), st.st_mtime});
    }
    std::sort(found.begin(), found.end(),
              [](const LeftRecovery& a, const LeftRecovery& b) { return a.ended < b.ended; });
    return found;
}

void removeLeftRecovery(const LeftRecovery& left) {
    std::error_code ec;
    fs::remove(left.path, ec);
    fs::remove(lockPathOf(left.path), ec);
}

} // namespace kestrel
