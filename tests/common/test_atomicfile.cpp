/*
 * Tests the two ways of replacing a file, AtomicFile (also through writeFileAtomically) and
 * ReplacementFile, on real files in a temporary folder. New content takes the target's place as a
 * whole, and an object that goes out of scope without commit must leave the old file as it was.
 * Counting the folder's entries afterwards shows that no temporary file stays behind.
 */
#include "common/atomicfile.h"
#include "common/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kestrel;
namespace fs = std::filesystem;

namespace {
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The name depends only on the process id, so two of these alive at once in one process would
// share a folder, and the first to go would delete it for both. The entry counts in the tests rely
// on starting with an empty one.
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
        // Only 7 of the 15 characters go in, and the end of the block destroys f before the checks
        // run.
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

namespace {

// A group of the user other than the one new files get, or 0 when there is none.
gid_t otherGroup() {
    // Called with size 0, getgroups only returns the count; the second call fills the array and
    // returns how many it stored.
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups.resize(
        static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
    if (::geteuid() == 0) groups.push_back(100); // root may give any group
    for (gid_t g : groups)
        if (g != ::getegid()) return g;
    return 0;
}

struct stat statOf(const fs::path& p) {
    // Zeroed first, so a failed call does not leave the caller comparing indeterminate values.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st;
}

} // namespace

// Both ways of replacing a file keep what the old one had: its permission bits and group.
TEST(AtomicFile, AReplacementKeepsTheModeAndGroupOfTheOldFile) {
    const std::function<void(const std::string&)> writers[] = {
        [](const std::string& path) { writeFileAtomically(path, "new"); },
        [](const std::string& path) {
            ReplacementFile f(path);
            // The stream is a temporary that ends with this statement, so the data is flushed and
            // the file closed before commit.
            std::ofstream(f.temp(), std::ios::binary) << "new";
            f.commit();
        },
    };
    const gid_t group = otherGroup();
    for (const auto& write : writers) {
        // 0444 has no write bit, so an ordinary user could not replace this file by opening it for
        // writing.
        for (const mode_t mode : {0600, 0640, 0755, 0444}) {
            SCOPED_TRACE(mode);
            TempDir d;
            const auto target = d.path / "kept.2D";
            std::ofstream(target) << "old";
            ::chmod(target.c_str(), mode);
            // An owner of -1 leaves the owner unchanged, so only the group differs from what a new
            // file would get.
            if (group != 0) ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), group), 0);
            write(target.string());
            EXPECT_EQ(readAll(target), "new");
            EXPECT_EQ(statOf(target).st_mode & 07777, mode);
            if (group != 0) EXPECT_EQ(statOf(target).st_gid, group);
            EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
        }
        // A new file gets the umask's permissions, not the temporary file's 0600.
        TempDir d;
        // The mask belongs to the whole process, so it is put back after the write. With 022 a new
        // file gets 0666 without the bits of 022, which is 0644.
        const mode_t mask = ::umask(022);
        write((d.path / "new.2D").string());
        ::umask(mask);
        EXPECT_EQ(statOf(d.path / "new.2D").st_mode & 07777, 0644u);
    }
}

TEST(AtomicFile, AnAbandonedReplacementLeavesNothing) {
    TempDir d;
    const auto target = d.path / "a.nxs";
    writeFileAtomically(target.string(), "precious");
    {
        ReplacementFile f(target.string());
        EXPECT_TRUE(fs::exists(f.temp()));
        // 0077 selects the group and other bits, all of which must be clear.
        EXPECT_EQ(statOf(f.temp()).st_mode & 0077, 0u) << "only the user may read it meanwhile";
        std::ofstream(f.temp()) << "half";
    }
    EXPECT_EQ(readAll(target), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}
