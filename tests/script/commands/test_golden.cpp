// Every .seq file of sequences/ is one test: its comment directives give the fixture and
// the spectra, log lines, messages, variables and files the run must produce.

#include "golden.h"

#include "common/settings.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <fstream>

using namespace kestrel;

namespace {

class GoldenSequence : public ::testing::TestWithParam<golden::Case> {};

std::string caseName(const ::testing::TestParamInfo<golden::Case>& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

} // namespace

TEST_P(GoldenSequence, ProducesWhatItsDirectivesSay) {
    QTemporaryDir config, work;
    ASSERT_TRUE(config.isValid() && work.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    initSettingsIdentity();
    const std::vector<std::string> errors =
        golden::runCase(GetParam().path, work.path().toStdString());
    for (const std::string& e : errors) ADD_FAILURE() << GetParam().path << ": " << e;
}

INSTANTIATE_TEST_SUITE_P(Sequences, GoldenSequence,
                         ::testing::ValuesIn(golden::casesIn(KESTREL_SEQUENCES)), caseName);

// A case the reader cannot read as written is refused with the line, instead of a mistyped
// expectation passing unchecked.
TEST(GoldenReader, RefusesCheckLinesItDoesNotUnderstand) {
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {";expcet 2D ACUP 128 128 1\n", "line 1: unknown directive \"expcet\""},
        {"; Prose first.\n;absent 1D\n", "line 2: \"absent\" takes 2 words, not 1"},
        {";var x 1 2\n", "\"var\" takes 2 words, not 3"},
        {";expect 1D\n", "\"expect\" takes at least 2 words, not 1"},
        {"; expect 2D ACUP\n", "a blank before the directive \"expect\""},
        {";| stray line\n", "a \"|\" line outside a file's lines"},
        {";separator ,,\n", "a separator is one character"},
        {";demo extra\n", "\"demo\" takes 0 words, not 1"},
    };
    QTemporaryDir config, work;
    ASSERT_TRUE(config.isValid() && work.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    initSettingsIdentity();
    const std::string path = work.filePath(QStringLiteral("case.seq")).toStdString();
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary) << c.text << "addcomment[\"ran\"];\n";
        const std::vector<std::string> errors = golden::runCase(path, work.path().toStdString());
        ASSERT_EQ(errors.size(), 1u) << c.text;
        EXPECT_NE(errors[0].find(c.fault), std::string::npos) << errors[0];
    }
}

TEST(GoldenReader, ReadsProseDirectivesAndFileLines) {
    QTemporaryDir config, work;
    ASSERT_TRUE(config.isValid() && work.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    initSettingsIdentity();
    const std::string path = work.filePath(QStringLiteral("case.seq")).toStdString();
    std::ofstream(path, std::ios::binary) << "; Prose, then an empty comment line.\n"
                                             ";\n"
                                             ";log ran\n"
                                             ";absent 1D nothing\n"
                                             "addcomment[\"ran\"];\n";
    EXPECT_EQ(golden::runCase(path, work.path().toStdString()), std::vector<std::string>{});
}
