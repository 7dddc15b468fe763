#pragma once
// Running the HDF libraries in a child process. Those libraries crash on some damaged or
// crafted files (reading attributes of a corrupt object header, strings of a corrupt heap),
// may loop for ever on others, and on a full disk may crash inside a compressed write or
// keep objects they failed to close and crash when the program ends. In a child such a
// failure ends the child only: the program shows an error instead of losing every spectrum
// in memory.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrel {

class Notifier;

struct ChildWork {
    // What the child does, for the messages: "reading" or "writing".
    const char* activity = "writing";
    // Seconds after which a child that has not finished is stopped (0: no limit).
    int timeoutSeconds = 0;
};

// Where the child writes its answer: a file in memory that the parent then maps, so a
// large map crosses over in one copy.
class ChildOutput {
public:
    explicit ChildOutput(int fd) : fd_(fd) {}
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;
    void write(const void* data, std::size_t size);
    // Writes what is buffered; throws std::bad_alloc when the memory file cannot grow.
    void flush();

private:
    int fd_;
    std::string buffer_;
};

// The child's answer, mapped in the parent's memory for as long as this object lives.
class ChildAnswer {
public:
    ChildAnswer() = default;
    ChildAnswer(int fd, std::size_t size);
    ~ChildAnswer();
    ChildAnswer(ChildAnswer&& other) noexcept;
    ChildAnswer& operator=(ChildAnswer&&) = delete;
    ChildAnswer(const ChildAnswer&) = delete;
    std::string_view bytes() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

// What a child does: writes its answer to the output and its messages to the notifier.
using ChildJob = std::function<void(ChildOutput&, Notifier&)>;

// Runs work in a child process and returns what it wrote to its output. What the child
// tells its notifier is shown through messages here, in order; an IoError thrown there is
// thrown here again; a child that dies, runs out of memory or overruns its time gives an
// IoError naming path. Where no child process can be started, the IoError says why, and work
// is not run.
ChildAnswer runInChildProcess(const std::string& path, const ChildWork& how, Notifier& messages,
                              const ChildJob& work);

} // namespace kestrel
