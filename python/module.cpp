// The Python module "kestrel": the program's spectra, file formats, operations, fitting and
// sequence executor, for numpy users.

#include "binding.h"

#include "common/numbers.h"
#include "common/parallel.h"
#include "common/version.h"

namespace kestrel::python {

char decimalSeparator() {
    static const char sep = localeDecimalSeparator();
    return sep;
}

} // namespace kestrel::python

PYBIND11_MODULE(_kestrel, m) {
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
    m.attr("__version__") = kestrel::programVersion();
    kp::decimalSeparator();
    kp::installErrorHandling(m);
    kp::installUnpickler(m);
    kp::bindSpectrum(m);
    kp::bindFiles(m);
    kp::bindOperations(m);
    kp::bindArrays(m);
    kp::bindWorkspace(m);
    kp::bindSequences(m);
    kp::bindFit(m);
    kp::addTextSignatures(m);
}
