#include "workspace/undo.h"

#include "workspace/workspace.h"

#include <algorithm>

namespace kestrel {

namespace {

// The bytes of before's arrays that after does not share (all of them without after).
std::size_t unsharedBytes(const spectre* before, const spectre* after) {
    if (!before) return 0;
    std::size_t bytes = 0;
    auto values = [&](const Values& a, const Values* b) {
        if (!b || !a.sharesMemoryWith(*b)) bytes += a.heldBytes();
    };
    values(before->z, after ? &after->z : nullptr);
    values(before->variance, after ? &after->variance : nullptr);
    const Field* fb[] = {&before->mon, &before->x, &before->y, &before->lt};
    const Field* fa[] = {after ? &after->mon : nullptr, after ? &after->x : nullptr,
                         after ? &after->y : nullptr, after ? &after->lt : nullptr};
    for (int k = 0; k < 4; ++k)
        if (!fa[k] || !fb[k]->sharesMemoryWith(*fa[k])) bytes += fb[k]->heldBytes();
    return bytes;
}

std::string listOfNames(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

} // namespace

UndoHistory::UndoHistory(Workspace& ws, std::size_t limitBytes) : ws_(ws), limit_(limitBytes) {
    for (auto& slots : recorded_) slots.resize(spectlist::kSlots + 1);
    collect();
    ws_.addObserver(*this);
}

UndoHistory::~UndoHistory() {
    ws_.removeObserver(*this);
}

std::size_t UndoHistory::bytesOf(const spectre& s) {
    return unsharedBytes(&s, nullptr);
}

std::string UndoHistory::undoName() const {
    return undo_.empty() ? std::string() : undo_.back().name;
}

std::string UndoHistory::redoName() const {
    return redo_.empty() ? std::string() : redo_.back().name;
}

void UndoHistory::setLimit(std::size_t bytes) {
    limit_ = bytes;
    trim();
}

void UndoHistory::spectraChanged(const std::vector<SpectrumChangeEvent>&) {
    if (running_) return;
    Step step = collect();
    if (!step.entries.empty()) push(std::move(step));
}

UndoHistory::Step UndoHistory::collect() {
    Step step;
    step.gathers = true;
    for (int d = 1; d <= 3; ++d) {
        const spectlist& list = *ws_.listOfDimension(d);
        for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
            Slot& recorded =
                recorded_[static_cast<std::size_t>(d - 1)][static_cast<std::size_t>(slot)];
            const SpectrumStamp now = stampOf(list, slot);
            if (now == recorded.stamp) continue;
            const spectre* s = list.at(slot);
            Entry e{d, slot, recorded.spectrum, s ? std::make_shared<const spectre>(*s) : nullptr};
            step.gathers =
                step.gathers && e.before && e.after && recorded.stamp.serial == now.serial;
            step.bytes += unsharedBytes(e.before.get(), e.after.get());
            recorded = {now, e.after};
            step.entries.push_back(std::move(e));
        }
    }
    step.name = nameOf(step);
    return step;
}

void UndoHistory::push(Step step) {
    for (const Step& s : redo_) held_ -= s.bytes;
    redo_.clear();
    auto sameSlots = [](const Step& a, const Step& b) {
        if (a.entries.size() != b.entries.size()) return false;
        for (std::size_t k = 0; k < a.entries.size(); ++k)
            if (a.entries[k].dimension != b.entries[k].dimension ||
                a.entries[k].slot != b.entries[k].slot)
                return false;
        return true;
    };
    // Changes of the same spectra one after the other (the cuts a cursor writes, a value
    // edited again) are one step.
    if (step.gathers && !undo_.empty() && undo_.back().gathers && sameSlots(undo_.back(), step)) {
        Step& last = undo_.back();
        held_ -= last.bytes;
        last.bytes = 0;
        for (std::size_t k = 0; k < last.entries.size(); ++k) {
            last.entries[k].after = step.entries[k].after;
            last.bytes += unsharedBytes(last.entries[k].before.get(), last.entries[k].after.get());
        }
        held_ += last.bytes;
    } else {
        held_ += step.bytes;
        undo_.push_back(std::move(step));
    }
    trim();
}

void UndoHistory::apply(const Step& step, bool backwards) {
    for (const Entry& e : step.entries) {
        spectlist& list = *ws_.listOfDimension(e.dimension);
        const std::shared_ptr<const spectre>& target = backwards ? e.before : e.after;
        list.removeAt(e.slot);
        if (target) list.placeAt(e.slot, std::make_unique<spectre>(*target));
        recorded_[static_cast<std::size_t>(e.dimension - 1)][static_cast<std::size_t>(e.slot)] = {
            stampOf(list, e.slot), target};
    }
}

bool UndoHistory::undo() {
    if (running_) return false;
    // What changed since the last publication is a step of its own first.
    if (Step pending = collect(); !pending.entries.empty()) push(std::move(pending));
    if (undo_.empty()) return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    apply(step, true);
    redo_.push_back(std::move(step));
    return true;
}

bool UndoHistory::redo() {
    if (running_ || redo_.empty()) return false;
    if (Step pending = collect(); !pending.entries.empty()) {
        push(std::move(pending)); // a change since the undo: nothing is left to redo
        return false;
    }
    Step step = std::move(redo_.back());
    redo_.pop_back();
    apply(step, false);
    step.gathers = false; // a redone step stays apart from later edits
    undo_.push_back(std::move(step));
    trim();
    return true;
}

void UndoHistory::record(const std::string& name) {
    if (running_) return;
    Step step = collect();
    if (step.entries.empty()) return;
    step.name = name;
    step.gathers = false;
    push(std::move(step));
}

void UndoHistory::beginRun() {
    if (running_) return;
    if (Step pending = collect(); !pending.entries.empty()) push(std::move(pending));
    running_ = true;
}

void UndoHistory::endRun(const std::string& sequence) {
    if (!running_) return;
    running_ = false;
    Step step = collect();
    if (step.entries.empty()) return;
    step.name = "sequence " + sequence;
    step.gathers = false;
    push(std::move(step));
}

void UndoHistory::trim() {
    while (held_ > limit_ && !undo_.empty()) {
        held_ -= undo_.front().bytes;
        undo_.pop_front();
    }
    while (held_ > limit_ && !redo_.empty()) {
        held_ -= redo_.front().bytes;
        redo_.erase(redo_.begin());
    }
}

std::string UndoHistory::nameOf(const Step& step) {
    std::vector<std::string> deleted, created, changed;
    for (const Entry& e : step.entries) {
        if (e.before && !e.after)
            deleted.push_back(e.before->nom);
        else if (!e.before && e.after)
            created.push_back(e.after->nom);
        else if (e.after)
            changed.push_back(e.after->nom);
    }
    // What the user did is named; what the windows wrote after it (the cuts of the map shown
    // next) goes back with it.
    auto named = [](const char* what, const std::vector<std::string>& names) {
        return std::string(what) +
               (names.size() <= 3 ? listOfNames(names) : std::to_string(names.size()) + " spectra");
    };
    if (!deleted.empty()) return named("delete ", deleted);
    if (!created.empty()) return named("new ", created);
    if (changed.size() == 1) return "change " + changed.front();
    return "changes to " + std::to_string(changed.size()) + " spectra";
}

} // namespace kestrel
