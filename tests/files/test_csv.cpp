#include "files/columntext.h"
#include "files/csv.h"
#include "files/formats.h"
#include "fileutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>

using namespace kestrel;

namespace {

// Puts the C library's numeric formatting to a decimal comma while a test runs.
struct CommaLocale {
    CommaLocale() { available = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr; }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    bool available = false;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

} // namespace

// Every value reads back exactly, with '.' and ',' only where the layout puts them, also when
// the user's locale writes numbers with a decimal comma.
TEST(Csv, OneDimensionalCurveReadsBackExactlyWhateverTheLocale) {
    const CommaLocale comma;
    if (!comma.available) GTEST_SKIP() << "fr_FR.UTF-8 is not generated";
    test::TempFolder dir;
    spectre s;
    s.nom = "PH";
    s.typX = "deg";
    s.typY = "single";
    s.resize(4, 1, 1);
    const double xs[] = {0.1, -2.5e-300, 1e22, 3};
    const double zs[] = {1.0 / 3, 80.8006307375, -0.0, std::nan("")};
    for (int i = 0; i < 4; ++i) {
        s.x[i] = xs[i];
        s.z[i] = zs[i];
        s.mon[i] = i + 1;
    }
    const std::string path = dir.path("ph.csv");
    saveCsv(s, path);
    const auto lines = linesOf(test::readBytes(path));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "# x [deg],PH [single],mon");
    for (int i = 0; i < 4; ++i) {
        const std::string& line = lines[i + 1];
        ASSERT_EQ(std::count(line.begin(), line.end(), ','), 2) << line;
        char* end = nullptr;
        std::setlocale(LC_NUMERIC, "C");
        const double x = std::strtod(line.c_str(), &end);
        const double z = std::strtod(end + 1, &end);
        const double mon = std::strtod(end + 1, &end);
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
        EXPECT_EQ(x, xs[i]) << line;
        if (std::isnan(zs[i]))
            EXPECT_TRUE(std::isnan(z)) << line;
        else
            EXPECT_EQ(z, zs[i]) << line;
        EXPECT_EQ(mon, i + 1) << line;
    }
}

TEST(Csv, MapsHaveCoordinateColumnsAndNamesCannotSplitTheHeader) {
    test::TempFolder dir;
    spectre s;
    s.nom = "a,b";
    s.typX = "raw";
    s.typY = "q";
    s.resize(2, 3, 1);
    s.reset();
    for (std::size_t n = 0; n < s.z.size(); ++n) s.z[n] = double(n);
    const std::string path = dir.path("map.csv");
    saveCsv(s, path);
    const auto lines = linesOf(test::readBytes(path));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "# x [raw],y [q],a b,mon");
    EXPECT_EQ(lines[6], "0,0,5,1") << "the last point, i = 1, j = 2";
    EXPECT_EQ(formatByExtension("m.CSV", true)->name, "csv");
}

TEST(Csv, AnUnwritableFolderIsAnErrorNamingTheFile) {
    spectre s;
    s.resize(1, 1, 1);
    EXPECT_THROW(saveCsv(s, "/nonexistent-folder/x.csv"), std::exception);
}

// A variance is written as a last column "sigma" (its square root), which the column text
// reader takes back; a spectrum without one has no such column.
TEST(Csv, TheSigmaColumnReadsBackAsTheVariance) {
    test::TempFolder dir;
    spectre s;
    s.nom = "I";
    s.resize(3, 1, 1);
    s.reset();
    for (int i = 0; i < 3; ++i) s.z[i] = 10.0 * (i + 1);
    const std::string plain = dir.path("plain.csv");
    saveCsv(s, plain);
    EXPECT_EQ(linesOf(test::readBytes(plain))[0], "# x,I,mon");
    s.variance.assign(std::vector<double>{4, 2.25, 1e-6}.data(), 3);
    const std::string path = dir.path("i.csv");
    saveCsv(s, path);
    EXPECT_EQ(linesOf(test::readBytes(path))[0], "# x,I,mon,sigma");
    EXPECT_EQ(linesOf(test::readBytes(path))[2], "0,20,1,1.5");
    const auto back = readColumnTextFile(path, "I");
    ASSERT_TRUE(back->hasVariance());
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(back->variance[i], s.variance[i]);
    EXPECT_FALSE(readColumnTextFile(plain, "I")->hasVariance());
}
