// The converter as a program: exit codes, messages, formats chosen by name or extension,
// and the locale's decimal separator.

#include "files/formats.h"
#include "files/kora.h"
#include "files/spectrumfile.h"
#include "fileutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <sys/stat.h>

using namespace kestrel;
using namespace kestrel::test;

namespace {

struct ToolRun {
    int code;
    std::string out, err;
};

ToolRun convert(const QStringList& args, const QString& locale = QStringLiteral("C.UTF-8")) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KESTREL_CONVERT), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

class Convert : public ::testing::Test {
protected:
    void SetUp() override {
        spectre s = sample(3, 2, 1, "ignored");
        s.com = "to convert";
        s.typX = "deg";
        s.moniteur = 12.5;
        s.setCondition("lambda", 6);
        saveSpectre(s, t.path("in.2D"));
    }
    TempFolder t;
};

} // namespace

TEST_F(Convert, InfoSummarisesTheSpectrum) {
    const ToolRun r = convert({"--info", q(t.path("in.2D"))});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "name: in\nsizes: 3 x 2 x 1\ntypX: deg\ntypY: \ntypZ: \ncomment: to convert\n"
        "monitor: 12.5\nconditions: 1\n  lambda = 6\nmin: 0\nmax: 7.5\ntotal: 22.5\nsigma: no\n");
}

TEST_F(Convert, OldVersionPicksAFreeNameAndPrintsIt) {
    for (const char* expected : {"out.spe", "out1.spe"}) {
        const ToolRun r = convert({q(t.path("in.2D")), q(t.path("out")), "--to", "old"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, t.path(expected) + "\n");
    }
    const ToolRun back = convert({"--info", "--name", "N", q(t.path("out1.spe"))});
    EXPECT_NE(back.out.find("name: N\nsizes: 3 x 2 x 1\ntypX: deg\n"), std::string::npos);
}

TEST_F(Convert, AsciiUsesTheCommaOfAFrenchLocale) {
    spectre s = sample(1, 1, 1);
    s.x[0] = 2.5;
    saveSpectre(s, t.path("one.1D"));
    ASSERT_EQ(convert({q(t.path("one.1D")), q(t.path("fr.txt"))}, "fr_FR.UTF-8").code, 0);
    EXPECT_EQ(readBytes(t.path("fr.txt")), "\r\n1\r\n1\r\n1\r\n2,5\t-0,5\t0\t0\r\n");
    ASSERT_EQ(convert({q(t.path("one.1D")), q(t.path("c.txt"))}).code, 0);
    EXPECT_EQ(readBytes(t.path("c.txt")), "\r\n1\r\n1\r\n1\r\n2.5\t-0.5\t0\t0\r\n");
}

TEST_F(Convert, ExitCodes) {
    struct Case {
        QStringList args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "an input and an output file needed"},
        {{q(t.path("in.2D")), q(t.path("x.unknown"))}, 2, "use --to"},
        {{"--from", "bogus", q(t.path("in.2D")), q(t.path("x.2D"))}, 2, "unknown format 'bogus'"},
        {{q(t.path("in.2D")), q(t.path("x.uxd"))}, 2, "cannot be written"},
        {{"--mzo", "1,2,3", q(t.path("in.2D")), q(t.path("x.2D"))}, 2, "six integers"},
        {{q(t.path("missing.2D")), q(t.path("x.2D"))}, 1, "missing.2D: cannot open"},
        {{"--from", "kora", q(t.path("in.2D")), q(t.path("x.2D"))}, 1, "too short"},
        {{"--mzo", "1,10,1,10,4,2000", "--from", "mzo", q(t.path("in.2D")), q(t.path("x.2D"))},
         1,
         "standard size"},
        {{q(t.path("in.2D")), q(t.path("no/folder/x.2D"))}, 1, "no/folder/x.2D"},
    };
    for (const Case& c : cases) {
        const ToolRun r = convert(c.args);
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(Convert, KoraByExtensionRoundTrip) {
    spectre s = sample(128, 128, 1);
    for (double& z : s.z.writable()) z = static_cast<double>(static_cast<int>(z) % 1000);
    saveSpectre(s, t.path("big.2D"));
    ASSERT_EQ(convert({q(t.path("big.2D")), q(t.path("k.dat"))}).code, 0);
    ASSERT_EQ(convert({q(t.path("k.dat")), q(t.path("back.2D"))}).code, 0);
    spectre r;
    openSpectre(r, t.path("back.2D"));
    EXPECT_EQ(r.z, s.z);
    EXPECT_EQ(r.typX, "raw");
}

TEST_F(Convert, ForeignReadersByName) {
    writeBytes(t.path("c4.txt"), "comment\n1\n2\n1\n1,2,3,4\n5\t6\t7\t8\n");
    writeBytes(t.path("curve.00"), "h\n1\t10\n2\t20\n");
    struct Case {
        QStringList args;
        const char* expected;
    };
    const Case cases[] = {
        {{"--info", "--from", "columns4", q(t.path("c4.txt"))}, "name: c4\nsizes: 1 x 2 x 1\n"},
        {{"--info", "--from", "columns4", "--name", "X", q(t.path("c4.txt"))},
         "name: X\nsizes: 1 x 2 x 1\n"},
        {{"--info", q(t.path("curve.00"))}, "name: curve\nsizes: 2 x 1 x 1\n"},
    };
    for (const Case& c : cases) {
        const ToolRun r = convert(c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, std::string(c.expected).size()), c.expected);
    }
    const ToolRun r = convert({"--info", "--from", "columns4", q(t.path("c4.txt"))});
    EXPECT_NE(r.out.find("comment: comment\n"), std::string::npos);
    EXPECT_NE(r.out.find("total: 12\n"), std::string::npos);
}

// A named pipe or a folder given as input is refused at once by every reader: none waits
// for a writer that never comes.
TEST_F(Convert, EveryReaderRefusesWhatIsNotARegularFile) {
    const std::string pipe = t.path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const FileFormat& f : fileFormats()) {
        if (!f.read) continue;
        for (const std::string& input : {pipe, t.path("")}) {
            SCOPED_TRACE(std::string(f.name) + " " + input);
            QProcess p;
            p.start(
                QStringLiteral(KESTREL_CONVERT),
                {"--info", "--from", QString::fromUtf8(f.name.data(), f.name.size()), q(input)});
            const bool ended = p.waitForFinished(30000);
            if (!ended) p.kill();
            ASSERT_TRUE(ended) << "the reader blocks";
            EXPECT_EQ(p.exitCode(), 1);
            EXPECT_NE(p.readAllStandardError().toStdString().find("not a regular file"),
                      std::string::npos);
        }
    }
}

// Every writer replaces only regular files: a named pipe given as output is refused and
// stays a pipe, and a symbolic link is written through to its file and stays a link.
TEST_F(Convert, EveryWriterReplacesOnlyARegularFileAndFollowsLinks) {
    const std::string pipe = t.path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const FileFormat& f : fileFormats()) {
        // Old-version output names a base path, from which a free name is made.
        if (!f.write || f.name == "old") continue;
        const QString format = QString::fromUtf8(f.name.data(), f.name.size());
        SCOPED_TRACE(f.name);
        const ToolRun refused = convert({"--to", format, q(t.path("in.2D")), q(pipe)});
        EXPECT_EQ(refused.code, 1);
        EXPECT_NE(refused.err.find("not a regular file"), std::string::npos) << refused.err;
        struct stat st {};
        EXPECT_TRUE(::lstat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));

        const std::string file = t.path("real-" + std::string(f.name));
        const std::string link = t.path("link-" + std::string(f.name));
        writeBytes(file, "old");
        ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
        const ToolRun written = convert({"--to", format, q(t.path("in.2D")), q(link)});
        EXPECT_EQ(written.code, 0) << written.err;
        EXPECT_TRUE(::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        EXPECT_NE(readBytes(file), "old");
    }
    // Nothing else was left in the folder: no temporary file of a refused save.
    int entries = 0;
    for (const auto& e : QDir(t.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        entries += e.contains(QStringLiteral(".~")) ? 100 : 1;
    EXPECT_LT(entries, 100);
}
