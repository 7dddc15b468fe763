#include "store/spectlist.h"

#include "common/text.h"

#include <new>

namespace kestrel {

int spectlist::indexOf(const std::string& name) const {
    for (int s = 1; s <= kSlots; ++s)
        if (slots_[s] && equalsNoCase(slots_[s]->nom, name)) return s;
    return -1;
}

spectre* spectlist::at(int slot) {
    return slot >= 1 && slot <= kSlots ? slots_[slot].get() : nullptr;
}

const spectre* spectlist::at(int slot) const {
    return slot >= 1 && slot <= kSlots ? slots_[slot].get() : nullptr;
}

std::uint64_t spectlist::serialAt(int slot) const {
    return at(slot) ? serials_[slot] : 0;
}

void spectlist::place(int slot, std::unique_ptr<spectre> s) {
    slots_[slot] = std::move(s);
    serials_[slot] = ++lastSerial_;
}

int spectlist::firstEmptySlot() const {
    for (int s = 1; s <= kSlots; ++s)
        if (!slots_[s]) return s;
    return -1;
}

int spectlist::create(const std::string& name, int nx, int ny, int nz) {
    try {
        return createChecked(name, nx, ny, nz);
    } catch (const MemoryError&) {
        return -1;
    }
}

int spectlist::createChecked(const std::string& name, int nx, int ny, int nz) {
    if (!spectre::validSizes(nx, ny, nz) || !canTake(name)) return -1;
    // The new spectrum is made before the old one goes, so that a failed allocation loses
    // nothing. Its z is fresh memory, which costs nothing until written.
    auto s = std::make_unique<spectre>();
    s->clearTo(nx, ny, nz);
    s->nom = name;
    removeAt(indexOf(name));
    const int slot = firstEmptySlot();
    place(slot, std::move(s));
    return slot;
}

bool spectlist::canTake(const std::string& name) const {
    return indexOf(name) >= 0 || firstEmptySlot() >= 0;
}

void spectlist::insertCopy(const spectre& s) {
    // The copy shares the fields' memory until one of the two writes.
    std::unique_ptr<spectre> copy;
    try {
        copy = std::make_unique<spectre>(s);
    } catch (const std::bad_alloc&) {
        return;
    }
    adopt(std::move(copy));
}

int spectlist::adopt(std::unique_ptr<spectre> s) {
    if (!s) return -1;
    removeAt(indexOf(s->nom));
    const int slot = firstEmptySlot();
    if (slot < 0) return -1;
    place(slot, std::move(s));
    return slot;
}

bool spectlist::placeAt(int slot, std::unique_ptr<spectre> s) {
    if (!s || slot < 1 || slot > kSlots || slots_[slot]) return false;
    place(slot, std::move(s));
    return true;
}

void spectlist::removeAt(int slot) {
    if (slot >= 1 && slot <= kSlots) slots_[slot].reset();
}

void spectlist::clearByName(const std::string& name) {
    if (spectre* s = find(name)) s->reset();
}

// The cursor advances before each store, so the first point lands at index 1. At the end
// of a row the next row starts only while it is not the last one: the last row (and the
// point 0) is never written, and a 1D spectrum of n points takes n - 1 points.
void spectlist::addPoint(const std::string& name, double x, double y, double lt, double z,
                         double mon) {
    spectre* s = find(name);
    if (!s) return;
    if (s->curi < s->nx - 1) {
        s->curi += 1;
    } else {
        s->curj += 1;
        if (s->curj >= s->ny - 1) return;
        s->curi = 0;
    }
    if (!s->contains(s->curi, s->curj, s->curk)) return;
    s->setPoint(s->curi, s->curj, s->curk, {mon, x, y, lt, z});
}

void spectlist::clear() {
    for (auto& s : slots_) s.reset();
}

} // namespace kestrel
