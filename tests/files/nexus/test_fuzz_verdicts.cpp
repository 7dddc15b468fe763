// The fuzz targets' verdict on a failed read (fuzz/verdict.h): each AddressSanitizer report of
// asan-reports/ is the fault of the side its file name starts with ("ours-" or "library-");
// fuzz/triage.py is held to the same reports by test_triage.py.

#include "verdict.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TEST(FuzzVerdicts, AnOverflowOfOurMemoryIsOursWhateverTheTopFrame) {
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(NEXUS_TEST_DIR "/asan-reports")) {
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        std::ifstream in(entry.path());
        std::ostringstream report;
        report << in.rdbuf();
        const bool library = name.rfind("library-", 0) == 0;
        ASSERT_TRUE(library || name.rfind("ours-", 0) == 0);
        EXPECT_EQ(kestrel::fuzz::faultInLibraries(report.str()), library);
        ++seen;
    }
    EXPECT_GT(seen, 0);
}
