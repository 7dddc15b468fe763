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
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kestrel {

namespace {
const QString kGroupQ = QString::fromLatin1(ExperimentLog::kGroup);
const QString kFolderKeyQ = QString::fromLatin1(ExperimentLog::kFolderKey);
const QString kFileKeyQ = QString::fromLatin1(ExperimentLog::kFileKey);
} // namespace

ExperimentLog& experimentLog() {
    static ExperimentLog log;
    return log;
}

std::string ExperimentLog::persistedFolder() const {
    return settingString(kGroupQ, kFolderKeyQ, defaultFolder(DefaultFolder::Boite));
}

void ExperimentLog::saveFolder(const std::string& folder) {
    setSettingString(kGroupQ, kFolderKeyQ, folder);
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
    folder_ = persistedFolder();
    // A folder that cannot be made shows up as the write error of the next line.
    QDir().mkpath(QString::fromStdString(folder_));
    name_ = name;
    path_ = joinPath(folder_, name + ".txt");
    setSettingString(kGroupQ, kFileKeyQ, name);

    std::ifstream in(path_, std::ios::binary);
    if (in) {
        std::ostringstream content;
        content << in.rdbuf();
        std::string text = cp1252ToUtf8(content.str());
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
    std::FILE* f = std::fopen(path_.c_str(), "ab");
    if (!f) throw IoError(path_, std::string("cannot write the log file: ") + std::strerror(errno));
    const std::string bytes = utf8ToCp1252(text) + "\r\n";
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        throw IoError(path_, std::string("cannot write the log file: ") +
                                 std::strerror(written ? errno : saved));
    if (listener_) listener_->lineLogged(text);
}

} // namespace kestrel
