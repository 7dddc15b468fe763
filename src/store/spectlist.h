#pragma once
// A list of 60 slots (numbered 1 to 60), each empty or owning one spectrum. Slot -1
// means "no such spectrum" and is never used as a slot.

#include "store/spectre.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrel {

class spectlist {
public:
    static constexpr int kSlots = 60;

    // Lowest slot whose spectrum's name equals name (ASCII case ignored), or -1.
    int indexOf(const std::string& name) const;
    // Destroys a spectrum of that name, then creates a reset spectrum of the given size in
    // the lowest empty slot. Returns the slot, or -1 (nothing changed) when the list is full,
    // the sizes are negative or too large, or the points do not fit in memory.
    int create(const std::string& name, int nx, int ny, int nz);
    // The same, but points that do not fit in memory throw MemoryError (nothing changed), so
    // that readers and commands can tell the user.
    int createChecked(const std::string& name, int nx, int ny, int nz);
    // True when a spectrum of that name can be added: it replaces one or a slot is free.
    bool canTake(const std::string& name) const;
    // Creates a full copy of s (texts, cursor, monitor, points, conditions).
    void insertCopy(const spectre& s);
    // Takes a spectrum built elsewhere into the list under its own name, without copying
    // its points; returns the slot or -1 (the spectrum is then destroyed).
    int adopt(std::unique_ptr<spectre> s);
    // Takes s into that slot, which must be empty (a slot in 1..60); false otherwise (s is
    // then destroyed). Another spectrum of the same name is not looked for.
    bool placeAt(int slot, std::unique_ptr<spectre> s);
    void removeAt(int slot);
    void removeByName(const std::string& name) { removeAt(indexOf(name)); }
    void clearByName(const std::string& name);
    // Advances the named spectrum's cursor and stores one point there (see the
    // cursor rules in spectlist.cpp).
    void addPoint(const std::string& name, double x, double y, double lt, double z, double mon);
    // Destroys every spectrum.
    void clear();

    // A number the list gives each spectrum it takes into a slot, different for every one it
    // took (0 for an empty slot or a slot outside 1..60): it tells a spectrum that replaced
    // another in a slot from the one that stood there.
    std::uint64_t serialAt(int slot) const;

    // The spectrum in a slot, or nullptr for an empty slot or a slot outside 1..60.
    spectre* at(int slot);
    const spectre* at(int slot) const;
    spectre* find(const std::string& name) { return at(indexOf(name)); }
    const spectre* find(const std::string& name) const { return at(indexOf(name)); }

private:
    int firstEmptySlot() const;
    // Puts s into the empty slot with a new serial.
    void place(int slot, std::unique_ptr<spectre> s);
    std::array<std::unique_ptr<spectre>, kSlots + 1> slots_; // slot 0 unused
    std::array<std::uint64_t, kSlots + 1> serials_{};
    std::uint64_t lastSerial_ = 0;
};

} // namespace kestrel
