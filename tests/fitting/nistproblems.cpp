#include "nistproblems.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace kestrel::nist {

namespace {

[[noreturn]] void fail(const std::string& path, int line, const std::string& what) {
    throw std::runtime_error(path + (line > 0 ? ":" + std::to_string(line) : "") + ": " + what);
}

// The numbers of a line, all of it: false when some word is not a number.
bool numbers(const std::string& text, std::vector<double>& out) {
    std::istringstream words(text);
    out.clear();
    for (std::string w; words >> w;) {
        std::size_t used = 0;
        try {
            out.push_back(std::stod(w, &used));
        } catch (const std::exception&) {
            return false;
        }
        if (used != w.size()) return false;
    }
    return true;
}

} // namespace

Problem readProblem(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, 0, "cannot be opened");
    Problem p;
    p.name = path.substr(path.find_last_of('/') + 1);
    p.name = p.name.substr(0, p.name.find('.'));
    long long observations = -1;
    bool haveRss = false;
    bool inData = false;
    std::vector<double> v;
    int line = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (inData) {
            if (text.find_first_not_of(" \t") == std::string::npos) continue;
            if (!numbers(text, v) || v.size() != 2) fail(path, line, "a data line is not \"y x\"");
            p.y.push_back(v[0]);
            p.x.push_back(v[1]);
            continue;
        }
        static const std::regex parameter(R"(^\s*b(\d+)\s*=(.*)$)");
        std::smatch m;
        if (std::regex_match(text, m, parameter)) {
            if (std::stoul(m[1]) != p.certified.size() + 1)
                fail(path, line,
                     "parameter b" + std::to_string(p.certified.size() + 1) + " expected");
            if (!numbers(m[2], v) || v.size() != 4)
                fail(path, line, "a parameter line needs start 1, start 2, value and deviation");
            p.starts.resize(2);
            p.starts[0].push_back(v[0]);
            p.starts[1].push_back(v[1]);
            p.certified.push_back(v[2]);
            p.certifiedSd.push_back(v[3]);
        } else if (text.rfind("Residual Sum of Squares:", 0) == 0) {
            if (!numbers(text.substr(text.find(':') + 1), v) || v.size() != 1)
                fail(path, line, "the residual sum of squares is not a number");
            p.certifiedRss = v[0];
            haveRss = true;
        } else if (text.rfind("Number of Observations:", 0) == 0) {
            if (!numbers(text.substr(text.find(':') + 1), v) || v.size() != 1)
                fail(path, line, "the number of observations is not a number");
            observations = std::llround(v[0]);
        } else if (text.rfind("Data:", 0) == 0) {
            inData = true;
        }
    }
    if (p.certified.empty()) fail(path, 0, "no certified parameter");
    if (!haveRss) fail(path, 0, "no residual sum of squares");
    if (p.x.empty()) fail(path, 0, "no data");
    if (observations >= 0 && observations != static_cast<long long>(p.x.size()))
        fail(path, 0,
             std::to_string(p.x.size()) + " data lines for " + std::to_string(observations) +
                 " observations");
    return p;
}

double correctDigits(double value, double c) {
    if (value == c) return 11;
    const double relative = std::fabs(value - c) / std::fabs(c);
    if (!std::isfinite(relative)) return 0;
    return std::clamp(-std::log10(relative), 0.0, 11.0);
}

} // namespace kestrel::nist
