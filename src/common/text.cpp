/*
 * Folds letter case, cuts a text into lines and takes paths apart byte by byte, without a locale,
 * so the bytes of UTF-8 sequences pass through unchanged. Both '/' and '\' count as separators on
 * every platform.
 */
#include "common/text.h"

namespace kestrel {

namespace {
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
std::size_t lastSeparator(std::string_view p) {
    return p.find_last_of("/\\");
}
} // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string toUpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperAscii(c);
    return r;
}

std::string toLowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lowerAscii(c);
    return r;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Steps over the LF. For "a\n" start becomes 2, the text's size, and the loop ends with
        // one line; "a\n\nb" gives "a", "" and "b".
        start = end + 1;
    }
    return lines;
}

std::string fileNameOf(std::string_view path) {
    const auto p = lastSeparator(path);
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string baseNameOf(std::string_view path) {
    std::string name = fileNameOf(path);
    const auto dot = name.rfind('.');
    // A leading dot belongs to the name: ".profile" stays whole, while "run.tar.gz" becomes
    // "run.tar".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string joinPath(std::string_view folder, std::string_view name) {
    // Without this the result would begin with '/' and point to the root.
    if (folder.empty()) return std::string(name);
    std::string r(folder);
    if (r.back() != '/' && r.back() != '\\') r += '/';
    r += name;
    return r;
}

} // namespace kestrel
