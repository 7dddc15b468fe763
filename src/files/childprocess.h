#pragma once
// Running the HDF libraries in a child process. Those libraries crash on some damaged or
// crafted files (reading attributes of a corrupt object header, strings of a corrupt heap),
// may loop for ever on others, and on a full disk may crash inside a compressed write or
// keep objects they failed to close and crash when the program ends. In a child such a
// failure ends the child only: the program shows an error instead of losing every spectrum
// in memory.

#include <functional>
#include <string>

namespace kestrel {

struct ChildWork {
    // What the child does, for the messages: "reading" or "writing".
    const char* activity = "writing";
    // Seconds after which a child that has not finished is stopped (0: no limit).
    int timeoutSeconds = 0;
};

// Runs work in a child process and returns the bytes it returned. What the child shows
// through the notifier is shown here, in order; an IoError thrown there is thrown here
// again; a child that dies, runs out of memory or overruns its time gives an IoError naming
// path. Where no child process can be started, work runs in this process.
std::string runInChildProcess(const std::string& path, const ChildWork& how,
                              const std::function<std::string()>& work);

} // namespace kestrel
