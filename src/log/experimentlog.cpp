#include "log/experimentlog.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "common/settings.h"
#include "common/text.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {
const QString kGroupQ = QString::fromLatin1(ExperimentLog::kGroup);
const QString kFolderKeyQ = QString::fromLatin1(ExperimentLog::kFolderKey);
const QString kFileKeyQ = QString::fromLatin1(ExperimentLog::kFileKey);

[[noreturn]] void writeFailed(const std::string& path, int error) {
    throw IoError(path, std::string("cannot write the log file: ") + std::strerror(error));
}

// A named pipe, a device or a folder in the log's place is refused: opening a pipe would
// wait for a reader, and the window with it.
void requireRegularOrNothing(const std::string& path, const char* what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw IoError(path, std::string(what) + ": not a regular file");
}

// Appends bytes as a whole. A write that stops short (a full disk, a file size limit) is
// undone by cutting the file back to its length before, so that it never ends in part of
// a line.
void appendWhole(const std::string& path, const std::string& bytes) {
    requireRegularOrNothing(path, "cannot write the log file");
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) writeFailed(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IoError(path, "cannot write the log file: not a regular file");
    }
    const off_t before = ::lseek(fd, 0, SEEK_END);
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    if (error != 0 && done > 0 && before >= 0) {
        // Should even this fail, the next opening of the log ends the cut-off line.
        [[maybe_unused]] const int cut = ::ftruncate(fd, before);
    }
    if (::close(fd) != 0 && error == 0) {
        // A delayed write error: whether the line is there is unknown, so take it back.
        error = errno;
        if (before >= 0) {
            [[maybe_unused]] const int cut = ::truncate(path.c_str(), before);
        }
    }
    if (error != 0) writeFailed(path, error);
}
} // namespace

std::string ExperimentLog::persistedFolder() const {
    return settingString(kGroupQ, kFolderKeyQ, defaultFolder(DefaultFolder::Boite));
}

void ExperimentLog::saveFolder(const std::string& folder) {
    if (persistent_)
        setSettingString(kGroupQ, kFolderKeyQ, folder);
    else
        folder_ = folder;
}

void ExperimentLog::start() {
    folder_ = persistedFolder();
    openLog(settingString(kGroupQ, kFileKeyQ, kDefaultName));
}

void ExperimentLog::start(const std::string& folder, const std::string& name) {
    saveFolder(folder);
    folder_ = folder;
    openLog(name);
}

std::string ExperimentLog::dateTimeLine() {
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    // The long time format of the locale without its time-zone part.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    return (locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral("  ") +
            locale.toString(now.time(), timeFormat.trimmed()))
        .toStdString();
}

void ExperimentLog::openLog(const std::string& name) {
    if (listener_) listener_->logReloaded({});
    if (persistent_) folder_ = persistedFolder();
    // A folder that cannot be made shows up as the write error of the next line.
    QDir().mkpath(QString::fromStdString(folder_));
    name_ = name;
    path_ = joinPath(folder_, name + ".txt");
    if (persistent_) setSettingString(kGroupQ, kFileKeyQ, name);

    requireRegularOrNothing(path_, "cannot read the log file");
    std::ifstream in(path_, std::ios::binary);
    if (in) {
        std::ostringstream content;
        content << in.rdbuf();
        const std::string bytes = content.str();
        // A line cut off (by a crash, or by another program) is ended before the new ones.
        if (!bytes.empty() && bytes.back() != '\n')
            appendWhole(path_, bytes.back() == '\r' ? "\n" : "\r\n");
        std::string text = cp1252ToUtf8(bytes);
        std::string cleaned;
        cleaned.reserve(text.size());
        for (char c : text)
            if (c != '\r') cleaned += c;
        if (!cleaned.empty() && cleaned.back() == '\n') cleaned.pop_back();
        if (listener_) listener_->logReloaded(cleaned);
    }
    logLine(dateTimeLine());
    logLine("ouverture de " + path_);
    if (listener_) listener_->logOpened(path_, name_, folder_);
}

void ExperimentLog::logLine(const std::string& text) {
    if (path_.empty()) throw IoError("(no log file)", "no experiment log is open");
    appendWhole(path_, utf8ToCp1252(text) + "\r\n");
    if (listener_) listener_->lineLogged(text);
}

} // namespace kestrel
