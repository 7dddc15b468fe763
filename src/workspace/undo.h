#pragma once
// Undo and redo of what changes or deletes spectra. The history hears every publication of
// the workspace's changes (changes.h): what changed since the last one becomes a step that
// holds the spectra as they were before and after it, as copies sharing the spectra's memory,
// so a step costs memory only where a later change rewrites an array. A run of a sequence is
// one step. Steps beyond the memory bound are forgotten, oldest first.

#include "store/spectre.h"
#include "workspace/changes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kestrel {

class Workspace;

class UndoHistory : private WorkspaceObserver {
public:
    static constexpr std::size_t kDefaultLimit = std::size_t{1} << 30; // 1 GiB

    // Hears ws from now on; the lists as they are now are the start of the history.
    explicit UndoHistory(Workspace& ws, std::size_t limitBytes = kDefaultLimit);
    ~UndoHistory() override;
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // What the next undo and redo would do ("delete sample", "sequence reduction.seq"); empty
    // when there is nothing to undo or redo.
    std::string undoName() const;
    std::string redoName() const;
    // Puts the spectra of the last step back as they were before it (after it, for redo).
    // Returns false when there is nothing to undo (redo).
    bool undo();
    bool redo();

    // What changed since the last publication becomes one step of that name now ("open
    // session work.nxs"), instead of waiting for the next publication.
    void record(const std::string& name);

    // While a sequence runs its changes gather into one step, named at its end.
    void beginRun();
    void endRun(const std::string& sequence);
    bool running() const { return running_; }

    // The memory the steps hold beyond what the lists share with them, and the bound.
    std::size_t heldBytes() const { return held_; }
    std::size_t limit() const { return limit_; }
    void setLimit(std::size_t bytes);
    // True when a step that holds that many bytes fits within the bound.
    bool canHold(std::size_t bytes) const { return bytes <= limit_; }
    std::size_t steps() const { return undo_.size(); }

    // The bytes a step deleting that spectrum would hold.
    static std::size_t bytesOf(const spectre& s);

private:
    struct Slot {
        SpectrumStamp stamp;
        std::shared_ptr<const spectre> spectrum; // nullptr: empty
    };
    struct Entry {
        int dimension = 1;
        int slot = 1;
        std::shared_ptr<const spectre> before, after;
    };
    struct Step {
        std::string name;
        std::vector<Entry> entries;
        std::size_t bytes = 0;
        bool gathers = false; // only changes of spectra that were there: later ones join it
    };

    void spectraChanged(const std::vector<SpectrumChangeEvent>& changes) override;
    // The step of what changed since the recorded state, which becomes the present one.
    Step collect();
    void push(Step step);
    void apply(const Step& step, bool backwards);
    void trim();
    static std::string nameOf(const Step& step);

    Workspace& ws_;
    std::size_t limit_;
    std::size_t held_ = 0;
    std::array<std::vector<Slot>, 3> recorded_;
    std::deque<Step> undo_;
    std::vector<Step> redo_;
    bool running_ = false;
};

} // namespace kestrel
