#pragma once
// Shows the messages of the computing core in message boxes with an OK button.

#include "common/notifier.h"

namespace kestrel {

class MessageBoxNotifier : public Notifier {
public:
    void show(MessageKind kind, const std::string& title, const std::string& text) override;
};

} // namespace kestrel
