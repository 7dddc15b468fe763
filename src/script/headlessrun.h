#pragma once
// Running a sequence without a window: the step timer becomes a loop that runs one line
// per step for as long as the timer would tick, and stops where the script window would
// suspend the run.

#include "script/scripthost.h"

#include <chrono>
#include <string>

namespace kestrel {

class Interpreteur;

class HeadlessHost : public ScriptHost {
public:
    void startTimer() override { timer_ = true; }
    void stopTimer() override { timer_ = false; }
    bool timerActive() const override { return timer_; }
    // Handles pending Qt events when an application object exists.
    void processEvents() override;
    void parserError(const std::string& message) override { parseError = message; }
    void setCaption(const std::string& text) override { caption = text; }
    void setStatus(const std::string&) override {}

    // The message of the last parser error (empty when there was none).
    std::string parseError;
    // The last caption ("séq : " + the line being run).
    std::string caption;

private:
    bool timer_ = false;
};

struct RunOutcome {
    bool ended = false;  // the run went past its last line
    std::string message; // why it was suspended otherwise
};

// Starts a run of the prepared program and steps it until it ends or is suspended (a
// failed line, a failure inside a command, a parser error), waiting pace between lines.
RunOutcome runToEnd(Interpreteur& it, HeadlessHost& host,
                    std::chrono::milliseconds pace = std::chrono::milliseconds(0));

} // namespace kestrel
