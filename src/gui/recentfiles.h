#pragma once
// The files a kind of window read last, newest first, at most ten, kept in the settings
// (group "RecentFiles", one list per kind of window) so that every window of that kind and
// the next run share them. An entry remembers the menu command that read the file, so that
// choosing it reads the file again the same way; an entry without a command (a dropped
// file) is read with the reader that its extension selects.

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace kestrel {

struct RecentFile {
    QString command; // objectName of the menu item that read it, or empty
    QString path;
};

class RecentFiles {
public:
    static constexpr int kMax = 10;

    explicit RecentFiles(QString kind) : kind_(std::move(kind)) {}

    QList<RecentFile> entries() const;
    // Puts f first (an entry of the same path goes), keeping the ten newest.
    void add(const RecentFile& f);
    void remove(const QString& path);

private:
    void store(const QList<RecentFile>& list) const;
    QString kind_;
};

// A "Recent files" menu, rebuilt from the list of kind each time it opens; choosing an entry
// calls open with it.
QMenu* recentFilesMenu(const QString& kind, QWidget* parent,
                       std::function<void(const RecentFile&)> open);

// Runs the menu command named name with slot holding that name, so that a file chosen while
// it runs is remembered with the command that read it; slot is emptied afterwards, also when
// the command throws.
void runRememberingCommand(QString& slot, const QString& name,
                           const std::function<void()>& command);

} // namespace kestrel
