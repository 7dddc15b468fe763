#pragma once
// Helpers shared by the spectrum command handlers: reading argument slots, choosing a
// list by a dimension argument, pausing the step timer and storing results.

#include "script/interpreteur.h"

#include <exception>
#include <memory>
#include <string>

namespace kestrel {

class spectlist;
class spectre;

namespace commands {

inline double num(const Interpreteur& it, int slot) {
    return static_cast<double>(it.argnum[slot]);
}
inline const std::string& txt(const Interpreteur& it, int slot) {
    return it.argtxt[slot];
}
// Texts of slots first to 10 joined without separator.
std::string joinedTexts(const Interpreteur& it, int first);
// A command that joins its texts logs a warning when the line gave more than ten
// arguments, naming the text it could not take.
void warnOfIgnoredArguments(Interpreteur& it, const char* command);
// The number rounded half to even and held to the int range.
int roundedInt(double v);

// The workspace's list of dimension 1, 2 or 3 compared exactly (2.5 selects none) or after
// rounding (2.4 selects liste2D); nullptr for any other value.
spectlist* exactList(Interpreteur& it, long double dim);
spectlist* roundedList(Interpreteur& it, long double dim);

// A line of the workspace's experiment log.
void logLine(Interpreteur& it, const std::string& text);
// v in the general format with the workspace's decimal separator.
std::string numberText(const Interpreteur& it, double v);

// True when the list can take a spectrum of that name (it replaces one or a slot is free).
bool hasRoomFor(const spectlist& list, const std::string& name);

// A reset spectrum of that name and size outside any list, as create would make it. File
// commands read into it and store it only once the read succeeded, so a failed read
// leaves the list as it was.
std::unique_ptr<spectre> newSpectre(const std::string& name, int nx, int ny, int nz);

// A value computed by a command: into the parser variable named by the argument, or logged
// as a number alone when the name is empty. A name the parser refuses is an error.
void storeResult(Interpreteur& it, const std::string& variable, double value);

// Stops the step timer for a long command and starts it again on return when it was
// running on entry. After a failure it stays stopped: the run is suspended on that line.
class TimerPause {
public:
    explicit TimerPause(Interpreteur& it);
    ~TimerPause();
    TimerPause(const TimerPause&) = delete;
    TimerPause& operator=(const TimerPause&) = delete;

private:
    ScriptHost& host_;
    bool wasActive_;
    int exceptions_;
};

} // namespace commands
} // namespace kestrel
