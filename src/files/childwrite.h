#pragma once
// Running a write through the HDF libraries in a child process. On a full disk those
// libraries may crash inside a compressed write, or keep objects they failed to close and
// crash later when the program ends; in a child such a failure ends the child only, and
// the program gets an error it can show instead of losing every spectrum in memory.

#include <functional>
#include <string>

namespace kestrel {

// Runs work in a child process and returns its result. What the child shows through the
// notifier is shown here, in order; an IoError thrown there is thrown here again; a child
// that dies or runs out of memory gives an IoError naming path. Where no child process can
// be started, work runs in this process.
bool runInChildProcess(const std::string& path, const std::function<bool()>& work);

} // namespace kestrel
