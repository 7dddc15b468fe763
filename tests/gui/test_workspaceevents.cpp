#include "gui/workspaceevents.h"
#include "workspace/workspace.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace kestrel;

class WorkspaceEventsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A change made by any event reaches the signal once the loop has handled it, with
    // no call to publish.
    void theEventLoopPublishesWhatItsEventsChanged() {
        Workspace ws;
        ChangePublisher publisher(ws);
        WorkspaceEvents events(ws);
        QSignalSpy spy(&events, &WorkspaceEvents::spectrumChanged);
        QTimer::singleShot(0, [&] { ws.liste2D.create("M", 2, 2, 1); });
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("M"));
        QCOMPARE(spy.at(0).at(2).value<SpectrumChange>(), SpectrumChange::Inserted);
        QTest::qWait(50);
        QCOMPARE(spy.size(), 1); // told once
    }

    void requestsInOneFrameMakeOneRedraw() {
        int redraws = 0;
        QObject owner;
        RedrawScheduler scheduler([&] { ++redraws; }, &owner);
        for (int n = 0; n < 100; ++n) scheduler.request();
        QVERIFY(scheduler.pending());
        QTRY_COMPARE(redraws, 1);
        QTest::qWait(3 * RedrawScheduler::kFrameMs);
        QCOMPARE(redraws, 1);
    }

    // A redraw that asks for another (its own publishing heard back) waits for the next
    // frame: no loop takes the event loop over.
    void aRedrawThatAsksAgainRunsOncePerFrame() {
        int redraws = 0;
        QObject owner;
        RedrawScheduler* scheduler = nullptr;
        scheduler = new RedrawScheduler(
            [&] {
                ++redraws;
                scheduler->request();
            },
            &owner);
        QElapsedTimer clock;
        clock.start();
        scheduler->request();
        int ticks = 0;
        QTimer other;
        QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
        other.start(1);
        QTest::qWait(200);
        const qint64 elapsed = clock.elapsed();
        QVERIFY(redraws >= 2);
        QVERIFY2(redraws <= elapsed / RedrawScheduler::kFrameMs + 1,
                 qPrintable(QString::number(redraws)));
        QVERIFY(ticks > redraws); // the other events still run
    }
};

QTEST_MAIN(WorkspaceEventsTest)
#include "test_workspaceevents.moc"
