#pragma once
// Data files dropped on a window: each is read with the reader that its extension selects
// (the table of files/formats.h, the one kestrel-convert uses) into the list of its
// dimension, under the file's name without folder and extension.

#include "files/mzo.h"

#include <QEvent>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace kestrel {

class Workspace;

struct ReadSpectrum {
    QString name;
    int dimension = 0; // 1, 2 or 3: the list it went into
    QString path;
};

// The local files a drag carries, in order (empty when it carries none).
QStringList localFiles(const QMimeData* data);

// Reads path into the workspace's liste1D, liste2D or liste3D (replacing a spectrum of that
// name); an image-plate file is read through the window mzo. When no reader takes the file,
// or the reader fails, the user is told why (the workspace's notifier) and nothing is
// returned. NeXus files are read by the HDF helper, waited for with a progress dialog over
// window.
std::optional<ReadSpectrum> readDataFile(Workspace& ws, const QString& path,
                                         const MzoOptions& mzo = {}, QWidget* window = nullptr);

// Makes target take dropped local files and hand them, in order, to open.
void acceptDroppedFiles(QWidget* target, std::function<void(const QStringList&)> open);

// Makes target take dropped files into the workspace: each one is read with readDataFile
// (image plates through the window mzo gives at the time) and handed to shown.
void acceptFileDrops(QWidget* target, Workspace& ws, std::function<void(const ReadSpectrum&)> shown,
                     std::function<MzoOptions()> mzo = {});

// Hands what window could not show to the ReadSpectrumDisplay that holds it (the main window).
void passToTopWindow(QWidget* window, const ReadSpectrum& read);

} // namespace kestrel
