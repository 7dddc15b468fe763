#pragma once
// What the sequence executor needs from whatever runs it: the script window (a 50 ms
// timer, a message box, the watch window) or the headless runner (a loop and stderr).

#include <string>

namespace kestrel {

class HelperWaiter;

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // The step timer: each tick calls Interpreteur::step. Long commands stop it on entry
    // and start it again before they return.
    virtual void startTimer() = 0;
    virtual void stopTimer() = 0;
    virtual bool timerActive() const = 0;

    // Lets the user interface handle pending events while a long command works.
    virtual void processEvents() = 0;

    // The parser could not read an expression; the timer is already stopped.
    virtual void parserError(const std::string& message) = 0;

    // The window caption ("séq : " + line, "pas de séquence en cours") and the status
    // label ("Running...", "Paused").
    virtual void setCaption(const std::string& text) = 0;
    virtual void setStatus(const std::string& text) = 0;

    // Called after every line run by a tick or typed in the command box.
    virtual void refreshWatch() {}
    // A tick is about to run the line of the program at index (zero-based).
    virtual void lineStarting(int index, const std::string& text) {
        static_cast<void>(index);
        static_cast<void>(text);
    }

    // How a command that reads or writes a NeXus file waits for the HDF helper (the line
    // still ends before the next one runs): nullptr blocks.
    virtual HelperWaiter* helperWaiter() { return nullptr; }
};

} // namespace kestrel
