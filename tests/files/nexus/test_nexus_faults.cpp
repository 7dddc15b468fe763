// Faults of the NeXus and HDF files, by family: damaged or crafted files, which are refused
// with an error naming them and leave the spectrum as it was; and saves that fail part-way,
// as on a full disk (simulated without root by a file size limit in a child process), which
// leave the old file byte for byte and no temporary file behind.

#include "nexustestutil.h"

#include "common/errors.h"
#include "files/binaryio.h"
#include "log/experimentlog.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace kestrel;
using namespace nexustest;

namespace {

// ---- files built with the HDF5 C API ----

// An HDF5 file with entry (NXentry) / data (NXdata), closed when it goes out of scope.
class Hdf5Nexus {
public:
    // The null handler stops HDF5 from printing its error stack by itself, which matters because
    // some cases expect an empty terminal. An existing file at path is truncated.
    explicit Hdf5Nexus(const std::string& path) {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        file_ = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        entry_ = group(file_, "entry", "NXentry");
        data_ = group(entry_, "data", "NXdata");
    }
    // Children are closed before the file: HDF5 by default keeps a file open while an object in it
    // is open. Each builder lets its Hdf5Nexus go out of scope before the reader opens the path,
    // so the reader meets a finished file.
    ~Hdf5Nexus() {
        H5Gclose(data_);
        H5Gclose(entry_);
        H5Fclose(file_);
    }
    // The id stays owned by this object; callers pass it as where to put an item beside the data
    // group, and must not close it.
    hid_t entry() const { return entry_; }

    // A float64 dataset (file order dims), chunked and left unwritten when chunked, with
    // integer attributes.
    void numbers(const char* name, std::vector<hsize_t> dims, bool chunked,
                 std::vector<std::pair<const char*, int>> attrs, hid_t where = -1) {
        const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
        const hid_t props = H5Pcreate(H5P_DATASET_CREATE);
        // Chunks get storage only when written, so a huge dataset costs little disk. The chunk is
        // 1 in each dimension but the last, where it is 1024: {1, 2^32+5} gives {1, 1024}. HDF5
        // refuses a chunk larger than a fixed dimension, so the last dimension must be at least
        // 1024 when chunked is set.
        if (chunked) {
            std::vector<hsize_t> chunk(dims.size(), 1);
            chunk.back() = 1024;
            H5Pset_chunk(props, static_cast<int>(chunk.size()), chunk.data());
        }
        // Valid HDF5 ids are not negative, so -1 can stand for the data group.
        const hid_t d = H5Dcreate2(where < 0 ? data_ : where, name, H5T_IEEE_F64LE, space,
                                   H5P_DEFAULT, props, H5P_DEFAULT);
        if (!chunked) {
            // The number of values is the product of the dimensions: {1, 5} writes five times 1.5,
            // and {0} gives n = 0, a dataset that exists but holds nothing.
            hsize_t n = 1;
            for (hsize_t v : dims) n *= v;
            std::vector<double> values(n, 1.5);
            H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
        }
        for (auto [attr, value] : attrs) integer(d, attr, value);
        H5Dclose(d);
        H5Pclose(props);
        H5Sclose(space);
    }
    // A dataset of variable-length strings, as h5py writes lists of str.
    void strings(const char* name, std::vector<const char*> values,
                 std::vector<std::pair<const char*, int>> attrs, hid_t where = -1) {
        // One value makes a scalar dataset, several make a one-dimensional one: {"a", "bb", "ccc"}
        // has the dimension 3. The memory form of variable-length strings is an array of char
        // pointers, so values.data() can be handed over as it is.
        const hsize_t n = values.size();
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, H5T_VARIABLE);
        const hid_t space = n == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr);
        const hid_t d = H5Dcreate2(where < 0 ? data_ : where, name, type, space, H5P_DEFAULT,
                                   H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
        for (auto [attr, value] : attrs) integer(d, attr, value);
        H5Dclose(d);
        H5Sclose(space);
        H5Tclose(type);
    }

private:
    // Writes a fixed-length string of exactly strlen(value) bytes, without a terminator: "NXentry"
    // takes 7. The value must not be empty, since HDF5 accepts no string type of size 0.
    static void text(hid_t object, const char* name, const char* value) {
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, std::strlen(value));
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, type, value);
        H5Aclose(a);
        H5Sclose(space);
        H5Tclose(type);
    }
    // The attribute is stored as a 32-bit little-endian integer whatever the machine; H5Awrite
    // converts from the native int.
    static void integer(hid_t object, const char* name, int value) {
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(object, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, H5T_NATIVE_INT, &value);
        H5Aclose(a);
        H5Sclose(space);
    }
    // Returns the group still open, so the caller must close it; the destructor does this for both
    // groups.
    static hid_t group(hid_t parent, const char* name, const char* nxclass) {
        const hid_t g = H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        text(g, "NX_class", nxclass);
        return g;
    }

    hid_t file_, entry_, data_;
};

using Axis = std::vector<std::pair<const char*, int>>;
const Axis kX = {{"axis", 1}, {"primary", 1}};
const Axis kSignal = {{"signal", 1}};
// 4294967301, whose low 32 bits are 5. It is paired with five-value datasets, so a reader that cut
// the size to int would find matching lengths and go on. The shift needs hsize_t, as shifting a
// 32-bit int by 32 is undefined.
constexpr hsize_t kBeyondInt = (hsize_t{1} << 32) + 5;

using Reader = bool (*)(spectre&, const std::string&, Notifier&, const NexusOptions&);

class NexusFaults : public NexusTest {};

} // namespace

// Each file is refused with an error that names it; the spectrum read into keeps what it
// held, and nothing crashes on the way.
TEST_F(NexusFaults, DamagedOrCraftedFilesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> build;
        Reader read;
        const char* reason;
        bool quiet = true; // nothing on the terminal (a crashing library may print)
    };
    const Case cases[] = {
        {"axis of 2^32+5 values (its size cut to int would be 5)",
         [](const std::string& p) {
             Hdf5Nexus f(p);
             f.numbers("z", {5}, false, kSignal);
             f.numbers("x", {kBeyondInt}, true, kX);
         },
         readNexus, "the axis entry/data/x has 4294967301 values, which fit no dimension"},
        {"NOX axis of 2^32+5 values",
         [](const std::string& p) {
             Hdf5Nexus f(p);
             f.numbers("intensity", {1, 5}, false, kSignal);
             f.numbers("x_axis", {1, kBeyondInt}, true, {});
         },
         readNexusNox, "dataset \"x_axis\" declares 4294967301 values"},
        {"NOX signal of 2^32+5 values",
         [](const std::string& p) {
             Hdf5Nexus f(p);
             f.numbers("intensity", {1, kBeyondInt}, true, kSignal);
             f.numbers("x_axis", {1, 5}, false, {});
         },
         readNexusNox, "dataset \"intensity\" declares 4294967301 values"},
        {"map of 46341 x 46341 values",
         [](const std::string& p) {
             Hdf5Nexus f(p);
             f.numbers("z", {46341, 46341}, true, kSignal);
             f.numbers("x", {46341}, true, kX);
             f.numbers("y", {46341}, true, {{"axis", 2}, {"primary", 1}});
         },
         readNexus,
         "the signal entry/data/z (46341 \u00d7 46341) holds more values than a spectrum can "
         "hold"},
        // Declared but never written: a few kilobytes of file for a spectrum of 86 GB.
        {"map of 46340 x 46340 values never written",
         [](const std::string& p) {
             Hdf5Nexus f(p);
             f.numbers("z", {46340, 46340}, true, kSignal);
             f.numbers("x", {46340}, true, kX);
             f.numbers("y", {46340}, true, {{"axis", 2}, {"primary", 1}});
         },
         readNexus, "not enough memory for a 46340 \u00d7 46340 \u00d7 1 spectrum"},
        {"NOX curve of 2^31-1 values never written",
         [](const std::string& p) {
             Hdf5Nexus f(p);
             f.numbers("intensity", {1, spectre::kMaxPoints}, true, kSignal);
             f.numbers("x_axis", {1, spectre::kMaxPoints}, true, {});
         },
         readNexusNox, "not enough memory for a"},
        {"empty signal",
         [](const std::string& p) {
             Hdf5Nexus f(p);
             f.numbers("z", {0}, false, kSignal);
             f.numbers("x", {3}, false, kX);
         },
         readNexus, "the signal entry/data/z is empty"},
        {"signal of variable-length strings",
         [](const std::string& p) {
             Hdf5Nexus f(p);
             f.strings("z", {"a", "bb", "ccc"}, kSignal);
             f.numbers("x", {3}, false, kX);
         },
         readNexus, "the signal entry/data/z (3) holds text, not numbers"},
        {"NOX signal of variable-length strings",
         [](const std::string& p) {
             Hdf5Nexus f(p);
             f.strings("intensity", {"a", "bb"}, kSignal);
             f.numbers("x_axis", {1, 2}, false, {});
         },
         readNexusNox, "has no signal dataset"},
        {"axis of variable-length strings",
         [](const std::string& p) {
             Hdf5Nexus f(p);
             f.numbers("z", {3}, false, kSignal);
             f.strings("x", {"a", "bb", "ccc"}, kX);
         },
         readNexus, "the axis entry/data/x does not hold numbers"},
        {"HDF4 signal of characters",
         [](const std::string& p) {
             StderrNotifier messages;
             kestrel::NexusHandle h{nullptr, messages};
             NXopen(p.c_str(), NXACC_CREATE4, &h.handle);
             nxMakeOpenGroup(h, "entry", "NXentry");
             nxMakeOpenGroup(h, "data", "NXdata");
             int length = 3, one = 1;
             NXmakedata(h, "z", NX_CHAR, 1, &length);
             NXopendata(h, "z");
             NXputdata(h, "abc");
             NXputattr(h, "signal", &one, 1, NX_INT32);
             NXclosedata(h);
             NXclose(&h.handle);
         },
         readNexus, "the signal entry/data/z (3) holds text, not numbers"},
        {"named pipe", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, readNexus,
         "not a regular file"},
        {"NOX named pipe", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, readNexusNox,
         "not a regular file"},
        {"folder", [](const std::string& p) { fs::create_directory(p); }, readNexus,
         "not a regular file"},
        {"HDF4 attribute that overruns a buffer of the HDF library",
         [](const std::string& p) {
             fs::copy_file(NEXUS_TEST_DIR "/damaged-hdf4-attribute.nxs", p);
         },
         readNexus, "the HDF library failed while reading", false},
        {"HDF4 file on which the HDF library overruns a stack buffer while opening it",
         [](const std::string& p) { fs::copy_file(NEXUS_TEST_DIR "/damaged-hdf4-block.nxs", p); },
         readNexusNox, "the HDF library failed while reading", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("bad" + std::to_string(n++) + ".nxs");
        c.build(path);
        silenceNexusLibrary();
        spectre s = pattern(2, 2);
        s.com = "before";
        std::optional<IoError> error;
        bool read = false;
        const std::string terminal = captureTerminal([&] {
            try {
                read = c.read(s, path, messages, {});
            } catch (const IoError& e) {
                error = e;
            }
        });
        EXPECT_FALSE(read);
        ASSERT_TRUE(error) << "no error";
        EXPECT_EQ(error->path(), path);
        EXPECT_NE(error->reason().find(c.reason), std::string::npos) << error->reason();
        if (c.quiet) EXPECT_EQ(terminal, "");
        EXPECT_EQ(s.nx, 2);
        EXPECT_EQ(s.z, pattern(2, 2).z);
        EXPECT_EQ(s.com, "before");
    }
}

// A file found by fuzzing on which the HDF5 library loops for minutes reading a
// variable-length "signal" attribute: the read is stopped at its time limit with an error,
// and the spectrum keeps what it held.
TEST_F(NexusFaults, AFileOnWhichTheLibraryLoopsIsStoppedAtTheTimeLimit) {
    const std::string path = file("loop.nxs");
    fs::copy_file(NEXUS_TEST_DIR "/hdf5-vlen-attribute-loop.nxs", path);
    NexusOptions options;
    options.timeLimitSeconds = 1;
    spectre s = pattern(2, 2);
    try {
        readNexus(s, path, messages, options);
        FAIL() << "read";
    } catch (const IoError& e) {
        EXPECT_EQ(e.path(), path);
        EXPECT_EQ(e.reason(), "the HDF library did not finish reading within 1 s; the file is "
                              "damaged");
    }
    EXPECT_EQ(s.z, pattern(2, 2).z);
}

// A title of variable length (as h5py writes a str) is read as any other.
TEST_F(NexusFaults, AVariableLengthTitleIsTheComment) {
    const std::string path = file("title.nxs");
    {
        Hdf5Nexus f(path);
        f.numbers("z", {3}, false, kSignal);
        f.numbers("x", {3}, false, kX);
        f.strings("title", {"h5py text"}, {}, f.entry());
    }
    spectre s;
    s.com = "kept";
    ASSERT_TRUE(readNexus(s, path, messages));
    EXPECT_EQ(s.nx, 3);
    EXPECT_EQ(s.com, "h5py text");
}

// What the readers of the other formats do with a named pipe: refuse it at once.
TEST_F(NexusFaults, InputFilesMustBeRegularFiles) {
    // Opening a pipe for reading waits until some process opens it for writing. None does here, so
    // code that opened it before checking its kind would hang the test instead of failing it.
    const std::string pipe = file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(fileExists(pipe)) << "the check itself does not block";
    try {
        requireRegularFile(pipe);
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.reason(), "not a regular file");
    }
    EXPECT_THROW(readFileBytes(pipe), IoError);
    // A folder is refused through the same call, so the check is for regular files and not just
    // against pipes.
    EXPECT_THROW(readFileBytes(dir.string()), IoError);
}

namespace {

// ---- saves that fail part-way ----

enum class Outcome { Saved, Refused, IoErrorNamingTarget, OtherError, Crashed };

// Runs save in a child process whose files may not grow beyond limit bytes; SIGXFSZ is
// ignored, so a write beyond the limit fails as on a full disk.
Outcome withFileLimit(rlim_t limit, const std::function<bool()>& save, const std::string& target) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        int code = 4;
        try {
            code = save() ? 0 : 1;
        } catch (const IoError& e) {
            code = e.path() == target ? 2 : 3;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return Outcome::Crashed;
    return static_cast<Outcome>(WEXITSTATUS(status));
}

// Values that compress little, so the files are about as large as their data.
spectre noisy(int nx, int ny, double seed) {
    // pattern supplies the shape and the other fields, and only z is replaced. Counting from n + 1
    // keeps the first value from being sin(0) for each seed; different seeds give different data,
    // so old and new contents can be told apart.
    spectre s = pattern(nx, ny);
    for (std::size_t n = 0; n < s.size(); ++n) s.z[n] = std::sin(seed * (n + 1)) * 1e6;
    return s;
}

// Counts the direct entries of the folder, subfolders included, but not one named "config".
std::size_t filesIn(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != "config") ++n;
    return n;
}

} // namespace

// Every save, at every size the disk may run out: it either succeeds with a file that reads
// back, or fails with an I/O error naming the file, leaving the old file byte for byte and
// no temporary file. The library's own crashes stay in the writing process.
TEST_F(NexusFaults, SavesThatRunOutOfSpaceLeaveTheOldFile) {
    enum class Kind { Nexus, Replace, Hdf };
    struct Case {
        const char* name;
        NexusFileFormat format;
        Kind kind;
        bool oldFile;
        spectre first, second;
    };
    const Case cases[] = {
        {"new HDF4 map", NexusFileFormat::Hdf4, Kind::Nexus, false, {}, noisy(40, 30, 1.1)},
        {"new HDF5 map", NexusFileFormat::Hdf5, Kind::Nexus, false, {}, noisy(40, 30, 1.1)},
        {"HDF4 update", NexusFileFormat::Hdf4, Kind::Nexus, true, noisy(40, 30, 1.1),
         noisy(40, 30, 2.3)},
        {"HDF5 update", NexusFileFormat::Hdf5, Kind::Nexus, true, noisy(40, 30, 1.1),
         noisy(40, 30, 2.3)},
        {"HDF4 curve update", NexusFileFormat::Hdf4, Kind::Nexus, true, noisy(900, 1, 1.7),
         noisy(900, 1, 0.3)},
        {"HDF4 replacement", NexusFileFormat::Hdf4, Kind::Replace, true, noisy(20, 10, 1.1),
         noisy(40, 30, 2.3)},
        {"HDF5 replacement", NexusFileFormat::Hdf5, Kind::Replace, true, noisy(20, 10, 1.1),
         noisy(40, 30, 2.3)},
        {"plain HDF", NexusFileFormat::Hdf5, Kind::Hdf, true, noisy(20, 10, 1.1),
         noisy(40, 30, 2.3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setNewNexusFileFormat(c.format);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        const std::string target = (folder / "run.nxs").string();
        auto save = [&](const spectre& s) {
            switch (c.kind) {
            case Kind::Nexus:
                return saveNexus(s, target, saving());
            case Kind::Replace:
                replaceNexusFile(s, target, saving());
                return true;
            case Kind::Hdf:
                saveHdf(s, target, saving());
                return true;
            }
            return false;
        };
        // The size of a whole save, to choose the limits around it.
        if (c.oldFile) ASSERT_TRUE(save(c.first));
        ASSERT_TRUE(save(c.second));
        const std::uintmax_t whole = fs::file_size(target);
        fs::remove(target);
        if (c.oldFile) ASSERT_TRUE(save(c.first));
        std::string before = c.oldFile ? readAll(target) : std::string();

        std::vector<rlim_t> limits = {0, 1, 512, 2048, 4096, 8192, whole - 1, whole + 65536};
        for (int k = 1; k < 12; ++k) limits.push_back(whole * k / 12);
        int failed = 0;
        for (const rlim_t limit : limits) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            const Outcome o = withFileLimit(
                limit, [&] { return save(c.second); }, target);
            ASSERT_TRUE(o == Outcome::Saved || o == Outcome::IoErrorNamingTarget)
                << static_cast<int>(o);
            EXPECT_EQ(filesIn(folder), c.oldFile || o == Outcome::Saved ? 1u : 0u)
                << "no temporary file is left";
            if (o == Outcome::Saved) {
                if (c.kind != Kind::Hdf) {
                    spectre back;
                    ASSERT_TRUE(readNexus(back, target, messages));
                    EXPECT_EQ(back.z, c.second.z);
                }
                // The next limit starts again from the old file.
                if (c.oldFile) {
                    fs::remove(target);
                    ASSERT_TRUE(save(c.first));
                    before = readAll(target);
                } else {
                    fs::remove(target);
                }
                continue;
            }
            ++failed;
            if (c.oldFile) EXPECT_TRUE(readAll(target) == before) << "the old file is left whole";
        }
        EXPECT_GT(failed, 5) << "the limits reached into the save";
    }
}

// Saves refused before anything is written.
TEST_F(NexusFaults, ASpectrumWithoutPointsIsNotSaved) {
    const spectre empty;
    const std::function<void(const std::string&)> saves[] = {
        [&](const std::string& p) { saveNexus(empty, p, saving()); },
        [&](const std::string& p) { saveHdf(empty, p, saving()); },
        [&](const std::string& p) { replaceNexusFile(empty, p, saving()); },
    };
    for (const auto& save : saves) {
        try {
            save(file("empty.hdf"));
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_EQ(e.path(), file("empty.hdf"));
            EXPECT_EQ(e.reason(), "the spectrum has no points");
        }
        EXPECT_EQ(filesIn(dir), 0u);
    }
}

TEST_F(NexusFaults, ReplacingKeepsTheModeOfTheOldFile) {
    for (const NexusFileFormat f : {NexusFileFormat::Hdf4, NexusFileFormat::Hdf5}) {
        setNewNexusFileFormat(f);
        for (const auto& [name, save] :
             std::vector<std::pair<std::string, std::function<void(const std::string&)>>>{
                 {"update.nxs",
                  [this](const std::string& p) { saveNexus(pattern(5, 4), p, saving()); }},
                 {"replace.nxs",
                  [this](const std::string& p) { replaceNexusFile(pattern(6, 4), p, saving()); }},
                 {"plain.hdf",
                  [this](const std::string& p) { saveHdf(pattern(6, 4), p, saving()); }},
             }) {
            SCOPED_TRACE(name + " " + formatName(f));
            const std::string path = file(name);
            save(path);
            ::chmod(path.c_str(), 0640);
            save(path);
            struct stat st {};
            ::stat(path.c_str(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0640u);
            fs::remove(path);
        }
    }
}

// The file names itself by its final name, not by the temporary one it was written as.
TEST_F(NexusFaults, TheFileNameAttributeIsTheFinalName) {
    for (const NexusFileFormat f : {NexusFileFormat::Hdf4, NexusFileFormat::Hdf5}) {
        SCOPED_TRACE(formatName(f));
        setNewNexusFileFormat(f);
        const std::string path = file("named-" + formatName(f) + ".nxs");
        ASSERT_TRUE(saveNexus(pattern(3, 2), path, saving()));
        kestrel::NexusHandle h{nullptr, messages};
        ASSERT_EQ(NXopen(path.c_str(), NXACC_READ, &h.handle), NX_OK);
        char name[1024] = {};
        int length = sizeof name - 1, type = NX_CHAR;
        ASSERT_EQ(NXgetattr(h, "file_name", name, &length, &type), NX_OK);
        NXclose(&h.handle);
        EXPECT_EQ(std::string(name), path);
    }
}

// A 3D spectrum keeps its plane k = 0 only, and the save says so.
TEST_F(NexusFaults, SavingAStackSaysOnlyItsFirstPlaneIsKept) {
    spectre s = pattern(4, 3);
    s.nom = "stack";
    s.resize(4, 3, 5);
    RecordingNotifier rec;
    ScopedNotifier scope(messages, rec);
    ExperimentLog experiment;
    experiment.start((dir / "boite").string(), "nexus");
    log = &experiment;
    const std::string path = file("stack.nxs");
    ASSERT_TRUE(saveNexus(s, path, saving()));
    saveHdf(s, file("stack.hdf"), saving());
    const std::string logged = readAll(experiment.currentPath());
    log = nullptr;
    const std::string said = "only the plane k = 0 of the 5 planes of stack is saved in " + path;
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[0].text, said);
    EXPECT_EQ(rec.messages[0].kind, MessageKind::Warning);
    EXPECT_NE(logged.find(said + "\r\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("stack.hdf\r\n"), std::string::npos) << logged;

    rec.messages.clear();
    ASSERT_TRUE(saveNexus(pattern(4, 3), file("map.nxs"), saving()));
    EXPECT_TRUE(rec.messages.empty()) << "a 2D spectrum says nothing";
}

// When the HDF helper cannot be started (here: too few file descriptors left for what it is
// handed), reads and saves are refused with the reason; the libraries never run in the
// program itself, where a damaged file would take every spectrum with it.
TEST_F(NexusFaults, NoProcessForTheLibrariesRefusesTheReadOrSave) {
    const std::string damaged = NEXUS_TEST_DIR "/longnames/member5000.nxs";
    const std::string target = file("saved.nxs");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The undefined-behaviour sanitizer checks an object's type through a pipe the first
        // time it meets the type: let it meet IoError while descriptors are still free.
        try {
            throw IoError("x", "y");
        } catch (const IoError& e) {
            if (e.path().empty()) ::_exit(1);
        }
        const rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        std::vector<int> opened;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) opened.push_back(fd);
        // Four left: the helper's request and answer files and its pipe take them all, and the
        // descriptors it moves its own out of the way with find none.
        for (int k = 1; k <= 4; ++k) ::close(opened[opened.size() - static_cast<std::size_t>(k)]);
        int refused = 0;
        // Which of the helper's files is the first to find no descriptor depends on what else
        // the process holds (the sanitizers' own files included).
        auto says = [](const IoError& e, const std::string& path) {
            return e.path() == path && e.reason().rfind("cannot", 0) == 0 &&
                   e.reason().find("HDF helper") != std::string::npos &&
                   e.reason().find("Too many open files") != std::string::npos;
        };
        try {
            spectre s;
            readNexus(s, damaged, messages);
        } catch (const IoError& e) {
            refused += says(e, damaged);
        }
        try {
            saveNexus(pattern(3, 2), target, saving());
        } catch (const IoError& e) {
            refused += says(e, target);
        }
        ::_exit(refused == 2 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the read ran the library in the process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(target));
}

// The same when the memory files that carry the request cannot grow (here: a file size limit
// of 0, which holds for files in memory too).
TEST_F(NexusFaults, NoMemoryForTheRequestRefusesTheReadOrSave) {
    const std::string damaged = NEXUS_TEST_DIR "/longnames/member5000.nxs";
    const std::string target = file("saved.nxs");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        const std::string why =
            "not enough memory to hand the data to the HDF helper; nothing was ";
        int refused = 0;
        try {
            spectre s;
            readNexus(s, damaged, messages);
        } catch (const IoError& e) {
            refused += e.path() == damaged && e.reason() == why + "read";
        }
        try {
            saveNexus(pattern(3, 2), target, saving());
        } catch (const IoError& e) {
            refused += e.path() == target && e.reason() == why + "written";
        }
        ::_exit(refused == 2 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(target));
}
