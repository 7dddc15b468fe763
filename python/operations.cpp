// The operations of the program on Python spectra: arithmetic (also as operators), the square
// root, the FFT and modulus, evaluate, and the reductions and masks of 2D spectra.

#include "binding.h"

#include "common/text.h"
#include "expression/parser.h"
#include "store/arithmetic.h"
#include "store/binindex.h"
#include "store/reductions.h"
#include "store/spectlist.h"
#include "store/spectrumarithmetic.h"

#include <pybind11/stl.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrel::python {

namespace {

// The bins of the circular averages and small-angle sums made last, kept for the next ones of
// the same geometry (a batch reducing many images of one detector). A forked child starts
// with a cache of its own: the parent's lock may be held by a thread the child does not have.
ReductionCache* gReductionCache = new ReductionCache;

ReductionCache* reductionCache() {
    static const int forkSafe = pthread_atfork(nullptr, nullptr, [] {
        gReductionCache = new ReductionCache; // the parent's is left as it was
    });
    (void)forkSafe;
    return gReductionCache;
}

py::object squareRoot(const spectre& a, const std::string& name) {
    const spectre ra = readingCopy(a);
    return wrap(withoutGilIfLarge(a.size(), [&] { return squareRootOf(ra, name); }));
}

// The list operations that have no other form run on a list of their own holding copies of
// the operands, so that the caller's spectra are never touched; the result is taken out of
// that list without a copy.
std::unique_ptr<spectre> takeOut(spectlist& list, const std::string& name) {
    spectre* s = list.find(name);
    // No entry under this name means the operation stored no result. The null goes back to the
    // caller: evaluateText turns it into a ValueError, and modulusOf tests for it before renaming.
    if (!s) return nullptr;
    auto out = std::make_unique<spectre>(std::move(*s));
    list.removeByName(name);
    return out;
}

// Only the copy gets the new name; the caller's spectrum keeps its nom. The list takes ownership
// of the copy through adopt.
void insertAs(spectlist& list, const spectre& s, const std::string& name) {
    auto copy = std::make_unique<spectre>(s);
    copy->nom = name;
    list.adopt(std::move(copy));
}

py::object fft(const spectre& a, int start, const std::optional<int>& count,
               const std::optional<std::string>& nameArg) {
    const int n = count ? *count : a.nx;
    const std::string name = nameArg ? *nameArg : a.nom + "_FFT";
    const spectre ra = readingCopy(a);
    auto c = withoutGil([&] {
        spectlist list;
        insertAs(list, ra, a.nom);
        fftSpectrum(list, a.nom, start, n, name);
        return takeOut(list, name);
    });
    return wrap(std::move(c));
}

py::object modulusOf(const spectre& a, const std::string& nameArg) {
    const spectre ra = readingCopy(a);
    auto c = withoutGil([&] {
        spectlist list;
        insertAs(list, ra, "A");
        modulus(list, "A", "C");
        auto out = takeOut(list, "C");
        if (out) out->nom = nameArg;
        return out;
    });
    return wrap(std::move(c));
}

// "D = 2 * A + 1" reads as "D=2*A+1": blanks next to an operator, a bracket, a comma or "="
// and at either end are dropped. A blank between two names or numbers stays, for the parser
// to refuse ("A B" is not "AB").
std::string withoutBlanksAroundOperators(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    auto isSymbol = [](char c) {
        return std::string_view("+-*/^()=,<>").find(c) != std::string_view::npos;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t n = 0; n < text.size();) {
        if (!isBlank(text[n])) {
            out += text[n++];
            continue;
        }
        const std::size_t end = text.find_first_not_of(" \t", n);
        const bool keep = !out.empty() && end != std::string_view::npos && !isSymbol(out.back()) &&
                          !isSymbol(text[end]);
        if (keep) out += ' ';
        n = end == std::string_view::npos ? text.size() : end;
    }
    return out;
}

// The parsers of evaluate, kept with their translated formula: a repeated call of the same
// text on operands of the same names and kinds finds its parser ready. A parser serves one
// call at a time: a call takes it out, and gives it back when done.
class EvaluationParsers {
public:
    std::unique_ptr<Parser> take(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->first == key) {
                std::unique_ptr<Parser> p = std::move(it->second);
                kept_.erase(it);
                return p;
            }
        return std::make_unique<Parser>();
    }
    void giveBack(std::string key, std::unique_ptr<Parser> parser) {
        std::lock_guard<std::mutex> lock(mutex_);
        kept_.emplace_front(std::move(key), std::move(parser));
        if (kept_.size() > kKept) kept_.pop_back();
    }

private:
    static constexpr std::size_t kKept = 32;
    std::mutex mutex_;
    std::list<std::pair<std::string, std::unique_ptr<Parser>>> kept_; // the latest first
};

EvaluationParsers& evaluationParsers() {
    static EvaluationParsers parsers;
    return parsers;
}

py::object evaluateText(const std::string& formula, const py::kwargs& operands) {
    const std::string text = withoutBlanksAroundOperators(formula);
    std::vector<std::pair<std::string, SpectrumPtr>> spectra;
    std::vector<std::pair<std::string, double>> numbers;
    for (const auto& [key, value] : operands) {
        const std::string name = key.cast<std::string>();
        if (py::isinstance<spectre>(value))
            spectra.emplace_back(name, value.cast<SpectrumPtr>());
        else
            numbers.emplace_back(
                name, numberArgument(value, "evaluate: " + name + " (a Spectrum or a number)"));
    }
    for (std::size_t a = 0; a < spectra.size(); ++a)
        for (std::size_t b = a + 1; b < spectra.size(); ++b)
            if (equalsNoCase(spectra[a].first, spectra[b].first))
                throwValueError("evaluate: the spectra " + spectra[a].first + " and " +
                                spectra[b].first + " have the same name without regard to case");
    if (spectra.size() > static_cast<std::size_t>(spectlist::kSlots))
        throwValueError("evaluate: more than 60 spectra");
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throwValueError("evaluate: '" + text + "' is not of the form name=expression");
    const std::string left = text.substr(0, eq);

    // The parser's variables are those of the operands' names and kinds (a spectrum S gives
    // S and Smon): the same key gives the same variables, so what a kept parser holds from
    // an earlier call is overwritten before it is read.
    std::string key = text;
    for (const auto& [name, s] : spectra) key.append(1, '\0').append("S").append(name);
    for (const auto& [name, value] : numbers) key.append(1, '\0').append("N").append(name);

    std::size_t points = 0;
    std::vector<std::pair<std::string, spectre>> read;
    for (const auto& [name, s] : spectra) {
        points = std::max(points, s->size());
        read.emplace_back(name, readingCopy(*s));
    }
    auto result = withoutGilIfLarge(points, [&] {
        // Not the program's one evaluation parser, whose variables live between calls and
        // which serves one thread at a time.
        std::unique_ptr<Parser> parser = evaluationParsers().take(key);
        for (const auto& [name, value] : numbers)
            if (!parser->setVariable(name, value))
                throw ExpressionError("evaluate: " + name + " is not a variable name");
        spectlist list;
        for (const auto& [name, s] : read) insertAs(list, s, name);
        evaluate(list, *parser, text);
        evaluationParsers().giveBack(std::move(key), std::move(parser));
        return takeOut(list, left);
    });
    if (!result)
        throwValueError("evaluate: '" + text + "' names none of the spectra given (" +
                        std::to_string(spectra.size()) + ") or they have no points");
    return wrap(std::move(result));
}

py::object projectX(const spectre& s, double y1, double y2, const std::string& name) {
    const spectre rs = readingCopy(s);
    return wrap(withoutGilIfLarge(s.size(), [&] { return projectOnX(rs, name, y1, y2); }));
}

py::object projectY(const spectre& s, double x1, double x2, const std::string& name) {
    const spectre rs = readingCopy(s);
    return wrap(withoutGilIfLarge(s.size(), [&] { return projectOnY(rs, name, x1, x2); }));
}

double integral(const spectre& s, const std::vector<double>& box) {
    const spectre rs = readingCopy(s);
    if (box.size() == 2)
        return withoutGilIfLarge(s.size(), [&] { return integral1D(rs, box[0], box[1]); });
    if (box.size() == 4)
        return withoutGilIfLarge(s.size(),
                                 [&] { return integral2D(rs, box[0], box[1], box[2], box[3]); });
    throwValueError("integral: box must be (xmin, xmax) or (xmin, ymin, xmax, ymax)");
}

// A reduction's result as Python gives it: a BinnedSpectrum with the points of each bin in
// counts, and its empty bins at their own coordinate with z and the variance NaN (the
// sequence commands keep the reset points x = z = 0 there).
py::object binned(std::unique_ptr<spectre> r, const ReductionBins& bins) {
    auto out = std::make_shared<BinnedSpectrum>();
    static_cast<spectre&>(*out) = std::move(*r);
    const std::size_t n = std::min(bins.counts.size(), out->size());
    if (std::find(bins.counts.begin(), bins.counts.begin() + n, 0.0) != bins.counts.begin() + n) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> xs(out->size());
        for (std::size_t b = 0; b < xs.size(); ++b) xs[b] = out->x.at(static_cast<int>(b), 0);
        double* z = out->z.write();
        double* v = out->hasVariance() ? out->variance.write() : nullptr;
        for (std::size_t b = 0; b < n; ++b) {
            if (bins.counts[b] != 0) continue;
            xs[b] = bins.centres[b];
            z[b] = nan;
            if (v) v[b] = nan;
        }
        out->x.assignAxis(xs.data()); // a curve: x by i alone
    }
    out->counts = bins.counts;
    out->counts.resize(out->size(), 0.0);
    return py::cast(std::static_pointer_cast<BinnedSpectrum>(out));
}

py::object circularSum(const spectre& s, double xcen, double ycen, double step,
                       const std::string& name) {
    if (s.nx < 1 || s.ny < 1 || s.nz < 1)
        throwValueError("circular_sum: the spectrum has no points");
    if (!(step > 0) || !std::isfinite(step))
        throwValueError("circular_sum: step must be a positive number, not " +
                        std::to_string(step));
    const double x0 = s.x.at(0, 0), x1 = s.x.at(s.nx - 1, s.ny - 1);
    const double y0 = s.y.at(0, 0), y1 = s.y.at(s.nx - 1, s.ny - 1);
    if (!(xcen >= std::min(x0, x1) && xcen <= std::max(x0, x1) && ycen >= std::min(y0, y1) &&
          ycen <= std::max(y0, y1)))
        throwValueError("circular_sum: the centre (" + std::to_string(xcen) + ", " +
                        std::to_string(ycen) + ") lies outside the image");
    const spectre rs = readingCopy(s);
    ReductionBins bins;
    auto r = withoutGilIfLarge(s.size(), [&] {
        return circularAverage(rs, name, xcen, ycen, step, reductionCache(), &bins);
    });
    return binned(std::move(r), bins);
}

py::object smallAngle(const spectre& s, const std::optional<SpectrumPtr>& mask, double x0,
                      double y0, int nbins, double wavelength, double delta, double distance,
                      const std::string& name) {
    const std::string where = "small_angle_sum: ";
    if (s.nx < 1 || s.ny < 1 || s.nz < 1) throwValueError(where + "the spectrum has no points");
    if (!(x0 >= 0 && x0 <= s.nx && y0 >= 0 && y0 <= s.ny))
        throwValueError(where + "the beam centre (" + std::to_string(x0) + ", " +
                        std::to_string(y0) + ") lies outside the image of " + std::to_string(s.nx) +
                        " x " + std::to_string(s.ny) + " pixels");
    if (nbins <= 0)
        throwValueError(where + "nbins must be at least 1, not " + std::to_string(nbins));
    if (wavelength == 0 || !std::isfinite(wavelength))
        throwValueError(where + "the wavelength must be a number other than 0");
    if (mask && *mask && ((*mask)->nx != s.nx || (*mask)->ny != s.ny))
        throwValueError(where + "the mask has " + std::to_string((*mask)->nx) + " x " +
                        std::to_string((*mask)->ny) + " points, the image " + std::to_string(s.nx) +
                        " x " + std::to_string(s.ny));
    const spectre rs = readingCopy(s);
    std::optional<spectre> rm;
    if (mask && *mask) rm.emplace(readingCopy(**mask));
    ReductionBins bins;
    auto r = withoutGil([&] {
        // The sum finds its mask by name in a list: a list of its own holding a copy.
        spectlist masks;
        std::string maskName;
        if (rm) {
            maskName = rm->nom;
            insertAs(masks, *rm, maskName);
        }
        return smallAngleSum(rs, name, maskName, x0, y0, nbins, wavelength, delta, distance, masks,
                             reductionCache(), &bins);
    });
    return binned(std::move(r), bins);
}

// The sector is zeroed in z values of its own, which replace s's with the GIL held (written
// into s's memory when an array shows it, so that the array shows the result).
void sector(spectre& s, double ic, double jc, double angle, double width) {
    spectre work = readingCopy(s);
    // Its first write gives work memory of its own: s's is shared with it.
    withoutGilIfLarge(s.size(), [&] { maskSector(work, ic, jc, angle, width); });
    if (work.z.sharesMemoryWith(s.z)) return;
    if (s.z.viewed())
        std::copy(work.z.begin(), work.z.end(), s.z.write());
    else
        s.z = std::move(work.z);
}

} // namespace

void bindOperations(py::module_& m) {
    m.def("sqrt", &squareRoot, py::arg("spectrum"), py::arg("name") = "",
          "The square root of z (NaN for negative values), in the square root of z's unit; mon is "
          "kept, the monitor is 0.");
    m.def("fft", &fft, py::arg("spectrum"), py::arg("start") = 0, py::arg("n") = py::none(),
          py::arg("name") = py::none(),
          R"(The forward discrete Fourier transform, without scaling, of the n complex samples
z + i*mon of the points start .. start+n-1 (indices; points beyond the curve count as 0).

n (default: nx) must be a power of two, else ValueError "Length is not power of two!". The
result has n points, x = 0 .. n-1 (the frequency index, in cycles per n points), z the real
part, mon the imaginary part and the condition
"Complex" = 1; it is named name, by default the curve's name followed by "_FFT".)");
    m.def("modulus", &modulusOf, py::arg("spectrum"), py::arg("name") = "",
          "The curve of sqrt(z^2 + mon^2), the modulus of an FFT result.");
    m.def("evaluate", &evaluateText, py::arg("text"),
          R"(Computes the spectrum of the formula "L=expression" point by point, as the program's
evaluate does, and returns it (named L).

The keyword arguments name the operands: each spectrum given is a variable holding the z of
the point, its name followed by "mon" the point's monitor; "i" and "j" are the point's
indices; numbers given are plain variables. Example: evaluate("D=2*A+50", A=a).
The operands are not changed. ValueError for an expression the parser rejects.)");
    m.def("project_x", &projectX, py::arg("spectrum"), py::arg("y1"), py::arg("y2"),
          py::arg("name") = "",
          "For each column: its x and the sum of z over the rows whose y lies in [y1, y2] "
          "(in the unit of the y axis, bounds included).");
    m.def("project_y", &projectY, py::arg("spectrum"), py::arg("x1"), py::arg("x2"),
          py::arg("name") = "",
          "For each row: its y and the sum of z over the columns whose x lies in [x1, x2] "
          "(in the unit of the x axis, bounds included).");
    m.def("integral", &integral, py::arg("spectrum"), py::arg("box"),
          "The sum of z over box: (xmin, xmax) for a curve, (xmin, ymin, xmax, ymax) for a map, "
          "in the units of the axes (x and y of the points), bounds included.");
    m.def("circular_sum", &circularSum, py::arg("spectrum"), py::arg("xcen"), py::arg("ycen"),
          py::arg("step"), py::arg("name") = "",
          R"(The average of z in rings of width step around (xcen, ycen), all three in the unit of
the x and y axes (x and y of the points). Point b of the result holds the ring b*step .. (b+1)*step,
its x the distance of its points rounded to a whole number of that unit.

The result is a BinnedSpectrum: counts holds the points of each bin; an empty bin has x =
b*step and z NaN. With a variance, the result's is that of each bin's mean (the sum of the
variances over the square of the count). ValueError for a step that is not a positive number
or a centre outside the image.)");
    m.def("small_angle_sum", &smallAngle, py::arg("spectrum"), py::arg("mask"), py::arg("x0"),
          py::arg("y0"), py::arg("nbins"), py::arg("wavelength"), py::arg("delta"),
          py::arg("distance"), py::arg("name") = "",
          R"(The small-angle scattering sum of a detector image (typx "raw"): the average of z in
nbins bins of momentum transfer q = 4 pi sin(theta / 2) / wavelength.

x0, y0: where the direct beam hits the detector, in pixels (column i and row j, 0-based).
wavelength: the neutron wavelength, in angstroms for q in 1/angstrom (q is in the inverse of
  the wavelength's unit).
delta, distance: the pixel size and the sample-to-detector distance, in one length unit
  (both in mm, or both in m: only their ratio counts).
The result's x is q of each bin (nbins bins from 0 to the largest q of the image's corners).

Only the points where mask (a spectrum, or None for no mask) holds exactly 1 are summed. The
result (typx "q") carries the conditions X0, Y0, "dist Ech/detect", "Masque" (1 with a mask,
-1 without), lambda and delta.

The result is a BinnedSpectrum: counts holds the points of each bin; an empty bin has its q
as x and z NaN. With a variance, the result's is that of each bin's mean. ValueError for a
beam centre outside the image (x0 in 0 .. nx, y0 in 0 .. ny), nbins below 1, a wavelength of
0, or a mask of other sizes than the image.)");
    m.def("mask_sector", &sector, py::arg("spectrum"), py::arg("ic"), py::arg("jc"),
          py::arg("angle"), py::arg("width"),
          R"(Sets z = 0, in place, in the angular sector of the given width around the centre angle,
both in degrees, seen from the point (ic, jc) in pixels (column i and row j): 0 degrees
points towards decreasing j, 90 towards increasing i.)");
}

} // namespace kestrel::python
