#include "script/headlessrun.h"

#include "common/errors.h"
#include "script/interpreteur.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <thread>

namespace kestrel {

namespace {
const std::string kLineCaption = "séq : ";
} // namespace

void HeadlessHost::processEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    stopAsked();
}

void HeadlessHost::setCaption(const std::string& text) {
    caption = text;
    // The executor shows the line it is about to run; ligneCourante is its index then.
    if (running_ && text.compare(0, kLineCaption.size(), kLineCaption) == 0) {
        lineIndex = running_->ligneCourante;
        line = text.substr(kLineCaption.size());
    }
}

bool HeadlessHost::stopAsked() {
    if (running_ && stopReason_.empty() && stopRequest) {
        stopReason_ = stopRequest();
        if (!stopReason_.empty()) running_->stopRun();
    }
    return !stopReason_.empty();
}

RunOutcome runToEnd(Interpreteur& it, HeadlessHost& host, std::chrono::milliseconds pace) {
    using Clock = std::chrono::steady_clock;
    host.running_ = &it;
    const std::unique_ptr<HeadlessHost, void (*)(HeadlessHost*)> unbind(
        &host, [](HeadlessHost* h) { h->running_ = nullptr; });
    host.stopReason_.clear();
    host.lineIndex = -1;
    host.line.clear();
    host.parseError.clear();
    it.startRun();
    for (;;) {
        if (host.stopAsked()) return {false, {}, host.stopReason_};
        if (it.enCours <= 0) return {true, {}, {}};
        if (!host.timerActive())
            return {false,
                    host.parseError.empty()
                        ? std::string("run suspended")
                        : "erreur : " + host.parseError + " (" + host.caption + ")",
                    {}};
        try {
            it.step();
        } catch (const std::exception& e) {
            return {false, e.what(), {}};
        }
        // The pause between lines is cut short by a stop.
        const Clock::time_point until = Clock::now() + pace;
        while (it.enCours > 0 && Clock::now() < until && !host.stopAsked())
            std::this_thread::sleep_for(
                std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(10)));
    }
}

void presetVariables(Interpreteur& it,
                     const std::vector<std::pair<std::string, double>>& variables) {
    for (const auto& [name, value] : variables) {
        if (!isVariableName(name)) throw EvarError("\"" + name + "\" is not a variable name");
        if (!it.parser().setVariable(name, value))
            throw EvarError("\"" + name + "\" is a reserved name");
        // Registering sets the variable to 0: its value is given again after.
        if (!it.findRegistered(name)) it.registerVariable(name);
        it.parser().setVariable(name, value);
    }
}

} // namespace kestrel
