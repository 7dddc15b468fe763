#pragma once
// Persisted settings (QSettings in the user's configuration folder) and the default
// folders of the program.

#include <QSettings>
#include <QString>

#include <memory>
#include <string>

namespace kestrel {

// Organisation and application names used for the settings file; call once before the
// first settings access (the program and the tools do it at start-up).
void initSettingsIdentity();

// A settings object on the program's settings file.
std::unique_ptr<QSettings> openSettings();

// Reads and writes one string value of a group.
std::string settingString(const QString& group, const QString& key, const std::string& fallback);
void setSettingString(const QString& group, const QString& key, const std::string& value);

enum class DefaultFolder {
    Boite,        // experiment folder and file dialogs (~/boite)
    Sequences,    // sequences and includes (~/sequences/)
    Spe,          // table editor (~/spe)
    Temp,         // HADAS images (~/temp/)
    DataNeutrons, // neutron data files (~/dataNeutrons)
};

// The folder's path: the value of "Folders/<key>" when set, else its default under the
// home folder. Sequences and Temp end with '/': file names are appended to them as they
// are (include files, HADAS images).
std::string defaultFolder(DefaultFolder f);
void setDefaultFolder(DefaultFolder f, const std::string& path);

} // namespace kestrel
