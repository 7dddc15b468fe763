#pragma once
// Running a sequence without a window: the step timer becomes a loop that runs one line
// per step for as long as the timer would tick, and stops where the script window would
// suspend the run, or where its caller asks it to stop.

#include "script/scripthost.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

class Interpreteur;
struct RunOutcome;

class HeadlessHost : public ScriptHost {
public:
    void startTimer() override { timer_ = true; }
    void stopTimer() override { timer_ = false; }
    bool timerActive() const override { return timer_; }
    // Handles pending Qt events when an application object exists, then asks stopRequest.
    void processEvents() override;
    void parserError(const std::string& message) override { parseError = message; }
    void setCaption(const std::string& text) override;
    void setStatus(const std::string&) override {}

    // Asked before every line and whenever a long command (such as "delay") handles
    // events: a non-empty answer is why the run must stop, and it stops there as the
    // "STOP" button stops it.
    std::function<std::string()> stopRequest;

    // The message of the last parser error (empty when there was none).
    std::string parseError;
    // The last caption ("séq : " + the line being run).
    std::string caption;
    // The last line a run started and its index in the program (-1 before the first).
    int lineIndex = -1;
    std::string line;

private:
    friend RunOutcome runToEnd(Interpreteur&, HeadlessHost&, std::chrono::milliseconds);
    // True once stopRequest has asked for a stop during the current run.
    bool stopAsked();

    bool timer_ = false;
    Interpreteur* running_ = nullptr;
    std::string stopReason_;
};

struct RunOutcome {
    bool ended = false;     // the run went past its last line
    std::string message;    // why it was suspended otherwise
    std::string stopReason; // why stopRequest stopped it (ended is then false)
};

// Starts a run of the prepared program and steps it until it ends, is suspended (a failed
// line, a failure inside a command, a parser error) or is stopped by the host's
// stopRequest, waiting pace between lines.
RunOutcome runToEnd(Interpreteur& it, HeadlessHost& host,
                    std::chrono::milliseconds pace = std::chrono::milliseconds(0));

// Gives each name its value before the first line of a run, as a registered variable (so
// that "@name" reads it too). Throws EvarError when a name cannot be a variable or the
// registry is full.
void presetVariables(Interpreteur& it,
                     const std::vector<std::pair<std::string, double>>& variables);

} // namespace kestrel
