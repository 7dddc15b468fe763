#pragma once
// Files that Qt's writers make (images, SVG, PDF) go through the program's safe save too:
// a temporary file put in place once complete, only a regular file replaced, a symbolic
// link followed to its file (common/atomicfile.h).

#include <QString>

#include <functional>
#include <string>

class QIODevice;

namespace kestrel {

// write encodes the file into the device it is given. Returns false, with why in *reason
// (naming the file) when given, when write fails or the file cannot be put in place.
bool saveEncoded(const QString& path, const std::function<bool(QIODevice&)>& write,
                 std::string* reason = nullptr);

// For writers that take a file name: write writes the file named temp.
bool saveByName(const QString& path, const std::function<bool(const QString& temp)>& write,
                std::string* reason = nullptr);

} // namespace kestrel
