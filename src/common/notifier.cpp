#include "common/notifier.h"

#include <cstdio>

namespace kestrel {

void StderrNotifier::show(MessageKind kind, const std::string& title, const std::string& text) {
    const char* word = kind == MessageKind::Error     ? "error"
                       : kind == MessageKind::Warning ? "warning"
                                                      : "information";
    if (title.empty())
        std::fprintf(stderr, "%s: %s\n", word, text.c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", word, title.c_str(), text.c_str());
}

void NotifierSlot::show(MessageKind kind, const std::string& title, const std::string& text) {
    if (target_)
        target_->show(kind, title, text);
    else
        StderrNotifier().show(kind, title, text);
}

Notifier* NotifierSlot::install(Notifier* n) {
    Notifier* previous = target_;
    target_ = n;
    return previous;
}

ScopedNotifier::ScopedNotifier(NotifierSlot& slot, Notifier& n)
    : slot_(slot), previous_(slot.install(&n)) {}

ScopedNotifier::~ScopedNotifier() {
    slot_.install(previous_);
}

} // namespace kestrel
