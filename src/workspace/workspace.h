#pragma once
// A workspace: everything a session of the program changes, in one object handed to what
// works on it (the sequence executor and its commands, the readers that insert into lists,
// the headless tools, the Python module and the windows). It owns the three spectrum lists,
// the experiment log, the GPIB bus, what the views select for each other, the parser of
// spectrum evaluations, the NeXus compression kept between saves, where messages go, the
// decimal separator of the numbers users read and the clock that "delay" waits with. Nothing
// of this lives anywhere else: two workspaces never share state. It tells its observers which
// spectra changed each time it is asked to publish (after every sequence line, and in the
// program once the event loop has handled the events of a user action).

#include "common/notifier.h"
#include "expression/parser.h"
#include "files/nexus.h"
#include "instrument/gpib.h"
#include "log/experimentlog.h"
#include "store/binindex.h"
#include "store/lists.h"
#include "workspace/changes.h"
#include "workspace/unsaved.h"
#include "workspace/variancenotes.h"
#include "workspace/viewselections.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrel {

class UndoHistory;

// What "delay" waits with: the time of day in seconds since midnight and a pause of some
// milliseconds between two looks at it. Empty members mean the system clock and a real
// sleep; tests install their own.
struct DelayClock {
    std::function<double()> secondsOfDay;
    std::function<void(int)> sleep;
};

class Workspace : public SpectrumLists {
public:
    // Empty lists, no log open, messages to stderr, '.' as the decimal separator.
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Where messages meant for a message box go: install the program's boxes, the tools'
    // stderr or a test's recorder.
    NotifierSlot notifier;
    ExperimentLog log;
    // The bus tells the notifier when the persisted driver cannot be made.
    GpibCec gpib{notifier};
    ViewSelections selections;
    // The parser of "name=expression" evaluations (the windows' expression boxes, the
    // operation dialogs); the sequence executor keeps its own for its variables.
    Parser evaluationParser;
    NexusCompression nexusCompression;
    // The bins of the circular averages and small-angle sums made last, kept for the next ones
    // of the same geometry (the map window's circular sum, a sequence reducing many images).
    ReductionCache reductionCache;
    char decimalSeparator = '.';
    DelayClock delayClock;
    // The working folder at start-up followed by '/', where help pages are looked up first.
    std::string repdepart;
    // The operations whose dropped variance the log has been told of.
    VarianceNotes varianceNotes;
    // What was last saved, read or restored of each spectrum: quitting tells what would be lost.
    SavedStamps saved;
    // The undo history of the windows' changes (not owned; the main window's), or nullptr: a
    // window that deletes asks first when the history cannot hold what goes.
    UndoHistory* undoHistory = nullptr;
    // Shows a 2D spectrum in the start-up map window ("ReadLAMPD17"); empty without windows.
    std::function<void(const std::string& name)> showMap;

    // What a NeXus save of this workspace reaches: its messages, its log when one is open,
    // its compression.
    NexusSaveContext nexusSave() { return {notifier, &log, nexusCompression}; }

    // Observers hear of every change published after they were added (not owned).
    void addObserver(WorkspaceObserver& o);
    void removeObserver(WorkspaceObserver& o);
    // Compares the lists with what was last published and tells every observer which spectra
    // were inserted, replaced, removed or modified since; returns those changes. A call made
    // while observers are being told (an observer that publishes) does nothing.
    std::vector<SpectrumChangeEvent> publishChanges();

private:
    ChangeTracker changes_;
    std::vector<WorkspaceObserver*> observers_;
    bool publishing_ = false;
};

} // namespace kestrel
