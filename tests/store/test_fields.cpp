#include "store/fields.h"
#include "store/spectre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrel;

namespace {

// A field's values held the simple way, one per point, as the reference for the layouts.
struct Model {
    std::size_t ni = 0, nj = 0, nk = 0;
    std::vector<double> v;
    double at(std::size_t i, std::size_t j, std::size_t k) const {
        return v[(i * nj + j) * nk + k];
    }
    void resize(std::size_t mi, std::size_t mj, std::size_t mk, double added) {
        std::vector<double> next(mi * mj * mk, added);
        for (std::size_t i = 0; i < std::min(ni, mi); ++i)
            for (std::size_t j = 0; j < std::min(nj, mj); ++j)
                for (std::size_t k = 0; k < std::min(nk, mk); ++k)
                    next[(i * mj + j) * mk + k] = at(i, j, k);
        ni = mi;
        nj = mj;
        nk = mk;
        v = std::move(next);
    }
};

// A field of 4 x 3 x 2 points and its model, starting as a constant, as an axis of distinct
// values or per point.
enum class Start { Constant, Axis, PerPoint };

std::pair<Field, Model> startingField(AxisOf along, Start start) {
    Field f(along);
    f.assign(4, 3, 2, 2.5);
    if (start == Start::Axis && along != AxisOf::None) {
        double* a = f.writeAxis();
        for (std::size_t n = 0; n < f.axisLength(); ++n) a[n] = 10.0 + n;
    } else if (start != Start::Constant) {
        double* p = f.write();
        for (std::size_t n = 0; n < f.size(); ++n) p[n] = 0.5 * n - 3;
    }
    return {f, Model{4, 3, 2, f.values()}};
}

const char* name(AxisOf a) {
    switch (a) {
    case AxisOf::I:
        return "x";
    case AxisOf::J:
        return "y";
    case AxisOf::K:
        return "lt";
    case AxisOf::None:
        break;
    }
    return "mon";
}

} // namespace

TEST(Values, CopiesShareMemoryUntilOneWrites) {
    Values a;
    a.assign(1000, 3.0);
    Values b = a;
    EXPECT_TRUE(b.sharesMemoryWith(a));
    EXPECT_TRUE(a.shared());
    // Reads, also through the references of a non-const array, keep the memory shared.
    double sum = 0;
    for (std::size_t n = 0; n < b.size(); ++n) sum += b[n];
    EXPECT_EQ(sum, 3000.0);
    EXPECT_TRUE(b.sharesMemoryWith(a));
    b[7] = -1;
    EXPECT_FALSE(b.sharesMemoryWith(a));
    EXPECT_EQ(a[7], 3.0);
    EXPECT_EQ(b[7], -1.0);
    EXPECT_EQ(b[8], 3.0);
    // Fresh values for a shared array take memory of their own; the other keeps its values.
    Values c = a;
    double* fresh = c.overwrite(1000);
    std::fill(fresh, fresh + 1000, 9.0);
    EXPECT_EQ(a[0], 3.0);
    EXPECT_EQ(c[999], 9.0);
}

TEST(Values, ViewedMemoryIsCopiedRatherThanShared) {
    Values a;
    a.assign(10, 1.0);
    const void* view = a.acquireView();
    Values copy = a;
    EXPECT_FALSE(copy.sharesMemoryWith(a));
    // Writes to a viewed array stay in its memory, which the view shows.
    double* before = a.write();
    a.overwrite(10)[0] = 5;
    EXPECT_EQ(a.data(), before);
    Values::releaseView(view);
    EXPECT_TRUE(Values(a).sharesMemoryWith(a));
}

// Every layout, every starting kind and every change of sizes gives what a field held per
// point gives; an axis stays an axis while only its own index grows.
TEST(Field, ResizeKeepsEveryValueAtItsIndices) {
    struct Sizes {
        std::size_t ni, nj, nk;
    };
    const Sizes sizes[] = {{6, 3, 2}, {2, 3, 2}, {4, 5, 2}, {4, 1, 2}, {4, 3, 4},
                           {4, 3, 1}, {7, 7, 7}, {0, 3, 2}, {1, 1, 1}};
    for (AxisOf along : {AxisOf::None, AxisOf::I, AxisOf::J, AxisOf::K})
        for (Start start : {Start::Constant, Start::Axis, Start::PerPoint})
            for (const Sizes& s : sizes)
                for (double added : {0.0, 2.5, -4.0}) {
                    SCOPED_TRACE(std::string(name(along)) + " start " + std::to_string(int(start)) +
                                 " to " + std::to_string(s.ni) + "x" + std::to_string(s.nj) + "x" +
                                 std::to_string(s.nk) + " added " + std::to_string(added));
                    auto [f, model] = startingField(along, start);
                    const FieldLayout before = f.layout();
                    f.resize(s.ni, s.nj, s.nk, added);
                    model.resize(s.ni, s.nj, s.nk, added);
                    ASSERT_EQ(f.size(), model.v.size());
                    EXPECT_EQ(f.values(), model.v);
                    const bool ownOnly = (along == AxisOf::I && s.nj <= 3 && s.nk <= 2) ||
                                         (along == AxisOf::J && s.ni <= 4 && s.nk <= 2) ||
                                         (along == AxisOf::K && s.ni <= 4 && s.nj <= 3);
                    if (before == FieldLayout::Axis && ownOnly && !model.v.empty())
                        EXPECT_TRUE(f.isAxis());
                }
}

TEST(Field, AWriteBreaksTheLayoutOnlyWhenTheValueChanges) {
    Field x(AxisOf::I);
    x.assign(3, 4, 1, 0.0);
    x.indexAxis();
    ASSERT_TRUE(x.isAxis());
    x[5] = 1.0; // point (1, 1): its x is already 1
    EXPECT_TRUE(x.isAxis());
    x[5] = 7.0;
    EXPECT_TRUE(x.perPoint());
    EXPECT_EQ(x.values(), (std::vector<double>{0, 0, 0, 0, 1, 7, 1, 1, 2, 2, 2, 2}));
    // Back on the grid, compact finds the axis again; off the grid it stays per point.
    x.compact();
    EXPECT_TRUE(x.perPoint());
    x[5] = 1.0;
    x.compact();
    EXPECT_TRUE(x.isAxis());
    EXPECT_EQ(std::vector<double>(x.axis().begin(), x.axis().end()),
              (std::vector<double>{0, 1, 2}));
    // A field of one value everywhere becomes a constant; -0 and 0 are not the same value.
    Field mon;
    mon.assign(2, 2, 1, 1.0);
    mon.write()[3] = 1.0;
    mon.compact();
    EXPECT_TRUE(mon.isConstant());
    mon.fill(0.0);
    mon[2] = -0.0;
    mon.compact();
    EXPECT_TRUE(mon.perPoint());
}

TEST(Field, FillingInIndexOrderKeepsAxesWhileTheValuesAllow) {
    struct Case {
        const char* name;
        AxisOf along;
        std::function<double(int, int, int)> value;
        FieldLayout layout;
    };
    const Case cases[] = {
        {"x by column", AxisOf::I, [](int i, int, int) { return 0.5 * i; }, FieldLayout::Axis},
        {"y by row", AxisOf::J, [](int, int j, int) { return j - 3.0; }, FieldLayout::Axis},
        {"lt by plane", AxisOf::K, [](int, int, int k) { return 2.0 * k; }, FieldLayout::Axis},
        {"constant mon", AxisOf::None, [](int, int, int) { return 4.0; }, FieldLayout::Constant},
        {"x off the grid at the last point", AxisOf::I,
         [](int i, int j, int k) { return i == 4 && j == 2 && k == 1 ? 99.0 : i; },
         FieldLayout::PerPoint},
        {"y by column", AxisOf::J, [](int i, int, int) { return double(i); },
         FieldLayout::PerPoint},
        {"mon varying", AxisOf::None, [](int i, int j, int k) { return i + j + k; },
         FieldLayout::PerPoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field f(c.along);
        std::vector<double> expected;
        FieldFiller fill(f, 5, 3, 2);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 2; ++k) {
                    fill.push(c.value(i, j, k));
                    expected.push_back(c.value(i, j, k));
                }
        EXPECT_EQ(f.layout(), c.layout);
        EXPECT_EQ(f.values(), expected);
    }
}

TEST(Spectre, CopiesShareEveryFieldAndAWriteCopiesOnlyItsField) {
    spectre a;
    a.clearTo(300, 200, 1);
    a.x.indexAxis();
    a.y.indexAxis();
    a.mon.write()[0] = 5; // per point
    spectre b = a;
    EXPECT_TRUE(b.z.sharesMemoryWith(a.z));
    EXPECT_TRUE(b.mon.sharesMemoryWith(a.mon));
    EXPECT_TRUE(b.x.sharesMemoryWith(a.x));
    b.z[10] = 3;
    EXPECT_FALSE(b.z.sharesMemoryWith(a.z));
    EXPECT_TRUE(b.mon.sharesMemoryWith(a.mon));
    EXPECT_TRUE(b.x.sharesMemoryWith(a.x));
    EXPECT_EQ(a.z[10], 0.0);
    // A grid map of one plane holds z, mon and two short axes.
    EXPECT_LT(a.heldBytes(), 2 * a.size() * sizeof(double) + 8192);
}

TEST(Spectre, TheVersionGrowsWithEveryChange) {
    struct Change {
        const char* name;
        std::function<void(spectre&)> apply;
    };
    const Change changes[] = {
        {"z through a reference", [](spectre& s) { s.z[1] = 4; }},
        {"z's values", [](spectre& s) { s.z.write(); }},
        {"a coordinate", [](spectre& s) { s.x[2] = 1; }},
        {"an axis", [](spectre& s) { s.y.writeAxis(); }},
        {"mon", [](spectre& s) { s.mon.fill(2); }},
        {"lt", [](spectre& s) { s.lt.indexAxis(); }},
        {"a point",
         [](spectre& s) {
             s.setPoint(0, 0, 0, {1, 2, 3, 4, 5});
         }},
        {"the sizes", [](spectre& s) { s.resize(5, 4, 1); }},
        {"a reset", [](spectre& s) { s.reset(); }},
        {"a condition", [](spectre& s) { s.setCondition("X0", 3); }},
        {"a text, then touch",
         [](spectre& s) {
             s.com = "changed";
             s.touch();
         }},
        {"fields shared from another spectrum",
         [](spectre& s) {
             spectre other;
             other.clearTo(4, 3, 1);
             s.z = other.z;
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        spectre s;
        s.clearTo(4, 3, 1);
        const spectre copy = s;
        const std::uint64_t before = s.version();
        c.apply(s);
        EXPECT_GT(s.version(), before);
        EXPECT_EQ(copy.version(), before);
    }
}

// Spectra sharing memory are written on threads of their own, each copying what it writes,
// while others read the shared memory (the ThreadSanitizer build checks the counts).
TEST(Spectre, SharedSpectraAreWrittenOnSeveralThreadsAtOnce) {
    spectre original;
    original.clearTo(64, 64, 1);
    original.z.assign(original.size(), 1.0);
    std::vector<spectre> copies(8, original);
    std::vector<double> sums(copies.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < copies.size(); ++t)
        threads.emplace_back([&, t] {
            if (t % 2 == 0) {
                double* z = copies[t].z.write();
                for (std::size_t n = 0; n < copies[t].size(); ++n) z[n] = double(t);
                copies[t].mon.fill(double(t));
            } else {
                spectre again = copies[t];
                for (std::size_t n = 0; n < again.size(); ++n) sums[t] += again.z[n];
            }
        });
    for (auto& th : threads) th.join();
    for (std::size_t t = 0; t < copies.size(); ++t) {
        if (t % 2 == 0) {
            EXPECT_EQ(copies[t].z[100], double(t));
            EXPECT_EQ(copies[t].mon[3], double(t));
        } else {
            EXPECT_EQ(sums[t], 64.0 * 64.0);
            EXPECT_TRUE(copies[t].z.sharesMemoryWith(original.z));
        }
    }
    EXPECT_EQ(original.z[100], 1.0);
}

namespace {

// The "AnonHugePages:" of the mapping of /proc/self/smaps that holds p, in kB (-1: none).
long hugePagesAt(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
            inside = lo <= address && address < hi;
            continue;
        }
        if (inside && line.rfind("AnonHugePages:", 0) == 0)
            return std::strtol(line.c_str() + 14, nullptr, 10);
    }
    return -1;
}

std::string transparentHugePages() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string setting;
    std::getline(in, setting);
    return setting;
}

} // namespace

TEST(Values, LargeArraysLieOnTransparentHugePages) {
    const std::string setting = transparentHugePages();
    if (setting.empty() || setting.find("[never]") != std::string::npos)
        GTEST_SKIP() << "transparent huge pages are off on this machine (\"" << setting << "\")";
    Values v;
    double* p = v.overwrite(std::size_t{4} << 20); // 32 MiB
    std::fill(p, p + v.size(), 1.0);
    const long huge = hugePagesAt(p);
    if (huge == 0 && setting.find("[madvise]") == std::string::npos &&
        setting.find("[always]") == std::string::npos)
        GTEST_SKIP() << "transparent huge pages: " << setting;
    // Huge pages depend on free contiguous memory: most of the array, not all of it.
    EXPECT_GE(huge, 16 * 1024) << "kB of huge pages in a 32 MiB array";
}

// A large array freed is kept for the next array of its size, whose values the caller writes;
// an array of zeros never gets such memory.
TEST(Values, FreedLargeArraysAreReusedForValuesWrittenAfresh) {
    const std::size_t n = std::size_t{3} << 20; // 24 MiB
    const double* first = nullptr;
    {
        Values v;
        double* p = v.overwrite(n);
        std::fill(p, p + n, 7.0);
        first = p;
    }
    {
        Values again;
        EXPECT_EQ(again.overwrite(n), first);
    }
    Values zeros;
    zeros.assignZeros(n);
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0.0), static_cast<std::ptrdiff_t>(n));
    // Much smaller arrays do not take it.
    Values small;
    EXPECT_NE(small.overwrite(n / 2), first);
}

TEST(Memory, TheBudgetOfTheProcessLimitsWhatIsAvailable) {
    const char* old = std::getenv("KESTREL_MEMORY_LIMIT");
    const std::string kept = old ? old : "";
    for (const char* text : {"1G", "1024M", "1073741824"}) {
        setenv("KESTREL_MEMORY_LIMIT", text, 1);
        EXPECT_LE(availableMemory(), std::uint64_t{1} << 30) << text;
        EXPECT_THROW(requireMemoryFor(16384, 16384, 1), MemoryError) << text; // 2 GiB
    }
    // A text that is no size sets no budget.
    setenv("KESTREL_MEMORY_LIMIT", "lots", 1);
    EXPECT_GT(availableMemory(), std::uint64_t{1} << 30);
    if (old)
        setenv("KESTREL_MEMORY_LIMIT", kept.c_str(), 1);
    else
        unsetenv("KESTREL_MEMORY_LIMIT");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

// In a child process: with half a gigabyte of address space left, a resize to 1 GiB of z must
// throw MemoryError (exit 0, the message on stderr) and leave the spectrum as it was.
[[noreturn]] void resizeUnderAnAddressSpaceLimit() {
    unsetenv("KESTREL_MEMORY_LIMIT");
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + (std::uint64_t{512} << 20);
    rlimit r{};
    r.rlim_cur = r.rlim_max = limit;
    setrlimit(RLIMIT_AS, &r);
    if (availableMemory() > (std::uint64_t{512} << 20)) _exit(2);
    spectre s;
    try {
        s.resize(16384, 8192, 1);
    } catch (const MemoryError& e) {
        std::fprintf(stderr, "%s", e.what());
        _exit(s.nx == 0 ? 0 : 3);
    }
    _exit(1);
}

} // namespace

// Under ulimit -v a spectrum beyond the limit is refused with MemoryError before anything is
// allocated. (Sanitizers map far more address space than any such limit.)
TEST(Memory, AnAddressSpaceLimitIsHonoured) {
    EXPECT_EXIT(resizeUnderAnAddressSpaceLimit(), ::testing::ExitedWithCode(0),
                "not enough memory for a 16384 \u00d7 8192 \u00d7 1 spectrum");
}
#endif
