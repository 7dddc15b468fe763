// Crash recovery of the desktop program: the program is killed with SIGKILL after reading
// files, and the next start offers what it held and restores it exactly.

#include "app/crashrecovery.h"
#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "files/session.h"
#include "files/spectrumfile.h"
#include "gui/filedrop.h"
#include "workspace/recovery.h"
#include "workspace/workspace.h"

#include "sessioncompare.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace kestrel;

namespace {

// A map and a curve with values no text keeps, saved as spectrum files.
void writeFiles(const QString& folder) {
    spectre map;
    map.nom = "map";
    map.clearTo(6, 5, 1);
    for (std::size_t n = 0; n < map.size(); ++n)
        map.z[n] = n % 4 == 0 ? std::numeric_limits<double>::infinity() : std::sqrt(n + 0.5);
    map.z[3] = std::numeric_limits<double>::quiet_NaN();
    map.com = "été";
    map.setCondition("T", 1.5);
    saveSpectre(map, (folder + QStringLiteral("/map.2d")).toStdString());
    spectre curve;
    curve.clearTo(7, 1, 1);
    for (int i = 0; i < 7; ++i) {
        curve.x[i] = 0.25 * i;
        curve.z[i] = -1.0 / (i + 3);
    }
    saveSpectre(curve, (folder + QStringLiteral("/curve.1d")).toStdString());
}

// The recovery file of a running program once it holds the spectrum of that name.
QString waitForRecoveryHolding(const QString& folder, const std::string& name, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        for (const QString& f :
             QDir(folder).entryList({QStringLiteral("recovery-*.nxs")}, QDir::Files)) {
            const QString path = folder + QLatin1Char('/') + f;
            try {
                for (const SessionSpectrum& s : readSession(path.toStdString()).spectra)
                    if (s.s.nom == name) return path;
            } catch (const std::exception&) {
                // being replaced: look again
            }
        }
        QTest::qWait(100);
    }
    return {};
}

} // namespace

class RecoveryWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    QString state, config, data;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(home.isValid());
        state = home.filePath(QStringLiteral("state"));
        config = home.filePath(QStringLiteral("config"));
        data = home.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        QDir().mkpath(config + QStringLiteral("/Kestrel"));
        writeFiles(data);
        // A snapshot every second: the test need not wait 30 s for the first.
        QSettings settings(config + QStringLiteral("/Kestrel/KestrelDriver.ini"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("Recovery/intervalSeconds"), 1);
        settings.sync();
        qputenv("XDG_STATE_HOME", state.toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    }

    void killedProgramIsRestoredAtTheNextStart() {
        // The program reads the files, writes its recovery file and is killed.
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_STATE_HOME"), state);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KESTRELDRIVER),
                      {data + QStringLiteral("/map.2d"), data + QStringLiteral("/curve.1d")});
        QVERIFY(program.waitForStarted());
        const QString folder = state + QStringLiteral("/kestrel");
        const QString left = waitForRecoveryHolding(folder, "curve", 60000);
        QVERIFY2(!left.isEmpty(), qPrintable(program.readAllStandardError()));
        QVERIFY(waitForRecoveryHolding(folder, "map", 5000) == left);
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished());
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFileInfo::exists(left));

        // What the killed program held, read here the same way.
        Workspace expected;
        QVERIFY(readDataFile(expected, data + QStringLiteral("/map.2d")));
        QVERIFY(readDataFile(expected, data + QStringLiteral("/curve.1d")));

        // The next start.
        Workspace ws;
        auto* principal = new Tprincipalform(ws);
        principal->show();
        createStartupWindows(principal);
        {
            CrashRecovery recovery(ws, principal);
            QString asked;
            recovery.askRestore = [&asked](const QString& text) {
                asked = text;
                return true;
            };
            recovery.offerLeftRecoveries();
            QVERIFY2(
                QRegularExpression(
                    QStringLiteral("^\\d+ spectra from the session that ended at \\d\\d:\\d\\d$"))
                    .match(asked)
                    .hasMatch(),
                qPrintable(asked));
            test::expectSameSpectrum(*expected.liste2D.find("map"), *ws.liste2D.find("map"));
            test::expectSameSpectrum(*expected.liste1D.find("curve"), *ws.liste1D.find("curve"));
            // Offered once: the left file goes once this program's file holds the spectra.
            recovery.writer()->flush();
            recovery.snapshot();
            recovery.endCleanly();
        }
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(leftRecoveries(folder.toStdString()).empty());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        delete principal;
    }

    void declinedFileIsKeptAndNotOfferedAgain() {
        const QString folder = state + QStringLiteral("/kestrel");
        {
            RecoveryClaim claim(folder.toStdString());
            RecoveryWriter writer(claim.path());
            Workspace w;
            w.liste1D.create("kept", 2, 1, 1);
            RecoveryTracker tracker;
            writer.post(tracker.take(w));
            writer.flush();
        } // left without a clean end
        Workspace ws;
        ws.liste1D.create("mine", 1, 1, 1);
        CrashRecovery recovery(ws, nullptr);
        int asked = 0;
        recovery.askRestore = [&asked](const QString&) {
            ++asked;
            return false;
        };
        recovery.offerLeftRecoveries();
        QCOMPARE(asked, 1);
        QVERIFY(ws.liste1D.find("mine") && !ws.liste1D.find("kept"));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/declined.nxs")));
        recovery.offerLeftRecoveries();
        QCOMPARE(asked, 1);
        recovery.endCleanly();
    }
};

QTEST_MAIN(RecoveryWindowTest)
#include "test_recovery.moc"
