// Every .seq file of sequences/ is one test: its comment directives give the fixture and
// the spectra, log lines, messages, variables and files the run must produce.

#include "golden.h"

#include "common/settings.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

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
