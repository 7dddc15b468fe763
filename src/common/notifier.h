#pragma once
// Message boxes raised by code outside the windows (file readers, commands) go through a
// notifier handed to that code: the program shows a message box, the headless tools print
// to stderr and tests record what was said.

#include <string>
#include <vector>

namespace kestrel {

enum class MessageKind { Information, Warning, Error };

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void show(MessageKind kind, const std::string& title, const std::string& text) = 0;
};

inline void notify(Notifier& n, MessageKind kind, const std::string& text,
                   const std::string& title = {}) {
    n.show(kind, title, text);
}

class StderrNotifier : public Notifier {
public:
    void show(MessageKind kind, const std::string& title, const std::string& text) override;
};

// Keeps every message, for tests.
class RecordingNotifier : public Notifier {
public:
    struct Message {
        MessageKind kind;
        std::string title;
        std::string text;
    };
    void show(MessageKind kind, const std::string& title, const std::string& text) override {
        messages.push_back({kind, title, text});
    }
    std::vector<Message> messages;
};

// A notifier that passes every message on to the one installed in it, or prints it to
// stderr while none is: the stable notifier of a workspace, whose destination the program,
// the tools and the tests choose.
class NotifierSlot : public Notifier {
public:
    void show(MessageKind kind, const std::string& title, const std::string& text) override;
    // Installs n (not owned; nullptr restores stderr) and returns the one it replaces.
    Notifier* install(Notifier* n);

private:
    Notifier* target_ = nullptr;
};

// Installs a notifier into a slot for the lifetime of this object and restores the previous
// one.
class ScopedNotifier {
public:
    ScopedNotifier(NotifierSlot& slot, Notifier& n);
    ~ScopedNotifier();
    ScopedNotifier(const ScopedNotifier&) = delete;
    ScopedNotifier& operator=(const ScopedNotifier&) = delete;

private:
    NotifierSlot& slot_;
    Notifier* previous_;
};

} // namespace kestrel
