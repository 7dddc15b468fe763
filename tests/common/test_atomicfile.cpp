#include "common/atomicfile.h"
#include "common/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kestrel;
namespace fs = std::filesystem;

namespace {
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    fs::path path =
        fs::temp_directory_path() / fs::path("kestrel-atomic-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};
} // namespace

TEST(AtomicFile, ReplacesTheWholeFile) {
    TempDir d;
    const auto target = d.path / "a.2D";
    writeFileAtomically(target.string(), "old content");
    writeFileAtomically(target.string(), "new");
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

TEST(AtomicFile, AnAbandonedWriteKeepsTheOldFile) {
    TempDir d;
    const auto target = d.path / "a.2D";
    writeFileAtomically(target.string(), "precious");
    {
        AtomicFile f(target.string());
        f.write("half of the new", 7);
        // Leaving without commit, as an exception part-way would.
    }
    EXPECT_EQ(readAll(target), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

TEST(AtomicFile, MissingFolderIsAnIoErrorNamingThePath) {
    TempDir d;
    const auto target = d.path / "no-such-folder" / "x.2D";
    try {
        writeFileAtomically(target.string(), "x");
        FAIL() << "no error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.path(), target.string());
        EXPECT_NE(std::string(e.what()).find("x.2D"), std::string::npos);
    }
}
