#include "files/nexuswire.h"

#include "common/parallel.h"
#include "store/fields.h"
#include "store/spectre.h"

#include <cmath>
#include <cstring>

namespace kestrel {

namespace {

void putValues(WireWriter& out, const std::vector<double>& v) {
    out.doubles(v.data(), v.size());
}

void putValues(WireWriter& out, const Values& v) {
    out.doubles(v.data(), v.size());
}

// A map arrives in one copy, shared among threads.
void copyValues(std::span<const double> v, double* out) {
    parallelRanges(v.size(), [&](std::size_t b, std::size_t e) {
        if (e > b) std::memcpy(out + b, v.data() + b, (e - b) * sizeof(double));
    });
}

std::vector<double> getValues(WireReader& in) {
    const std::span<const double> v = in.doubles();
    std::vector<double> out;
    reserveValues(out, v.size()); // huge pages: fewer page faults
    out.resize(v.size());
    copyValues(v, out.data());
    return out;
}

void putTexts(WireWriter& out, const std::vector<std::string>& texts) {
    out.number(texts.size());
    for (const std::string& t : texts) out.text(t);
}

std::vector<std::string> getTexts(WireReader& in) {
    std::vector<std::string> texts(in.items(sizeof(std::uint64_t)));
    for (std::string& t : texts) t = in.text();
    return texts;
}

void putOptionalText(WireWriter& out, const std::optional<std::string>& t) {
    out.number(t.has_value());
    out.text(t.value_or(""));
}

std::optional<std::string> getOptionalText(WireReader& in) {
    const bool has = in.number() != 0;
    std::string t = in.text();
    if (!has) return std::nullopt;
    return t;
}

} // namespace

void putContent(WireWriter& out, const NexusContent& c) {
    const NexusSpectrumData& d = c.data;
    out.number(d.twoD);
    out.number(static_cast<std::uint64_t>(d.nx));
    out.number(static_cast<std::uint64_t>(d.ny));
    putValues(out, d.x);
    putValues(out, d.y);
    putValues(out, d.z);
    putValues(out, d.sigma);
    out.text(d.unitsX);
    out.text(d.unitsY);
    putOptionalText(out, c.title);
    out.number(c.monitor.has_value());
    out.real(c.monitor.value_or(0));
    putTexts(out, c.skipped);
    out.number(static_cast<std::uint64_t>(d.nz));
    putValues(out, d.lt);
    out.text(c.group);
    out.number(c.conditions.size());
    for (const auto& [name, value] : c.conditions) {
        out.text(name);
        out.real(value);
    }
    putTexts(out, c.notes);
}

void putDataGroups(WireWriter& out, const NexusGroups& groups) {
    out.number(groups.groups.size());
    for (const NexusDataGroup& g : groups.groups) {
        out.text(g.path);
        out.number(g.signal);
        out.number(g.shape.size());
        for (std::uint64_t n : g.shape) out.number(n);
    }
    out.text(groups.chosen);
    putTexts(out, groups.skipped);
}

NexusGroups getDataGroups(WireReader& in) {
    NexusGroups groups;
    groups.groups.resize(in.items(3 * sizeof(std::uint64_t)));
    for (NexusDataGroup& g : groups.groups) {
        g.path = in.text();
        g.signal = in.number() != 0;
        g.shape.resize(in.items(sizeof(std::uint64_t)));
        for (std::uint64_t& n : g.shape) n = in.number();
    }
    groups.chosen = in.text();
    groups.skipped = getTexts(in);
    return groups;
}

NexusContent getContent(WireReader& in) {
    NexusContent c;
    NexusSpectrumData& d = c.data;
    d.twoD = in.number() != 0;
    d.nx = static_cast<int>(in.number());
    d.ny = static_cast<int>(in.number());
    d.x = getValues(in);
    d.y = getValues(in);
    const std::span<const double> z = in.doubles();
    copyValues(z, d.z.overwrite(z.size()));
    d.sigma = getValues(in);
    d.unitsX = in.text();
    d.unitsY = in.text();
    c.title = getOptionalText(in);
    const bool monitored = in.number() != 0;
    const double monitor = in.real();
    if (monitored) c.monitor = monitor;
    c.skipped = getTexts(in);
    d.nz = static_cast<int>(in.number());
    d.lt = getValues(in);
    c.group = in.text();
    const std::size_t conditions = in.items(2 * sizeof(std::uint64_t));
    for (std::size_t k = 0; k < conditions; ++k) {
        std::string name = in.text();
        const double value = in.real();
        c.conditions.emplace_back(std::move(name), value);
    }
    c.notes = getTexts(in);
    return c;
}

void putSaved(WireWriter& out, const spectre& s) {
    const int nx = s.nx, ny = s.ny;
    out.number(static_cast<std::uint64_t>(nx));
    out.number(static_cast<std::uint64_t>(ny));
    out.number(static_cast<std::uint64_t>(s.nz));
    out.text(s.typX);
    out.text(s.typY);
    out.text(s.com);
    out.real(s.moniteur);
    std::uint64_t named = 0;
    for (const expcond& c : s.conds) named += !c.name().empty();
    out.number(named);
    for (const expcond& c : s.conds) {
        if (c.name().empty()) continue; // cannot become an attribute
        out.text(c.name());
        out.real(c.value);
    }
    double* x = out.doubles(static_cast<std::size_t>(nx));
    for (int i = 0; i < nx; ++i) x[i] = s.x[s.index(i, 0)];
    double* y = out.doubles(ny > 1 ? static_cast<std::size_t>(ny) : 0);
    if (ny > 1)
        for (int j = 0; j < ny; ++j) y[j] = s.y[s.index(0, j)];
    const std::size_t points = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    double* z = out.doubles(points);
    if (s.nz == 1) {
        parallelRanges(points, [&](std::size_t b, std::size_t e) {
            if (e > b) std::memcpy(z + b, s.z.data() + b, (e - b) * sizeof(double));
        });
    } else {
        for (std::size_t n = 0; n < points; ++n) z[n] = s.z[n * static_cast<std::size_t>(s.nz)];
    }
    double* sigma = out.doubles(s.hasVariance() ? points : 0);
    if (s.hasVariance()) {
        const double* v = s.variance.data();
        const std::size_t nz = static_cast<std::size_t>(s.nz);
        parallelRanges(points, [&](std::size_t b, std::size_t e) {
            for (std::size_t n = b; n < e; ++n) sigma[n] = std::sqrt(v[n * nz]);
        });
    }
}

SavedSpectrum getSaved(WireReader& in) {
    SavedSpectrum s;
    s.nx = static_cast<int>(in.number());
    s.ny = static_cast<int>(in.number());
    s.nz = static_cast<int>(in.number());
    s.typX = in.text();
    s.typY = in.text();
    s.com = in.text();
    s.moniteur = in.real();
    const std::uint64_t conds = in.number();
    for (std::uint64_t k = 0; k < conds; ++k) {
        std::string name = in.text();
        const double value = in.real();
        s.conds.emplace_back(std::move(name), value);
    }
    s.x = in.doubles();
    s.y = in.doubles();
    s.z = in.doubles();
    s.sigma = in.doubles();
    return s;
}

void putCompression(WireWriter& out, const NexusCompression& c) {
    out.number(static_cast<std::uint64_t>(c.code));
    out.number(static_cast<std::uint64_t>(c.threshold));
    out.number(static_cast<std::uint64_t>(c.level));
}

NexusCompression getCompression(WireReader& in) {
    NexusCompression c;
    c.code = static_cast<int>(in.number());
    c.threshold = static_cast<long long>(in.number());
    c.level = static_cast<int>(in.number());
    return c;
}

} // namespace kestrel
