#include "nistproblems.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kestrel;

namespace {

std::string fixture(const std::string& name) {
    return std::string(KESTREL_NIST_DIR) + "/" + name + ".dat";
}

std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path) << text;
    return path;
}

const char* const kGood = "  b1 =   500   250   2.3894212918E+02  2.7070075241E+00\n"
                          "  b2 =   0.0001   0.0005   5.5015643181E-04  7.2668688436E-06\n"
                          "Residual Sum of Squares:   1.2455138894E-01\n"
                          "Number of Observations:   2\n"
                          "Data:   y   x\n";

} // namespace

TEST(NistProblems, ReadsStartsCertifiedValuesAndData) {
    const nist::Problem p = nist::readProblem(fixture("Misra1a"));
    EXPECT_EQ(p.name, "Misra1a");
    ASSERT_EQ(p.certified.size(), 2u);
    EXPECT_EQ(p.starts[0], (std::vector<double>{500, 0.0001}));
    EXPECT_EQ(p.starts[1], (std::vector<double>{250, 0.0005}));
    EXPECT_DOUBLE_EQ(p.certified[0], 2.3894212918E+02);
    EXPECT_DOUBLE_EQ(p.certifiedSd[1], 7.2668688436E-06);
    EXPECT_DOUBLE_EQ(p.certifiedRss, 1.2455138894E-01);
    ASSERT_EQ(p.x.size(), 14u);
    EXPECT_DOUBLE_EQ(p.y[0], 10.07);
    EXPECT_DOUBLE_EQ(p.x[13], 760.0);
}

TEST(NistProblems, RefusesAFileThatIsNotOneNamingTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"  b2 =  1 2 3 4\n", ":1: parameter b1 expected"},
        {"  b1 =  1 2 3\n", ":1: a parameter line needs"},
        {"  b1 =  1 2 three 4\n", ":1: a parameter line needs"},
        {"Data:   y   x\n1 2\n", "no certified parameter"},
        {"  b1 = 1 2 3 4\nData:  y  x\n1 2\n", "no residual sum of squares"},
        {"  b1 = 1 2 3 4\nResidual Sum of Squares: 1\nData:  y  x\n1 2 3\n", ":4: a data line"},
        {"  b1 = 1 2 3 4\nResidual Sum of Squares: 1\nData:  y  x\n", "no data"},
    };
    for (const Case& c : cases) {
        const std::string path = writeFile("kestrel_nist_bad.dat", c.text);
        try {
            nist::readProblem(path);
            ADD_FAILURE() << "read: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        std::remove(path.c_str());
    }
    const std::string counted = writeFile("kestrel_nist_count.dat", std::string(kGood) + "1 2\n");
    EXPECT_THROW(nist::readProblem(counted), std::runtime_error); // 1 line for 2 observations
    std::remove(counted.c_str());
}

TEST(NistProblems, CorrectDigitsAreTheLogRelativeError) {
    EXPECT_DOUBLE_EQ(nist::correctDigits(1.0, 1.0), 11);
    EXPECT_NEAR(nist::correctDigits(1.000001, 1.0), 6, 1e-6);
    EXPECT_NEAR(nist::correctDigits(-2.02, -2.0), 2, 1e-9);
    EXPECT_DOUBLE_EQ(nist::correctDigits(5.0, 1.0), 0);
}
