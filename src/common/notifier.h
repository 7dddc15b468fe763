#pragma once
// Message boxes raised by code outside the windows (file readers, commands) go through
// one injected notifier: the program shows a message box, the headless tools print to
// stderr and tests record what was said.

#include <string>
#include <vector>

namespace kestrel {

enum class MessageKind { Information, Warning, Error };

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void show(MessageKind kind, const std::string& title, const std::string& text) = 0;
};

// The notifier in use; prints to stderr until another one is installed.
Notifier& notifier();
// Installs n (not owned; nullptr restores the stderr notifier).
void setNotifier(Notifier* n);

inline void notify(MessageKind kind, const std::string& text, const std::string& title = {}) {
    notifier().show(kind, title, text);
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

// Installs a notifier for the lifetime of this object and restores the previous one.
class ScopedNotifier {
public:
    explicit ScopedNotifier(Notifier& n);
    ~ScopedNotifier();
    ScopedNotifier(const ScopedNotifier&) = delete;
    ScopedNotifier& operator=(const ScopedNotifier&) = delete;

private:
    Notifier* previous_;
};

} // namespace kestrel
