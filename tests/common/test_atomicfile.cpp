#include "common/atomicfile.h"
#include "common/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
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

namespace {

// Every way the program replaces a file: bytes written here, or a library writing by name.
const std::function<void(const std::string&, const std::string&)> kWriters[] = {
    [](const std::string& path, const std::string& bytes) { writeFileAtomically(path, bytes); },
    [](const std::string& path, const std::string& bytes) {
        ReplacementFile f(path);
        std::ofstream(f.temp(), std::ios::binary) << bytes;
        f.commit();
    },
};

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

int makeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// A device, a named pipe, a socket or a folder is never replaced by a regular file, also
// when a symbolic link leads to it; nothing is written and no temporary file stays.
TEST(AtomicFile, OnlyARegularFileIsReplaced) {
    for (const auto& write : kWriters) {
        TempDir d;
        const auto fifo = d.path / "pipe";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int socket = makeSocket(d.path / "socket");
        ASSERT_GE(socket, 0);
        fs::create_directory(d.path / "folder");
        // A character device of our own (the null device's numbers) where we may make one.
        const bool device =
            ::mknod((d.path / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        fs::create_symlink("pipe", d.path / "link-to-pipe");
        fs::create_symlink(d.path / "folder", d.path / "link-to-folder");
        const auto before = namesIn(d.path);

        std::vector<std::string> targets = {"pipe", "socket", "folder", "link-to-pipe",
                                            "link-to-folder"};
        if (device) targets.push_back("device");
        for (const auto& name : targets) {
            SCOPED_TRACE(name);
            const std::string path = (d.path / name).string();
            try {
                write(path, "new");
                ADD_FAILURE() << "replaced";
            } catch (const IoError& e) {
                EXPECT_EQ(e.path(), path);
                EXPECT_EQ(e.reason(), "not a regular file");
            }
        }
        EXPECT_EQ(namesIn(d.path), before);
        EXPECT_TRUE(fs::is_fifo(d.path / "pipe"));
        EXPECT_TRUE(fs::is_socket(d.path / "socket"));
        EXPECT_TRUE(fs::is_directory(d.path / "folder") && fs::is_empty(d.path / "folder"));
        if (device) EXPECT_TRUE(fs::is_character_file(d.path / "device"));
        ::close(socket);
    }
}

// A save through a symbolic link replaces the file the link leads to, in that file's own
// folder and with its permissions; the links stay as they were.
TEST(AtomicFile, ASymbolicLinkIsFollowedToItsFile) {
    for (const auto& write : kWriters) {
        TempDir d;
        fs::create_directories(d.path / "data" / "run");
        fs::create_directories(d.path / "work");
        const auto real = d.path / "data" / "run" / "a.2D";
        std::ofstream(real) << "old";
        ::chmod(real.c_str(), 0640);
        // A relative link to a relative link, each relative to its own folder.
        fs::create_symlink("../data/run/a.2D", d.path / "work" / "first");
        fs::create_symlink("first", d.path / "work" / "second");

        write((d.path / "work" / "second").string(), "new");
        EXPECT_EQ(readAll(real), "new");
        EXPECT_EQ(statOf(real).st_mode & 07777, 0640u);
        EXPECT_EQ(fs::read_symlink(d.path / "work" / "first"), "../data/run/a.2D");
        EXPECT_EQ(fs::read_symlink(d.path / "work" / "second"), "first");
        EXPECT_EQ(namesIn(d.path / "data" / "run"), std::vector<std::string>{"a.2D"});
        EXPECT_EQ(namesIn(d.path / "work"), (std::vector<std::string>{"first", "second"}));

        // A link to a file not made yet makes that file, as writing through it would.
        fs::create_symlink("../data/b.2D", d.path / "work" / "dangling");
        write((d.path / "work" / "dangling").string(), "made");
        EXPECT_EQ(readAll(d.path / "data" / "b.2D"), "made");
        EXPECT_TRUE(fs::is_symlink(d.path / "work" / "dangling"));
    }
}

TEST(AtomicFile, LinksThatLoopAreAnError) {
    TempDir d;
    fs::create_symlink("b", d.path / "a");
    fs::create_symlink("a", d.path / "b");
    try {
        writeFileAtomically((d.path / "a").string(), "x");
        FAIL() << "no error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.reason(), "too many levels of symbolic links");
    }
    EXPECT_EQ(namesIn(d.path), (std::vector<std::string>{"a", "b"}));
}

namespace {

// Starts a save of path in a child process, which is killed part-way, as a crash or
// SIGKILL would end it.
void killedWhileSaving(const std::function<void(const std::string&, const std::string&)>& write,
                       const std::string& path) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            write(path, std::string(1 << 16, 'x'));
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A writer that dies before it commits, leaving its temporary file.
const std::function<void(const std::string&, const std::string&)> kDyingWriters[] = {
    [](const std::string& path, const std::string& bytes) {
        AtomicFile f(path);
        f.write(bytes);
        ::kill(::getpid(), SIGKILL);
    },
    [](const std::string& path, const std::string& bytes) {
        ReplacementFile f(path);
        std::ofstream(f.temp(), std::ios::binary) << bytes;
        ::kill(::getpid(), SIGKILL);
    },
};

} // namespace

// The next save of the same target removes what killed writers left; the temporary file
// of a writer still at work, other targets' temporary files and the user's own files with
// similar names are kept.
TEST(AtomicFile, TheNextSaveRemovesTheTemporaryFilesOfKilledWriters) {
    for (const auto& die : kDyingWriters) {
        for (const auto& write : kWriters) {
            TempDir d;
            const auto target = d.path / "a.2D";
            writeFileAtomically(target.string(), "precious");
            AtomicFile live(target.string());
            live.write("the live one's");
            killedWhileSaving(die, target.string());
            killedWhileSaving(die, (d.path / "other.2D").string());
            std::ofstream(d.path / "a.2D.backup") << "mine";
            std::ofstream(d.path / "a.2D.~mine") << "mine too";
            std::ofstream(d.path / "a.2D.~2024~backup") << "and mine";
            ASSERT_EQ(namesIn(d.path).size(), 7u);
            EXPECT_EQ(readAll(target), "precious") << "a killed save changes nothing";

            write(target.string(), "new");
            EXPECT_EQ(readAll(target), "new");
            const auto now = namesIn(d.path);
            EXPECT_EQ(now.size(), 6u);
            EXPECT_EQ(
                std::count_if(now.begin(), now.end(),
                              [](const std::string& n) { return n.starts_with("other.2D.~"); }),
                1);
            EXPECT_TRUE(fs::exists(d.path / "a.2D.backup"));
            EXPECT_TRUE(fs::exists(d.path / "a.2D.~mine"));
            EXPECT_TRUE(fs::exists(d.path / "a.2D.~2024~backup"));

            live.commit();
            EXPECT_EQ(readAll(target), "the live one's");
            EXPECT_EQ(namesIn(d.path).size(), 5u);
        }
    }
}

// A name as long as a folder allows still has room for its temporary files' marks.
TEST(AtomicFile, TheLongestNameIsSavedAndCleanedToo) {
    TempDir d;
    const auto target = d.path / (std::string(NAME_MAX - 3, 'n') + ".2D");
    killedWhileSaving(kDyingWriters[0], target.string());
    ASSERT_EQ(namesIn(d.path).size(), 1u);
    writeFileAtomically(target.string(), "new");
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(namesIn(d.path).size(), 1u);
}
