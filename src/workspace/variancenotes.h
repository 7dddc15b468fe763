#pragma once
// What the experiment log says when an operation leaves its result without the variance an
// operand had: once per operation and session, so that a loop of transforms does not fill
// the log with one line per turn.

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

class spectre;
class Workspace;

// The operations a session has already told about.
class VarianceNotes {
public:
    // True the first time it is asked for an operation.
    bool firstTime(std::string_view operation) { return told_.emplace(operation).second; }

private:
    std::set<std::string, std::less<>> told_;
};

// Taken before an operation (named as in varianceRules()) runs on its operands; check() after
// it, with the result (nullptr when none was made: nothing to say), logs why the result has no
// variance when an operand had one: the operation has no rule ("pas de règle"), or another operand
// has no variance. Nothing when no log is open or the session was told already.
class VarianceWatch {
public:
    VarianceWatch(std::string_view operation, std::initializer_list<const spectre*> operands)
        : VarianceWatch(operation, std::vector<const spectre*>(operands)) {}
    VarianceWatch(std::string_view operation, const std::vector<const spectre*>& operands);
    void check(Workspace& ws, const spectre* result, const std::string& resultName) const;

private:
    std::string operation_;
    bool anyHas_ = false;
    std::string without_; // the first operand without a variance
};

class spectlist;

// evaluate (store/arithmetic.h) of "L=R" on a list of the workspace, telling the log as a
// VarianceWatch does when a spectrum the formula names had a variance.
void evaluateTelling(Workspace& ws, spectlist& list, std::string_view text);

} // namespace kestrel
