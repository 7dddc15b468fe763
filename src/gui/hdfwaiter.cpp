#include "gui/hdfwaiter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QSocketNotifier>
#include <QTimer>

namespace kestrel {

void HdfProgressWaiter::wait(HelperJob& job) {
    // A short job: events are handled, but not the user's, so nothing can be started or
    // changed meanwhile.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kDialogDelayMs) {
        if (job.poll(10)) return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    const QString file = QString::fromStdString(job.path());
    QProgressDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("HdfProgress"));
    dialog.setWindowTitle(QStringLiteral("Kestrel driver"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setLabelText(
        (job.writing() ? QStringLiteral("Writing %1") : QStringLiteral("Reading %1")).arg(file));
    dialog.setRange(0, 0); // no measure of the part done: a busy bar
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);

    QEventLoop loop;
    QSocketNotifier said(job.eventFd(), QSocketNotifier::Read);
    QTimer clockTick; // the helper's time limit, which no event announces
    clockTick.setInterval(200);
    auto check = [&] {
        if (job.poll(0)) loop.quit();
    };
    QObject::connect(&said, &QSocketNotifier::activated, &loop, check);
    QObject::connect(&clockTick, &QTimer::timeout, &loop, check);
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
        job.cancel();
        loop.quit();
    });
    dialog.show();
    clockTick.start();
    if (!job.poll(0)) loop.exec();
    job.poll(-1);
}

} // namespace kestrel
