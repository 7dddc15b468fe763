// The Python module "kestrel": the program's spectra, file formats, operations, fitting and
// sequence executor, for numpy users.

#include "binding.h"

#include "common/numbers.h"
#include "common/parallel.h"

#include <clocale>

namespace {

// Numbers in text files use the user's decimal separator, read once as kestrel-convert does;
// the C library's numeric locale stays "C".
void takeDecimalSeparator() {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string kept = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "")) {
        const char* point = std::localeconv()->decimal_point;
        if (point && point[0] && !point[1]) kestrel::setDecimalSeparator(point[0]);
    }
    std::setlocale(LC_NUMERIC, kept.c_str());
}

} // namespace

PYBIND11_MODULE(kestrel, m) {
    namespace kp = kestrel::python;
    // A process forked after kestrel's threads ran (multiprocessing's default on Linux) runs
    // every operation on one thread.
    kestrel::keepForkedChildrenSingleThreaded();
    m.doc() = R"(The computing core of Kestrel driver: spectra whose fields are numpy arrays without
a copy, the program's file formats, its operations, its fitting and its sequence executor.

    import kestrel
    s = kestrel.read("run42.2D")
    n = s * (1e6 / s.monitor)
    d = kestrel.evaluate("D=2*A+50", A=n)
    kestrel.write(d, "run42.nxs")
    r = kestrel.fit(kestrel.read("peak.1D"), "A*exp(-sqr(X-B)/(2*sqr(C)))+D",
                    {"A": 900, "B": 0.05, "C": 0.002, "D": 10}, weights="poisson")
    print(r.values, r.errors, r.reduced_chi2)
)";
    takeDecimalSeparator();
    kp::installErrorHandling(m);
    kp::bindSpectrum(m);
    kp::bindFiles(m);
    kp::bindOperations(m);
    kp::bindSequences(m);
    kp::bindFit(m);
}
