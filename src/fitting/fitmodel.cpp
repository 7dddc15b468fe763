#include "fitting/fitmodel.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kestrel {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool startsName(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool continuesName(char c) {
    return startsName(c) || isDigit(c);
}

// The identifiers of the text that may be variables: not part of a number, not followed by
// "(" (a function). Some may still be operators ("DIV2" after a value reads as DIV 2); the
// parser decides.
std::vector<std::string> candidateNames(std::string_view t) {
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (isDigit(c) || (c == '.' && i + 1 < t.size() && isDigit(t[i + 1]))) {
            while (i < t.size() && (isDigit(t[i]) || t[i] == '.')) ++i;
            if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
                std::size_t j = i + 1;
                if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
                if (j < t.size() && isDigit(t[j])) {
                    i = j;
                    while (i < t.size() && isDigit(t[i])) ++i;
                }
            }
        } else if (startsName(c)) {
            const std::size_t start = i;
            while (i < t.size() && continuesName(t[i])) ++i;
            if (i < t.size() && t[i] == '(') continue;
            std::string name = toUpperAscii(t.substr(start, i - start));
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
        } else {
            ++i;
        }
    }
    return names;
}

void compileOrThrow(Parser& parser, std::string_view expression) {
    try {
        parser.setExpression(expression);
    } catch (const ExpressionError& e) {
        throw FitError(std::string("the model cannot be read: ") + e.what());
    }
}

} // namespace

std::vector<std::string> modelNames(std::string_view expression) {
    const std::vector<std::string> candidates = candidateNames(expression);
    Parser scratch;
    for (const std::string& name : candidates) scratch.setVariable(name, 1);
    compileOrThrow(scratch, expression);
    const std::vector<std::string> used = scratch.usedVariables();
    std::vector<std::string> names;
    for (const std::string& name : candidates)
        if (std::binary_search(used.begin(), used.end(), name)) names.push_back(name);
    for (const std::string& name : used)
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    return names;
}

std::vector<std::string> inputNames(int dimension) {
    static const std::vector<std::string> all = {"X", "Y", "Z"};
    return {all.begin(), all.begin() + std::clamp(dimension, 0, 3)};
}

FitModel::FitModel(std::string_view expression, std::vector<std::string> parameterNames,
                   const FitPoints& points)
    : expression_(expression), points_(points), names_(std::move(parameterNames)) {
    const std::vector<std::string> inputs = inputNames(points.dimension);
    for (std::string& name : names_) {
        name = toUpperAscii(name);
        if (std::find(inputs.begin(), inputs.end(), name) != inputs.end())
            throw FitError("\"" + name + "\" is a coordinate of the points, not a parameter");
        if (std::count(names_.begin(), names_.end(), name) > 1)
            throw FitError("the parameter \"" + name + "\" is given twice");
        double* ref = parser_.variableRef(name);
        if (!ref) throw FitError("\"" + name + "\" cannot be the name of a parameter");
        refs_.push_back(ref);
    }
    const std::vector<double>* columns[] = {&points.x, &points.y, &points.lt};
    constexpr const char* kColumnNames[] = {"X", "Y", "Z"};
    for (std::size_t k = 0; k < inputs.size(); ++k)
        inputs_.push_back({kColumnNames[k], columns[k]->data(), 1});
    compileOrThrow(parser_, expression);
    const std::vector<std::string> used = parser_.usedVariables();
    for (const std::string& name : names_)
        used_.push_back(std::binary_search(used.begin(), used.end(), name));
    scratch_.resize(points.size());
    for (std::size_t n = 0; n < points.size(); ++n) {
        const double v = points.z[n] * (points.weighted() ? points.weight[n] : 1.0);
        dataNorm2_ += v * v;
    }
}

void FitModel::setParameters(std::span<const double> p) {
    for (std::size_t k = 0; k < refs_.size(); ++k) *refs_[k] = p[k];
}

void FitModel::values(std::span<const double> p, std::span<double> out) {
    setParameters(p);
    if (pointCount() == 0) return;
    parser_.evaluateBulk(inputs_, out.first(pointCount()));
}

void FitModel::residuals(std::span<const double> p, std::span<double> out) {
    values(p, out);
    const std::size_t count = pointCount();
    const double* z = points_.z.data();
    if (points_.weighted()) {
        const double* w = points_.weight.data();
        for (std::size_t n = 0; n < count; ++n) out[n] = (z[n] - out[n]) * w[n];
    } else {
        for (std::size_t n = 0; n < count; ++n) out[n] = z[n] - out[n];
    }
}

namespace {

// sum a[i] b[i] in four running sums, so that the loop vectorises (with AVX2 where there is
// one) and the order of the sums stays the same from run to run and machine to machine.
__attribute__((target_clones("avx2", "default"))) double dot(const double* a, const double* b,
                                                             std::size_t n) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// sum ((z[i] - m[i]) w[i])^2 (w 1 when null), in four running sums as dot.
__attribute__((target_clones("avx2", "default"))) double
squaredResiduals(const double* z, const double* m, const double* w, std::size_t n) {
    double s[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    if (w) {
        for (; i + 4 <= n; i += 4)
            for (std::size_t l = 0; l < 4; ++l) {
                const double r = (z[i + l] - m[i + l]) * w[i + l];
                s[l] += r * r;
            }
        for (; i < n; ++i) s[0] += (z[i] - m[i]) * w[i] * ((z[i] - m[i]) * w[i]);
    } else {
        for (; i + 4 <= n; i += 4)
            for (std::size_t l = 0; l < 4; ++l) {
                const double r = z[i + l] - m[i + l];
                s[l] += r * r;
            }
        for (; i < n; ++i) s[0] += (z[i] - m[i]) * (z[i] - m[i]);
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

} // namespace

double FitModel::chi2(std::span<const double> p) {
    residuals(p, scratch_);
    double sum = 0;
    for (double r : scratch_) sum += r * r;
    return sum;
}

double FitModel::chi2InRunningSums(std::span<const double> p) {
    values(p, scratch_);
    return squaredResiduals(points_.z.data(), scratch_.data(),
                            points_.weighted() ? points_.weight.data() : nullptr, pointCount());
}

bool FitModel::hasDerivatives() {
    std::vector<double*> wrt(refs_.begin(), refs_.end());
    return parser_.evaluateDerivatives(inputs_, wrt, 0, [](const Parser::DerivativeBlock&) {});
}

bool NormalEquations::finite() const {
    auto allFinite = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
    };
    return std::isfinite(chi2) && allFinite(g) && allFinite(jtj);
}

bool FitModel::normalEquations(std::span<const double> p, std::span<const int> index,
                               std::span<const double> scale, bool withMatrix, const double* u,
                               NormalEquations& out, double* residualsOut) {
    const std::size_t m = index.size(), count = pointCount();
    std::vector<double*> wrt;
    for (int k : index) wrt.push_back(refs_[static_cast<std::size_t>(k)]);
    // The sums of a chunk of blocks: chi2, g (m), then the upper triangle of J^T J by rows.
    // A chunk's blocks come from one thread in order, so the sums, added up chunk after chunk,
    // do not depend on the threads.
    const std::size_t stride = 1 + m + (withMatrix ? m * (m + 1) / 2 : 0);
    const std::size_t blocks = (count + Parser::kDerivativeBlock - 1) / Parser::kDerivativeBlock;
    const std::size_t chunks = (blocks + Parser::kDerivativeChunk - 1) / Parser::kDerivativeChunk;
    partials_.assign(std::max<std::size_t>(chunks, 1) * stride, 0.0);
    const double* z = points_.z.data();
    const double* w = points_.weighted() ? points_.weight.data() : nullptr;
    setParameters(p);
    // Per block, in this thread's scratch: r = (z - model) w, the vector g is taken against (r
    // or u), and for weighted points the columns w dmodel/dp_k. Then J_k = -scale_k times
    // those, whose sums are taken with the scales outside.
    const bool analytic =
        count == 0 ||
        parser_.evaluateDerivatives(inputs_, wrt, count, [&](const Parser::DerivativeBlock& b) {
            thread_local std::vector<double> scratch;
            const std::size_t n = b.count, first = b.start;
            scratch.resize((w ? m + 2 : 2) * n);
            double* r = scratch.data();
            double* against = u ? r + n : r;
            for (std::size_t i = 0; i < n; ++i) r[i] = z[first + i] - b.values[i];
            if (w)
                for (std::size_t i = 0; i < n; ++i) r[i] *= w[first + i];
            if (residualsOut) std::copy_n(r, n, residualsOut + first);
            if (u) std::copy_n(u + first, n, against);
            const double* const* columns = b.derivatives;
            thread_local std::vector<const double*> weighted;
            if (w) {
                weighted.resize(m);
                for (std::size_t k = 0; k < m; ++k) {
                    double* c = scratch.data() + (2 + k) * n;
                    const double* d = b.derivatives[k];
                    for (std::size_t i = 0; i < n; ++i) c[i] = d[i] * w[first + i];
                    weighted[k] = c;
                }
                columns = weighted.data();
            }
            double* sums = partials_.data() + b.index / Parser::kDerivativeChunk * stride;
            sums[0] += dot(r, r, n);
            for (std::size_t k = 0; k < m; ++k)
                sums[1 + k] += -scale[k] * dot(columns[k], against, n);
            if (!withMatrix) return;
            double* h = sums + 1 + m;
            for (std::size_t k = 0; k < m; ++k)
                for (std::size_t l = k; l < m; ++l)
                    *h++ += scale[k] * scale[l] * dot(columns[k], columns[l], n);
        });
    if (!analytic) return false;
    out.analytic = true;
    out.chi2 = 0;
    out.g.assign(m, 0.0);
    out.jtj.assign(withMatrix ? m * m : 0, 0.0);
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        const double* sums = partials_.data() + chunk * stride;
        out.chi2 += sums[0];
        for (std::size_t k = 0; k < m; ++k) out.g[k] += sums[1 + k];
        if (!withMatrix) continue;
        const double* h = sums + 1 + m;
        for (std::size_t k = 0; k < m; ++k)
            for (std::size_t l = k; l < m; ++l) out.jtj[k * m + l] += *h++;
    }
    for (std::size_t k = 0; k < m && withMatrix; ++k)
        for (std::size_t l = 0; l < k; ++l) out.jtj[k * m + l] = out.jtj[l * m + k];
    return true;
}

} // namespace kestrel
