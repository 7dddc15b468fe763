#include "app/crashrecovery.h"

#include "common/settings.h"
#include "gui/hdfwaiter.h"
#include "gui/messagebox.h"
#include "scriptwindow/interpreteurform.h"
#include "workspace/session.h"
#include "workspace/undo.h"
#include "workspace/workspace.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>

#include <filesystem>

namespace kestrel {

namespace {

namespace fs = std::filesystem;

int intervalSeconds() {
    const auto settings = openSettings();
    settings->beginGroup(QString::fromLatin1(CrashRecovery::kGroup));
    bool ok = false;
    const int seconds = settings
                            ->value(QString::fromLatin1(CrashRecovery::kIntervalKey),
                                    CrashRecovery::kDefaultIntervalSeconds)
                            .toInt(&ok);
    return ok && seconds >= 1 ? seconds : CrashRecovery::kDefaultIntervalSeconds;
}

// "14:32", with the day when it is not today.
QString endedAt(std::time_t when) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(when);
    if (t.date() == QDate::currentDate()) return t.toString(QStringLiteral("HH:mm"));
    return t.toString(QStringLiteral("HH:mm 'on' yyyy-MM-dd"));
}

// A file not restored stays beside as "declined.nxs", in place of the one kept before.
QString keepDeclined(const LeftRecovery& left, const QString& folder) {
    const std::string kept = (fs::path(folder.toStdString()) / "declined.nxs").string();
    std::error_code ec;
    fs::rename(left.path, kept, ec);
    removeLeftRecovery(left); // its lock file
    return QString::fromStdString(ec ? left.path : kept);
}

} // namespace

CrashRecovery::CrashRecovery(Workspace& ws, QWidget* window)
    : ws_(ws), window_(window), folder_(QString::fromStdString(recoveryFolder())) {
    try {
        claim_ = std::make_unique<RecoveryClaim>(folder_.toStdString());
        writer_ = std::make_unique<RecoveryWriter>(claim_->path());
    } catch (const std::exception& e) {
        showMessageBox(window_, QMessageBox::Warning, QStringLiteral("Recovery"),
                       QString::fromStdString(e.what()),
                       QStringLiteral("The program runs without crash recovery: save your work "
                                      "with File > Save session…"));
    }
    askRestore = [this](const QString& text) {
        return showMessageBox(window_, QMessageBox::Question, QStringLiteral("Recovery"), text,
                              QStringLiteral("Restore them? (No keeps the file as "
                                             "declined.nxs in ") +
                                  QDir::toNativeSeparators(folder_) + QStringLiteral(".)"),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) == QMessageBox::Yes;
    };
    timer_.setInterval(intervalSeconds() * 1000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        snapshot();
        removeRestoredOnceWritten();
    });
    if (writer_) timer_.start();
}

void CrashRecovery::followRunsOf(Tinterpreteurform* script) {
    // A run ends with the status "Paused" (a pause too, which is worth a snapshot).
    connect(script, &Tinterpreteurform::statusChanged, this, [this](const QString& status) {
        if (status == QLatin1String("Paused")) snapshotSoon();
    });
}

CrashRecovery::~CrashRecovery() = default;

void CrashRecovery::offerLeftRecoveries() {
    std::vector<LeftRecovery> left = leftRecoveries(folder_.toStdString());
    bool replaced = false;
    for (auto it = left.rbegin(); it != left.rend(); ++it) {
        SessionContent content;
        try {
            HdfProgressWaiter waiter(window_);
            SessionCall call;
            call.waiter = &waiter;
            call.messages = &ws_.notifier;
            content = readSession(it->path, call);
        } catch (const std::exception& e) {
            const QString kept = keepDeclined(*it, folder_);
            showMessageBox(window_, QMessageBox::Warning, QStringLiteral("Recovery"),
                           QString::fromStdString(e.what()),
                           QStringLiteral("The file is kept as ") + kept);
            continue;
        }
        const QString text = QStringLiteral("%1 spectra from the session that ended at %2")
                                 .arg(content.spectra.size())
                                 .arg(endedAt(it->ended));
        if (!askRestore(text)) {
            keepDeclined(*it, folder_);
            continue;
        }
        const SessionMode mode = replaced ? SessionMode::Merge : SessionMode::Replace;
        applySession(ws_, content, mode);
        if (!replaced) {
            try {
                restoreSessionLog(ws_, content);
            } catch (const std::exception& e) {
                showMessageBox(window_, QMessageBox::Warning, QStringLiteral("Recovery"),
                               QString::fromStdString(e.what()));
            }
        }
        replaced = true;
        restored_.push_back(*it);
    }
    if (restored_.empty()) return;
    if (ws_.undoHistory) ws_.undoHistory->record("restore recovered spectra");
    if (!writer_) return; // the files stay: nothing else holds their spectra
    restoredIn_ = writer_->post(tracker_.take(ws_));
}

void CrashRecovery::snapshotSoon() {
    if (soon_) return;
    soon_ = true;
    QTimer::singleShot(0, this, [this] {
        soon_ = false;
        snapshot();
    });
}

void CrashRecovery::snapshot() {
    if (!writer_) return;
    RecoverySnapshot s = tracker_.take(ws_);
    if (!s.empty()) writer_->post(std::move(s));
}

void CrashRecovery::removeRestoredOnceWritten() {
    if (restored_.empty() || !writer_ || writer_->holds() < restoredIn_) return;
    for (const LeftRecovery& left : restored_) removeLeftRecovery(left);
    restored_.clear();
}

void CrashRecovery::endCleanly() {
    timer_.stop();
    writer_.reset();
    // Whatever was restored from them was the user's to save before quitting.
    for (const LeftRecovery& left : restored_) removeLeftRecovery(left);
    restored_.clear();
    if (claim_) claim_->remove();
}

} // namespace kestrel
