#pragma once
// Comparing spectra and workspaces bit for bit: every field's values and layout, every text,
// the cursor, the monitor and the conditions' bytes.

#include "store/spectre.h"
#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace kestrel::test {

// Every value bit for bit, and the layout each field is held in.
inline void expectSameField(const Field& a, const Field& b, const std::string& what) {
    EXPECT_EQ(a.layout(), b.layout()) << what;
    ASSERT_EQ(a.size(), b.size()) << what;
    const std::vector<double> va = a.values(), vb = b.values();
    // memcmp must not see the null data of empty vectors, even for 0 bytes.
    if (!va.empty())
        EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof(double)), 0) << what;
}

inline void expectSameSpectrum(const spectre& a, const spectre& b) {
    const std::string n = a.nom;
    EXPECT_EQ(a.nom, b.nom);
    EXPECT_EQ(a.com, b.com) << n;
    EXPECT_EQ(a.typX, b.typX) << n;
    EXPECT_EQ(a.typY, b.typY) << n;
    EXPECT_EQ(a.typZ, b.typZ) << n;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.moniteur), std::bit_cast<std::uint64_t>(b.moniteur))
        << n;
    EXPECT_EQ(std::tie(a.nx, a.ny, a.nz), std::tie(b.nx, b.ny, b.nz)) << n;
    EXPECT_EQ(std::tie(a.curi, a.curj, a.curk), std::tie(b.curi, b.curj, b.curk)) << n;
    ASSERT_EQ(a.conds.size(), b.conds.size()) << n;
    for (std::size_t k = 0; k < a.conds.size(); ++k) {
        const expcond &ca = a.conds[k], &cb = b.conds[k];
        EXPECT_EQ(ca.nameLength, cb.nameLength) << n << " cond " << k;
        EXPECT_EQ(std::memcmp(ca.nameBytes, cb.nameBytes, sizeof ca.nameBytes), 0)
            << n << " cond " << k;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ca.value), std::bit_cast<std::uint64_t>(cb.value))
            << n << " cond " << k;
    }
    expectSameField(a.mon, b.mon, n + " mon");
    expectSameField(a.x, b.x, n + " x");
    expectSameField(a.y, b.y, n + " y");
    expectSameField(a.lt, b.lt, n + " lt");
    ASSERT_EQ(a.z.size(), b.z.size()) << n;
    if (!a.z.empty())
        EXPECT_EQ(std::memcmp(a.z.data(), b.z.data(), a.z.size() * sizeof(double)), 0) << n << " z";
    ASSERT_EQ(a.variance.size(), b.variance.size()) << n;
    if (!a.variance.empty())
        EXPECT_EQ(
            std::memcmp(a.variance.data(), b.variance.data(), a.variance.size() * sizeof(double)),
            0)
            << n << " variance";
}

inline void expectSameLists(const Workspace& a, const Workspace& b) {
    for (int d = 1; d <= 3; ++d)
        for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
            const spectre* sa = a.listOfDimension(d)->at(slot);
            const spectre* sb = b.listOfDimension(d)->at(slot);
            ASSERT_EQ(sa == nullptr, sb == nullptr) << d << "D slot " << slot;
            if (sa) expectSameSpectrum(*sa, *sb);
        }
}

} // namespace kestrel::test
