#pragma once
// What a workspace tells its observers, for the tests: the names of the spectra of one list
// that changed since the last publication.

#include "workspace/workspace.h"

#include <string>
#include <vector>

namespace kestrel::test {

inline std::vector<std::string> publishedNames(Workspace& ws, int dimension) {
    std::vector<std::string> names;
    for (const SpectrumChangeEvent& c : ws.publishChanges())
        if (c.dimension == dimension) names.push_back(c.name);
    return names;
}

inline bool hasChange(const std::vector<SpectrumChangeEvent>& changes, int dimension,
                      const std::string& name) {
    for (const SpectrumChangeEvent& c : changes)
        if (c.dimension == dimension && c.name == name) return true;
    return false;
}

} // namespace kestrel::test
