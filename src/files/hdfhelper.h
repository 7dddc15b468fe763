#pragma once
// The HDF helper: a small program of its own (kestrel-hdf) that does every HDF4, HDF5 and
// NeXus read and write. The HDF libraries crash on some damaged or crafted files, loop for
// ever on others, and may crash on a full disk; in the helper such a failure ends the helper
// only, and the program shows an error instead of losing every spectrum in memory. The
// program itself never runs those libraries: when the helper is missing or cannot be started,
// the read or write is refused with a message naming it.
//
// The helper is started (posix_spawn, so the cost does not grow with the memory the program
// holds) for each read or write. The request and the answer pass through files in memory;
// what the helper shows through the notifier is shown here; every call has a time limit.
// While the helper works, the caller waits through a HelperWaiter: the headless tools block,
// the desktop program keeps its windows alive and offers to cancel.

#include "files/hdfwire.h"

#include <functional>
#include <string>

namespace kestrel {

class Notifier;

// A helper at work, as the one who waits for it sees it.
class HelperJob {
public:
    virtual ~HelperJob() = default;
    // Becomes readable when the helper has something to say or has ended (for an event
    // loop's socket notifier).
    virtual int eventFd() const = 0;
    // Takes what the helper said, waiting at most waitMs milliseconds (-1: until it ends or
    // its time limit passes); true once the job is over (ended, stopped at its time limit or
    // cancelled).
    virtual bool poll(int waitMs) = 0;
    // The file read or written, and which of the two, for a progress dialog.
    virtual const std::string& path() const = 0;
    virtual bool writing() const = 0;
    // Stops the helper at once; the read or write then fails, saying it was cancelled.
    virtual void cancel() = 0;
};

class HelperWaiter {
public:
    virtual ~HelperWaiter() = default;
    // Returns once job.poll() has returned true. A waiter that lets the user cancel calls
    // job.cancel() and then job.poll(-1).
    virtual void wait(HelperJob& job) = 0;
};

// Waits by blocking the calling thread (the headless tools, Python, tests).
HelperWaiter& blockingWaiter();

// The helper program: the environment variable KESTREL_HDF_HELPER when it is set (tests,
// other installs), else kestrel-hdf beside the program or library that holds this code (the
// build tree), else <prefix>/libexec/kestrel/kestrel-hdf relative to it (an installed tree),
// else the folder configured at build time. The first that exists; else the first choice,
// for the message.
std::string hdfHelperPath();

// What the helper is asked to do; the request's first record.
enum class HelperTask : std::uint64_t {
    ReadNexus = 1,
    ListNexus = 2,
    WriteNexus = 3,
    WritePlainHdf = 4,
    WriteSession = 5, // session.h
    ReadSession = 6,
};

struct HelperCall {
    std::string path;               // the file read or written, named in every message
    bool writing = false;           // "writing" rather than "reading" in the messages
    int timeLimitSeconds = 120;     // the helper is stopped after that long
    HelperWaiter* waiter = nullptr; // nullptr: blockingWaiter()
    Notifier* messages = nullptr;   // where what the helper shows goes (nullptr: stderr)
};

// Runs the helper on the request that fill writes (after its task) and returns its answer.
// What the helper shows is shown here, in order; an IoError it throws is thrown here again;
// a helper that cannot be started, dies, runs out of memory, overruns its time or is
// cancelled gives an IoError naming call.path.
MappedFile runHdfHelper(const HelperCall& call, HelperTask task,
                        const std::function<void(WireWriter&)>& fill);

// A library that loops on a damaged file or a stalled disk is stopped after two minutes, and
// a second more for every 10 MB that it reads or writes.
int hdfTimeLimit(std::uint64_t bytes);

// The helper's side of the status pipe (see tools/kestrel-hdf): the tags of its records.
namespace helperwire {
enum Tag : char {
    kMessage = 'M', // kind byte, title, text
    kResult = 'R',  // the answer is complete in the result file
    kIoError = 'E', // reason
    kNoMemory = 'N',
    kOther = 'X', // what
};
// The descriptors the helper finds its request, its answer and its status pipe on.
constexpr int kRequestFd = 3;
constexpr int kResultFd = 4;
constexpr int kStatusFd = 5;
} // namespace helperwire

} // namespace kestrel
