#include "workspace/workspace.h"

#include <algorithm>

namespace kestrel {

void Workspace::addObserver(WorkspaceObserver& o) {
    if (std::find(observers_.begin(), observers_.end(), &o) == observers_.end())
        observers_.push_back(&o);
}

void Workspace::removeObserver(WorkspaceObserver& o) {
    std::erase(observers_, &o);
}

std::vector<SpectrumChangeEvent> Workspace::publishChanges() {
    if (publishing_) return {};
    const spectlist* const lists[3] = {&liste1D, &liste2D, &liste3D};
    std::vector<SpectrumChangeEvent> events = changes_.collect(lists);
    if (events.empty()) return events;
    publishing_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{publishing_};
    // An observer may leave (a window closing) while others are told.
    const std::vector<WorkspaceObserver*> told = observers_;
    for (WorkspaceObserver* o : told)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end())
            o->spectraChanged(events);
    return events;
}

} // namespace kestrel
