#include "store/demo.h"

#include "store/lists.h"

#include <cmath>

namespace kestrel {

namespace {

// exp(-(i-ci)^2/10000) * exp(-(j-cj)^2/10000), evaluated in extended precision.
long double gaussian(int i, int j, long double ci, long double cj) {
    const long double di = i - ci, dj = j - cj;
    return std::exp(-di * di / 10000.0L) * std::exp(-dj * dj / 10000.0L);
}

spectre* make(spectlist& list, const char* name, int nx, int ny, int nz, const char* com,
              const char* typX, const char* typY) {
    spectre* s = list.at(list.create(name, nx, ny, nz));
    if (!s) return nullptr;
    s->com = com;
    s->typX = typX;
    s->typY = typY;
    return s;
}

template <typename F> void fill2D(spectre* s, F value) {
    if (!s) return;
    s->x.indexAxis();
    s->y.indexAxis();
    double* z = s->z.write();
    for (int i = 0; i < s->nx; ++i)
        for (int j = 0; j < s->ny; ++j) z[s->index(i, j)] = value(i, j);
}

} // namespace

void fillDemo2D(spectlist& list) {
    fill2D(make(list, "ACUP", 128, 128, 1, "spectre upup", "raw", "raw"),
           [](int i, int j) { return static_cast<double>(100.0L * gaussian(i, j, 64, 64)); });
    fill2D(make(list, "ACDOWN", 128, 128, 1, "spectre updown", "raw", "raw"),
           [](int i, int j) { return static_cast<double>(40.0L * gaussian(i, j, 128, 32)); });
    fill2D(make(list, "PROJ", 64, 256, 1, "projected spectrum", "raw", "raw"),
           [](int i, int j) { return std::sin(static_cast<double>(i + j)); });
}

void fillDemo1D(spectlist& list) {
    struct Curve {
        const char* name;
        const char* com;
        const char* typX;
        const char* typY;
    };
    static const Curve curves[] = {
        {"C1H", "curseur 1, coupe horizontale", "reflec", "single"},
        {"C1V", "réflectivité downdown", "reflec", "single"},
        {"C2H", "réflectivité downdown", "reflec", "single"},
        {"C2V", "réflectivité downdown", "reflec", "single"},
        {"PH", "projection horizontale", "raw", "raw"},
        {"PV", "projection verticale", "raw", "raw"},
    };
    for (const Curve& c : curves)
        if (spectre* s = make(list, c.name, 512, 1, 1, c.com, c.typX, c.typY))
            s->z.assign(s->size(), 0.00001);
}

void fillDemo3D(spectlist& list) {
    spectre* s = make(list, "data3D", 32, 64, 8, "spectre updown", "raw", "raw");
    if (!s) return;
    s->typZ = "lambda";
    s->x.indexAxis();
    s->y.indexAxis();
    s->lt.indexAxis();
    double* z = s->z.write();
    for (int i = 0; i < s->nx; ++i)
        for (int j = 0; j < s->ny; ++j) {
            const long double g = gaussian(i, j, 64, 64);
            for (int k = 0; k < s->nz; ++k) z[s->index(i, j, k)] = static_cast<double>((k + 1) * g);
        }
}

void fillDemonstrationSpectra(SpectrumLists& lists) {
    fillDemo2D(lists.liste2D);
    fillDemo1D(lists.liste1D);
    fillDemo3D(lists.liste3D);
}

} // namespace kestrel
