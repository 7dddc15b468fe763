// How the program runs the HDF helper: finding it, refusing to read or write when it is
// missing, and turning every way a helper can fail (a crash, a loop, a stop, a refusal, a
// user's cancel, the program's own end) into an error naming the file, with the file left as
// it was. The misbehaving helpers are fake_hdf_helper, chosen through KESTREL_HDF_HELPER.

#include "nexustestutil.h"

#include "common/errors.h"
#include "files/hdfhelper.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

using namespace kestrel;
using namespace nexustest;

namespace {

// Runs with another helper, or the fake one doing what, for the length of a test.
class HelperTest : public NexusTest {
protected:
    void TearDown() override {
        ::unsetenv("KESTREL_HDF_HELPER");
        ::unsetenv("KESTREL_FAKE_HDF");
        ::unsetenv("KESTREL_REAL_HDF_HELPER");
        NexusTest::TearDown();
    }
    void useHelper(const std::string& path) { ::setenv("KESTREL_HDF_HELPER", path.c_str(), 1); }
    void fake(const std::string& what) {
        ::setenv("KESTREL_REAL_HDF_HELPER", hdfHelperPath().c_str(), 1);
        useHelper(FAKE_HDF_HELPER);
        ::setenv("KESTREL_FAKE_HDF", what.c_str(), 1);
    }
    // A small map saved by the real helper.
    std::string savedMap(const std::string& name) {
        const std::string path = file(name);
        EXPECT_TRUE(saveNexus(pattern(4, 3), path, saving()));
        return path;
    }
};

std::optional<IoError> errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const IoError& e) {
        return e;
    }
    return std::nullopt;
}

// Cancels the job after it has been polled a few times.
class CancellingWaiter : public HelperWaiter {
public:
    void wait(HelperJob& job) override {
        for (int k = 0; k < 3; ++k)
            if (job.poll(20)) return;
        path = job.path();
        writing = job.writing();
        job.cancel();
        job.poll(-1);
    }
    std::string path;
    bool writing = false;
};

} // namespace

TEST_F(HelperTest, TheHelperIsFoundBesideTheProgramOrWhereTheEnvironmentSays) {
    const std::string beside = (fs::path(FAKE_HDF_HELPER).parent_path() / "kestrel-hdf").string();
    EXPECT_EQ(hdfHelperPath(), beside) << "the tests run from the build tree's bin/";
    useHelper("/elsewhere/kestrel-hdf");
    EXPECT_EQ(hdfHelperPath(), "/elsewhere/kestrel-hdf");
}

// The program never falls back on running the libraries itself.
TEST_F(HelperTest, AMissingOrUnrunnableHelperRefusesTheReadOrSave) {
    const std::string map = savedMap("map.nxs");
    const std::string notRunnable = file("kestrel-hdf");
    std::ofstream(notRunnable) << "not a program\n";
    struct Case {
        std::string helper;
        const char* why;
    };
    const Case cases[] = {
        {"/nonexistent/kestrel-hdf", "(No such file or directory)"},
        {notRunnable, "(Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helper);
        useHelper(c.helper);
        spectre s = pattern(2, 2);
        const auto read = errorOf([&] { readNexus(s, map, messages); });
        ASSERT_TRUE(read);
        EXPECT_EQ(read->path(), map);
        EXPECT_EQ(read->reason(),
                  "cannot start the HDF helper " + c.helper + " " + c.why + "; nothing was read");
        EXPECT_EQ(s.z, pattern(2, 2).z);
        const std::string target = file("new.nxs");
        const auto saved = errorOf([&] { saveNexus(pattern(3, 2), target, saving()); });
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->reason(), "cannot start the HDF helper " + c.helper + " " + c.why +
                                       "; nothing was written");
        EXPECT_FALSE(fs::exists(target));
    }
}

// A helper that crashes, loops, stops or refuses gives an error naming the file; a save
// leaves the file that stood there byte for byte and no temporary file.
TEST_F(HelperTest, EveryFailureOfTheHelperIsAnErrorNamingTheFile) {
    const std::string map = savedMap("map.nxs");
    const std::string before = readAll(map);
    struct Case {
        const char* fake;
        bool save;
        const char* reason;
    };
    const Case cases[] = {
        {"crash", false, "the HDF library failed while reading (signal 6); the file is damaged"},
        {"crash", true, "the HDF library failed while writing (signal 6); is the disk full?"},
        {"hang", false, "the HDF library did not finish reading within 1 s; the file is damaged"},
        {"stop", true, "the HDF library did not finish writing within 1 s; is the disk stalled?"},
        {"say", false, "refused by the helper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fake) + (c.save ? " save" : " read"));
        fake(c.fake);
        RecordingNotifier rec;
        ScopedNotifier scope(messages, rec);
        NexusOptions options;
        options.timeLimitSeconds = 1;
        spectre s = pattern(2, 2);
        const auto error = errorOf([&] {
            if (c.save)
                saveNexus(pattern(4, 3), map, saving(), options);
            else
                readNexus(s, map, messages, options);
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), map);
        EXPECT_EQ(error->reason(), c.reason);
        EXPECT_EQ(s.z, pattern(2, 2).z);
        EXPECT_TRUE(readAll(map) == before);
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_TRUE(e.path() == map || e.path().filename() == "config")
                << e.path() << " is left behind";
        if (std::string(c.fake) == "say") {
            ASSERT_EQ(rec.messages.size(), 2u) << "what the helper showed is shown here";
            EXPECT_EQ(rec.messages[0].text, "first");
            EXPECT_EQ(rec.messages[0].kind, MessageKind::Warning);
            EXPECT_EQ(rec.messages[1].title, "title");
        }
    }
}

TEST_F(HelperTest, AWaiterCanCancelAReadOrASave) {
    const std::string map = savedMap("map.nxs");
    const std::string before = readAll(map);
    fake("hang");
    CancellingWaiter waiter;
    NexusOptions options;
    options.waiter = &waiter;
    spectre s = pattern(2, 2);
    const auto read = errorOf([&] { readNexus(s, map, messages, options); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->reason(), "reading was cancelled; nothing was read");
    EXPECT_EQ(waiter.path, map);
    EXPECT_FALSE(waiter.writing);
    const auto saved = errorOf([&] { saveNexus(pattern(4, 3), map, saving(), options); });
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->reason(), "writing was cancelled; the file was left as it was");
    EXPECT_TRUE(waiter.writing);
    EXPECT_TRUE(readAll(map) == before);
}

// A helper caught in a library's endless loop does not outlive the program that started it.
TEST_F(HelperTest, TheHelperEndsWithTheProgram) {
    const std::string map = savedMap("map.nxs");
    const std::string pidFile = file("helper.pid");
    fake("pidfile:" + pidFile);
    std::fflush(nullptr);
    const pid_t program = ::fork();
    if (program == 0) {
        RecordingNotifier quiet;
        ScopedNotifier scope(messages, quiet);
        spectre s;
        try {
            readNexus(s, map, messages);
        } catch (...) {
        }
        ::_exit(0);
    }
    pid_t helper = 0;
    for (int k = 0; k < 500 && helper <= 0; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the file appears
        std::ifstream(pidFile) >> helper;
    }
    ASSERT_GT(helper, 0);
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, helper, 0));
    ASSERT_GE(handle, 0);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    pollfd ended{handle, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 10'000), 1) << "the helper is still running";
    ::close(handle);
}

// Requests and answers: numbers, texts and arrays of doubles (placed 8-byte aligned) read
// back as written, large ones included; an answer cut short is an error.
TEST(HelperWire, RecordsReadBackAsWritten) {
    const int fd = newMemoryFile("test", "test");
    std::vector<double> big(3 << 18);
    for (std::size_t n = 0; n < big.size(); ++n) big[n] = 0.5 * static_cast<double>(n);
    {
        WireWriter out(fd);
        out.number(7);
        out.text("abc");
        out.doubles(big.data(), 3);
        out.text(std::string(70000, 'x'));
        double* in = out.doubles(big.size());
        std::copy(big.begin(), big.end(), in);
        out.real(-2.5);
        out.doubles(nullptr, 0);
        out.finish();
    }
    const MappedFile file(fd);
    WireReader in(file.bytes(), "answer");
    EXPECT_EQ(in.number(), 7u);
    EXPECT_EQ(in.text(), "abc");
    const auto three = in.doubles();
    EXPECT_EQ(std::vector<double>(three.begin(), three.end()), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(in.text(), std::string(70000, 'x'));
    const auto all = in.doubles();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(all.data()) % 8, 0u);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), big.begin(), big.end()));
    EXPECT_EQ(in.real(), -2.5);
    EXPECT_TRUE(in.doubles().empty());
    try {
        in.number();
        ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
        EXPECT_EQ(e.reason(), "the HDF helper's answer was cut short");
    }
}
