#include "files/formats.h"
#include "fileutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
