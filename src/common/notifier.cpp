#include "common/notifier.h"

#include <cstdio>

namespace kestrel {

namespace {
StderrNotifier gStderr;
Notifier* gCurrent = nullptr;
} // namespace

Notifier& notifier() {
    return gCurrent ? *gCurrent : gStderr;
}
void setNotifier(Notifier* n) {
    gCurrent = n;
}

void StderrNotifier::show(MessageKind kind, const std::string& title, const std::string& text) {
    const char* word = kind == MessageKind::Error     ? "error"
                       : kind == MessageKind::Warning ? "warning"
                                                      : "information";
    if (title.empty())
        std::fprintf(stderr, "%s: %s\n", word, text.c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", word, title.c_str(), text.c_str());
}

ScopedNotifier::ScopedNotifier(Notifier& n) : previous_(gCurrent) {
    gCurrent = &n;
}
ScopedNotifier::~ScopedNotifier() {
    gCurrent = previous_;
}

} // namespace kestrel
