#include "workspace/changes.h"

#include "common/text.h"

#include <bit>
#include <functional>
#include <map>

namespace kestrel {

namespace {

void combine(std::size_t& h, std::size_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

std::size_t describe(const spectre& s) {
    const std::hash<std::string> text;
    std::size_t h = 0;
    for (const std::string* t : {&s.nom, &s.com, &s.typX, &s.typY, &s.typZ}) combine(h, text(*t));
    for (std::int32_t n : {s.nx, s.ny, s.nz, s.curi, s.curj, s.curk})
        combine(h, static_cast<std::size_t>(n));
    combine(h, std::bit_cast<std::uint64_t>(s.moniteur));
    for (const expcond& c : s.conds) {
        combine(h, text(c.name()));
        combine(h, std::bit_cast<std::uint64_t>(c.value));
    }
    return h;
}

} // namespace

SpectrumStamp stampOf(const spectlist& list, int slot) {
    const spectre* s = list.at(slot);
    if (!s) return {};
    return {list.serialAt(slot), s->version(), describe(*s)};
}

SpectrumStamp stampOf(const spectlist& list, const std::string& name) {
    return stampOf(list, list.indexOf(name));
}

std::vector<SpectrumChangeEvent> ChangeTracker::collect(const spectlist* const lists[3]) {
    std::vector<SpectrumChangeEvent> events;
    for (int d = 0; d < 3; ++d) {
        const spectlist& list = *lists[d];
        std::vector<Seen>& seen = seen_[d];
        std::vector<SpectrumStamp> now(spectlist::kSlots + 1);
        bool changed = false;
        for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
            now[slot] = stampOf(list, slot);
            changed = changed || now[slot] != seen[slot].stamp;
        }
        if (!changed) continue;
        // By name, as indexOf finds spectra: the first slot holding each name.
        struct Named {
            int slot;
            SpectrumStamp stamp;
        };
        std::map<std::string, Named> before, after;
        for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
            if (seen[slot].stamp.serial)
                before.try_emplace(toUpperAscii(seen[slot].name), Named{slot, seen[slot].stamp});
            if (now[slot].serial)
                after.try_emplace(toUpperAscii(list.at(slot)->nom), Named{slot, now[slot]});
        }
        for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
            if (!now[slot].serial) continue;
            const std::string& name = list.at(slot)->nom;
            const auto a = after.find(toUpperAscii(name));
            if (a->second.slot != slot) continue;
            const auto b = before.find(a->first);
            if (b == before.end())
                events.push_back({d + 1, name, SpectrumChange::Inserted});
            else if (b->second.stamp.serial != now[slot].serial)
                events.push_back({d + 1, name, SpectrumChange::Replaced});
            else if (b->second.stamp != now[slot])
                events.push_back({d + 1, name, SpectrumChange::Modified});
        }
        for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
            if (!seen[slot].stamp.serial) continue;
            const std::string key = toUpperAscii(seen[slot].name);
            if (before.at(key).slot == slot && !after.count(key))
                events.push_back({d + 1, seen[slot].name, SpectrumChange::Removed});
        }
        for (int slot = 1; slot <= spectlist::kSlots; ++slot)
            seen[slot] = {now[slot], now[slot].serial ? list.at(slot)->nom : std::string()};
    }
    return events;
}

} // namespace kestrel
