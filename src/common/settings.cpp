/*
 * Keeps string values in one INI file of the user's configuration folder and builds the
 * default-folder lookups on top of them. Every read or write opens its own QSettings object and
 * drops it on return, so no value is cached here between calls. Reading and setting a folder take
 * the key from the same table, so both reach the same entry.
 */
#include "common/settings.h"

#include <QCoreApplication>
#include <QDir>

namespace kestrel {

void initSettingsIdentity() {
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrel"));
    QCoreApplication::setApplicationName(QStringLiteral("KestrelDriver"));
}

std::unique_ptr<QSettings> openSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Kestrel"), QStringLiteral("KestrelDriver"));
}

std::string settingString(const QString& group, const QString& key, const std::string& fallback) {
    auto s = openSettings();
    s->beginGroup(group);
    // A key present with an empty value counts as set: the empty text comes back, not the
    // fallback.
    if (!s->contains(key)) return fallback;
    return s->value(key).toString().toStdString();
}

void setSettingString(const QString& group, const QString& key, const std::string& value) {
    auto s = openSettings();
    s->beginGroup(group);
    s->setValue(key, QString::fromStdString(value));
}

namespace {
struct FolderInfo {
    const char* key;
    const char* defaultName;
};

FolderInfo infoOf(DefaultFolder f) {
    switch (f) {
    case DefaultFolder::Boite:
        return {"boite", "boite"};
    case DefaultFolder::Sequences:
        return {"sequences", "sequences/"};
    case DefaultFolder::Spe:
        return {"spe", "spe"};
    case DefaultFolder::Temp:
        return {"temp", "temp/"};
    case DefaultFolder::DataNeutrons:
        return {"dataNeutrons", "dataNeutrons"};
    }
    // Reached only by a value outside the enumeration, which is treated like Boite.
    return {"boite", "boite"};
}
} // namespace

std::string defaultFolder(DefaultFolder f) {
    const FolderInfo info = infoOf(f);
    const std::string fallback =
        (QDir::homePath() + QLatin1Char('/')).toStdString() + info.defaultName;
    return settingString(QStringLiteral("Folders"), QString::fromLatin1(info.key), fallback);
}

void setDefaultFolder(DefaultFolder f, const std::string& path) {
    setSettingString(QStringLiteral("Folders"), QString::fromLatin1(infoOf(f).key), path);
}

} // namespace kestrel
