#pragma once
// Which spectra hold work that no file or session holds: those whose stamp (changes.h) differs
// from the one they had when they were last saved, read or restored, or that appeared since.

#include "workspace/changes.h"

#include <array>
#include <string>
#include <vector>

namespace kestrel {

struct SpectrumLists;

class SavedStamps {
public:
    // Every spectrum of the lists is as saved (at start-up, after a session is saved or opened).
    void markAllSaved(const SpectrumLists& lists);
    // The spectrum of that name in the list of that dimension is as saved (written to a file,
    // read from one).
    void markSaved(const SpectrumLists& lists, int dimension, const std::string& name);
    // The spectra created or changed since they were last saved.
    int unsavedCount(const SpectrumLists& lists) const;

private:
    std::array<std::vector<SpectrumStamp>, 3> saved_;
};

} // namespace kestrel
