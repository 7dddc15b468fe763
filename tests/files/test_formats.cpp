#include "common/errors.h"
#include "files/formats.h"
#include "fileutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrel;
using namespace kestrel::test;

// Every format that can be both written and read gives back what it stored.
TEST(Formats, EveryWritableAndReadableLayoutRoundTrips) {
    int checked = 0;
    for (const FileFormat& f : fileFormats()) {
        if (!f.read || !f.write) continue;
        SCOPED_TRACE(std::string(f.name));
        TempFolder t;
        spectre s = sample(128, 128, 1, "R");
        for (double& z : s.z.writable()) z = static_cast<double>(static_cast<int>(z) % 60000);
        s.com = "contract";
        const std::string written = f.write(s, t.path("out"), {});
        ReadOptions o;
        o.name = "back";
        std::unique_ptr<spectre> r = f.read(written, o);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->nom, "back");
        EXPECT_EQ(r->nx, 128);
        EXPECT_EQ(r->ny, 128);
        EXPECT_EQ(r->z, s.z);
        EXPECT_EQ(r->com.substr(0, 8), "contract");
        ++checked;
    }
    EXPECT_GE(checked, 3) << "spectre, old and kora at least";
}

TEST(Formats, ChoiceByExtension) {
    const std::pair<const char*, const char*> reading[] = {
        {"a/b.2D", "spectre"}, {"x.3d", "spectre"}, {"x.2Du", "spectre"}, {"s.spe", "old"},
        {"s.RAW", "old"},      {"k.dat", "kora"},   {"p.image", "mzo"},   {"u.uxd", "uxd"},
        {"r.r57", "r57"},      {"c.00", "column"},  {"t.TXT", "ascii"},
    };
    for (auto [path, name] : reading) {
        const FileFormat* f = formatByExtension(path, false);
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(f->name, name) << path;
    }
    EXPECT_EQ(formatByExtension("t.txt", true)->name, "ascii");
    EXPECT_EQ(formatByExtension("noext", false), nullptr);
    EXPECT_EQ(formatByExtension("dir.2d/noext", false), nullptr);
    EXPECT_EQ(formatByName("int32")->read, nullptr);
    EXPECT_EQ(formatByName("nothing"), nullptr);
}

// Every writer that replaces a file keeps the old file's permissions (old-version saves pick
// a new name instead of replacing).
TEST(Formats, EveryReplacementKeepsThePermissionsOfTheOldFile) {
    for (const FileFormat& f : fileFormats()) {
        if (!f.write || f.name == "old") continue;
        SCOPED_TRACE(std::string(f.name));
        TempFolder t;
        const spectre s = sample(128, 128, 1);
        const std::string path = t.path("kept");
        f.write(s, path, {});
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        f.write(s, path, {});
        struct stat st {};
        ::stat(path.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}

// Every reader says which file it could not read, whatever stands in the file's place:
// nothing, a folder, a named pipe (refused at once, never waited on) or a file without read
// permission; nothing is returned in silence.
TEST(Formats, EveryReaderReportsAFileItCannotRead) {
    TempFolder t;
    const std::string missing = t.path("missing.file");
    const std::string folder = t.path("folder.d");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string pipe = t.path("pipe.p");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string locked = t.path("locked.file");
    writeBytes(locked, std::string(40000, '1'));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const bool root = ::geteuid() == 0; // root reads any file
    for (const FileFormat& f : fileFormats()) {
        if (!f.read) continue;
        for (const std::string& path : {missing, folder, pipe, locked}) {
            if (path == locked && root) continue;
            SCOPED_TRACE(std::string(f.name) + " " + path);
            ReadOptions o;
            o.name = "r";
            // The reader itself, and through the one entry every caller uses.
            for (bool direct : {true, false}) {
                try {
                    (void)(direct ? f.read(path, o) : readSpectrumFile(f.name, path, o));
                    ADD_FAILURE() << "read without an error";
                } catch (const IoError& e) {
                    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
                }
            }
        }
    }
    EXPECT_THROW((void)readSpectrumFile("nothing", missing, {}), IoError);
}
