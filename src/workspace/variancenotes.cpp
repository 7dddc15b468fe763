#include "workspace/variancenotes.h"

#include "store/arithmetic.h"
#include "store/uncertainty.h"
#include "workspace/workspace.h"

namespace kestrel {

VarianceWatch::VarianceWatch(std::string_view operation,
                             const std::vector<const spectre*>& operands)
    : operation_(operation) {
    for (const spectre* s : operands) {
        if (!s) continue;
        if (s->hasVariance())
            anyHas_ = true;
        else if (without_.empty())
            without_ = s->nom;
    }
}

void VarianceWatch::check(Workspace& ws, const spectre* result,
                          const std::string& resultName) const {
    if (!anyHas_ || !result || result->hasVariance() || !ws.log.isOpen()) return;
    const VarianceRule* rule = varianceRule(operation_);
    const bool noRule = !rule || !rule->propagated;
    if (!noRule && without_.empty()) return;
    if (!ws.varianceNotes.firstTime(operation_)) return;
    const std::string why = noRule ? "pas de règle de propagation de la variance, "
                                   : without_ + " n'a pas de variance, ";
    ws.log.logLine("!!ATTENTION : " + operation_ + " : " + why + resultName +
                   " n'en a pas (dit une seule fois)");
}

void evaluateTelling(Workspace& ws, spectlist& list, std::string_view text) {
    // The spectra evaluate reads: those whose name occurs in the text.
    std::vector<const spectre*> named;
    for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
        const spectre* s = list.at(slot);
        if (s && !s->nom.empty() && text.find(s->nom) != std::string_view::npos) named.push_back(s);
    }
    const VarianceWatch watch("formula", named);
    evaluate(list, ws.evaluationParser, text);
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return;
    const std::string target(text.substr(0, eq));
    watch.check(ws, list.find(target), target);
}

} // namespace kestrel
