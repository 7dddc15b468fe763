// Waiting for the HDF helper in the desktop program: events go on meanwhile, a read that
// takes more than a moment shows the "HdfProgress" dialog, and its Cancel stops the helper.
// The slow and hanging helpers are fake_hdf_helper (KESTREL_HDF_HELPER).

#include "common/errors.h"
#include "common/notifier.h"
#include "files/hdfhelper.h"
#include "files/nexus.h"
#include "gui/hdfwaiter.h"
#include "store/spectre.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace kestrel;

namespace {

spectre smallMap() {
    spectre s;
    s.resize(3, 2, 1);
    for (std::size_t n = 0; n < s.size(); ++n) {
        s.z[n] = 10.0 * static_cast<double>(n);
        s.mon[n] = 1;
    }
    return s;
}

QProgressDialog* progressDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("HdfProgress") && w->isVisible())
            return qobject_cast<QProgressDialog*>(w);
    return nullptr;
}

} // namespace

class HdfWaiterTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString map;
    RecordingNotifier messages;
    NexusCompression compression;

    void fake(const char* what) {
        qputenv("KESTREL_REAL_HDF_HELPER", QByteArray::fromStdString(hdfHelperPath()));
        qputenv("KESTREL_HDF_HELPER", FAKE_HDF_HELPER);
        qputenv("KESTREL_FAKE_HDF", what);
    }

private Q_SLOTS:
    void init() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        map = dir.path() + "/map.nxs";
        QFile::remove(map);
        QVERIFY(saveNexus(smallMap(), map.toStdString(), {messages, nullptr, compression}));
    }
    void cleanup() {
        qunsetenv("KESTREL_HDF_HELPER");
        qunsetenv("KESTREL_FAKE_HDF");
        qunsetenv("KESTREL_REAL_HDF_HELPER");
    }

    void eventsGoOnAndASlowReadShowsItsDialog() {
        fake("delay:900");
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(50);
        QString shown;
        QTimer::singleShot(700, [&] {
            if (QProgressDialog* d = progressDialog()) shown = d->labelText();
        });
        HdfProgressWaiter waiter(nullptr);
        NexusOptions options;
        options.waiter = &waiter;
        spectre s;
        QVERIFY(readNexus(s, map.toStdString(), messages, options));
        QCOMPARE(s.z, smallMap().z);
        QVERIFY2(ticks >= 8, qPrintable(QString::number(ticks)));
        QCOMPARE(shown, QStringLiteral("Reading ") + map);
        QVERIFY(!progressDialog());
    }

    void cancelStopsTheHelper() {
        fake("hang");
        QTimer::singleShot(700, [] {
            if (QProgressDialog* d = progressDialog())
                if (auto* cancel = d->findChild<QPushButton*>())
                    QTest::mouseClick(cancel, Qt::LeftButton);
        });
        HdfProgressWaiter waiter(nullptr);
        NexusOptions options;
        options.waiter = &waiter;
        spectre s = smallMap();
        s.z[0] = -1;
        QElapsedTimer clock;
        clock.start();
        try {
            readNexus(s, map.toStdString(), messages, options);
            QFAIL("no error");
        } catch (const IoError& e) {
            QCOMPARE(QString::fromStdString(e.reason()),
                     QStringLiteral("reading was cancelled; nothing was read"));
        }
        QVERIFY(clock.elapsed() < 10'000);
        QCOMPARE(s.z[0], -1.0);
        QVERIFY(!progressDialog());
    }
};

QTEST_MAIN(HdfWaiterTest)
#include "test_hdfwaiter.moc"
