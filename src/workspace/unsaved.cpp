#include "workspace/unsaved.h"

#include "store/lists.h"

namespace kestrel {

void SavedStamps::markAllSaved(const SpectrumLists& lists) {
    for (int d = 1; d <= 3; ++d) {
        std::vector<SpectrumStamp>& saved = saved_[static_cast<std::size_t>(d - 1)];
        saved.assign(spectlist::kSlots + 1, {});
        for (int slot = 1; slot <= spectlist::kSlots; ++slot)
            saved[static_cast<std::size_t>(slot)] = stampOf(*lists.listOfDimension(d), slot);
    }
}

void SavedStamps::markSaved(const SpectrumLists& lists, int dimension, const std::string& name) {
    const spectlist* list = lists.listOfDimension(dimension);
    if (!list) return;
    const int slot = list->indexOf(name);
    if (slot < 0) return;
    std::vector<SpectrumStamp>& saved = saved_[static_cast<std::size_t>(dimension - 1)];
    if (saved.empty()) saved.resize(spectlist::kSlots + 1);
    saved[static_cast<std::size_t>(slot)] = stampOf(*list, slot);
}

int SavedStamps::unsavedCount(const SpectrumLists& lists) const {
    int count = 0;
    for (int d = 1; d <= 3; ++d) {
        const spectlist& list = *lists.listOfDimension(d);
        const std::vector<SpectrumStamp>& saved = saved_[static_cast<std::size_t>(d - 1)];
        for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
            if (!list.at(slot)) continue;
            const SpectrumStamp now = stampOf(list, slot);
            if (saved.empty() || !(saved[static_cast<std::size_t>(slot)] == now)) ++count;
        }
    }
    return count;
}

} // namespace kestrel
