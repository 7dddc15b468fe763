#pragma once
// A workspace saved as a session file and read back (files/session.h holds the file): every
// spectrum of the three lists in its slot, the experiment folder and log name, the view
// selections, and named texts that the windows add (what they show, the script pages).

#include "files/session.h"

#include <string>
#include <utility>
#include <vector>

namespace kestrel {

class Workspace;

// The names of the workspace's own state texts.
namespace sessionstate {
constexpr const char* kExperimentFolder = "experiment_folder";
constexpr const char* kLogName = "log_name";
// The prefix of the view selections' texts.
constexpr const char* kSelections = "selections.";
} // namespace sessionstate

// True for the texts sessionOf writes for the workspace itself; the others are the windows'.
bool isWorkspaceState(const std::string& name);

// ws's own state texts: the experiment folder, the log name and the view selections.
std::vector<std::pair<std::string, std::string>> sessionState(const Workspace& ws);

// The session of ws: a copy of every spectrum (sharing its memory), ws's state texts, then
// `extra` (the windows' texts).
SessionContent sessionOf(const Workspace& ws,
                         std::vector<std::pair<std::string, std::string>> extra = {});

// Writes sessionOf(ws, extra) to path. Throws IoError.
void saveSession(Workspace& ws, const std::string& path,
                 std::vector<std::pair<std::string, std::string>> extra = {},
                 HelperWaiter* waiter = nullptr);

enum class SessionMode {
    Replace, // the lists become the session's
    Merge,   // the session's spectra join the lists; a name already present is replaced
};

struct SessionApplied {
    int placed = 0;
    // The spectra that found no free slot (merge into full lists), "2D sample".
    std::vector<std::string> left;
};

// Puts the session's spectra into ws's lists in their slots (when merging: the slot of the
// spectrum of the same name, else the session's slot when it is free, else the lowest free
// one) and restores the view selections. The log is left as it is (see restoreSessionLog).
SessionApplied applySession(Workspace& ws, SessionContent content, SessionMode mode);

// Opens the session's log (its experiment folder and log name) when it names one that
// differs from ws's. Throws what ExperimentLog::start throws.
void restoreSessionLog(Workspace& ws, const SessionContent& content);

} // namespace kestrel
