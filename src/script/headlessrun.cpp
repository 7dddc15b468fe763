#include "script/headlessrun.h"

#include "script/interpreteur.h"

#include <QCoreApplication>

#include <thread>

namespace kestrel {

void HeadlessHost::processEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

RunOutcome runToEnd(Interpreteur& it, HeadlessHost& host, std::chrono::milliseconds pace) {
    host.parseError.clear();
    it.startRun();
    for (;;) {
        if (it.enCours <= 0) return {true, {}};
        if (!host.timerActive())
            return {false, host.parseError.empty()
                               ? std::string("run suspended")
                               : "erreur : " + host.parseError + " (" + host.caption + ")"};
        try {
            it.step();
        } catch (const std::exception& e) {
            return {false, e.what()};
        }
        if (pace.count() > 0 && it.enCours > 0) std::this_thread::sleep_for(pace);
    }
}

} // namespace kestrel
