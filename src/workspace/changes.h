#pragma once
// What changed in a workspace's lists, and who hears of it. The lists are compared with the
// last published state spectrum by spectrum: a slot's occupant (a serial number the list gives
// every spectrum it takes), the spectrum's version (bumped by the store's operations on its
// points and sizes) and its description (name, texts, sizes, monitor, add-point cursor,
// conditions), so no writer has to announce its change.

#include "store/spectlist.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

enum class SpectrumChange {
    Inserted, // a spectrum of that name appeared
    Replaced, // another spectrum took that name
    Removed,  // the name is gone
    Modified, // the same spectrum's points, sizes or texts changed
};

struct SpectrumChangeEvent {
    int dimension = 0; // the list: 1, 2 or 3
    std::string name;  // as the list holds it (the last name, for a removed spectrum)
    SpectrumChange change = SpectrumChange::Modified;
};

// What a view drew a spectrum from: it draws again only when the stamp differs.
struct SpectrumStamp {
    std::uint64_t serial = 0; // 0: no spectrum
    std::uint64_t version = 0;
    std::size_t description = 0;
    bool operator==(const SpectrumStamp&) const = default;
};

// The stamp of the spectrum in a slot (all zero for an empty slot).
SpectrumStamp stampOf(const spectlist& list, int slot);
// The stamp of the spectrum of that name, as indexOf finds it.
SpectrumStamp stampOf(const spectlist& list, const std::string& name);

class WorkspaceObserver {
public:
    virtual ~WorkspaceObserver() = default;
    // The spectra that changed since the last publication, list by list in slot order.
    virtual void spectraChanged(const std::vector<SpectrumChangeEvent>& changes) = 0;
};

// The lists' state as last published, and the comparison with the present one.
class ChangeTracker {
public:
    // The changes of lists (liste1D, liste2D, liste3D) since the last call, which becomes the
    // new reference.
    std::vector<SpectrumChangeEvent> collect(const spectlist* const lists[3]);

private:
    struct Seen {
        SpectrumStamp stamp;
        std::string name;
    };
    std::vector<Seen> seen_[3] = {std::vector<Seen>(spectlist::kSlots + 1),
                                  std::vector<Seen>(spectlist::kSlots + 1),
                                  std::vector<Seen>(spectlist::kSlots + 1)};
};

} // namespace kestrel
