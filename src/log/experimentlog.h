#pragma once
// The experiment log: one text file per experiment in the experiment folder, each line
// appended with the file opened and closed around it, and a listener (the log window,
// or stdout in the headless tools) that shows the same lines.

#include <string>

namespace kestrel {

class LogListener {
public:
    virtual ~LogListener() = default;
    // The view is emptied and then shows text (the previous content of a reopened log).
    virtual void logReloaded(const std::string& text) = 0;
    // A line was written to the file.
    virtual void lineLogged(const std::string& line) = 0;
    // A log became the current one; the folder is the experiment folder in use.
    virtual void logOpened(const std::string& path, const std::string& name,
                           const std::string& folder) = 0;
};

class ExperimentLog {
public:
    // Settings group and value names of the persisted experiment folder and log name.
    static constexpr const char* kGroup = "Traitement";
    static constexpr const char* kFolderKey = "RepertoireManip";
    static constexpr const char* kFileKey = "currentfile";
    static constexpr const char* kDefaultName = "toto";

    void setListener(LogListener* l) { listener_ = l; }

    // Whether the folder and log name are written to the settings (the default). A run that
    // must not change what the next session opens keeps them in memory only: the settings
    // are then still read, never written.
    void setPersistent(bool persistent) { persistent_ = persistent; }

    // Reads the persisted folder and name (defaults: the experiment default folder and
    // "toto") and opens that log.
    void start();
    // Same, with an explicit folder and name that are persisted first.
    void start(const std::string& folder, const std::string& name);

    // Makes the log "name" in the persisted experiment folder the current one: reloads its
    // content, then logs the date-time line and "ouverture de " + its path. A file whose
    // last line was cut off (no final line break) gets one first, so that the new lines
    // start on lines of their own.
    void openLog(const std::string& name);
    // Appends text and CR LF to the current file (created when missing), then shows it.
    // The line is written whole or not at all: a write that stops short (a full disk)
    // is undone. Throws IoError when the file cannot be written; the line is then not shown.
    void logLine(const std::string& text);

    // The experiment folder (the log window's directory box).
    const std::string& folder() const { return folder_; }
    void setFolder(const std::string& folder) { folder_ = folder; }
    // Persists the folder as "RepertoireManip" (only keeps it when not persistent).
    void saveFolder(const std::string& folder);

    const std::string& currentPath() const { return path_; }
    // Whether a log is open (logLine would write to a file).
    bool isOpen() const { return !path_.empty(); }
    const std::string& currentName() const { return name_; }

    // The date-time line of an opening: short date, two blanks, long time.
    static std::string dateTimeLine();

private:
    std::string persistedFolder() const;
    LogListener* listener_ = nullptr;
    bool persistent_ = true;
    std::string folder_;
    std::string name_;
    std::string path_;
};

} // namespace kestrel
