#pragma once
// The map window's File menu: one open and one save dialog serve every item, each item
// setting only what it needs, so the others find the dialog as the previous item left it;
// the image exports, the recent files and the files dropped on the window. What is read is
// shown through the window's public interface.

#include "files/mzo.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QFileDialog;
class QMenu;
class QWidget;

namespace kestrel {

class Tgraph2DForm;
class Workspace;
struct RecentFile;

class MapFileActions : public QObject {
    Q_OBJECT
public:
    MapFileActions(Workspace& ws, Tgraph2DForm& window);

    // The File menu's items; item makes one (caption, object name, what it runs).
    using ItemMaker =
        std::function<QAction*(QMenu*, const char*, const char*, const std::function<void()>&)>;
    void fillMenu(QMenu* file, const ItemMaker& item);
    // Runs a menu command; the files it reads are remembered under its name.
    void runCommand(const QString& name, const std::function<void()>& command);
    // The files dropped on the window are read and shown.
    void acceptDrops();

    // The file dialogs run through this; it returns the chosen file or an empty text on
    // Cancel. Tests replace it.
    std::function<QString(QFileDialog*)> runFileDialog;
    QFileDialog* openDialog() const { return openDialog_; }
    QFileDialog* saveDialog() const { return saveDialog_; }
    // Which NXdata group of a NeXus file holding several to read: the paths of those with a
    // signal and the one read by default; returns the chosen path or an empty text on Cancel.
    // By default a small dialog (NexusGroupDialog) asks; tests replace it.
    std::function<QString(const QStringList& groups, const QString& proposed)> chooseNexusGroup;

    void ReadfromNeXus1Click();
    void ReadfromNeXusNOX1Click();
    void SavetoNeXuS1Click();
    void SavetoHDF1Click();
    void openClick();
    void save2DClick();
    void save3DClick();
    void LectureFichier4Colonnes1Click();
    void LectureFichierHADAS1Click();
    void LectureLAMPD171Click();
    void LectureMZO1Click();
    void LectureMZOOptions1Click();
    void ReadfromKORA1Click();
    void SavetoASCII1Click();
    void SaveToBinarysigned32bits1Click();
    void SavetoBitmap1Click();
    void SavetoKORA1Click();
    void Lireunspectreoldversion1Click();
    void Sauverlespectreoldversion1Click();
    void CopyBitmapToClipboard1Click();
    // The main view's bitmap as shown, in a format Qt writes ("png", "tiff").
    void exportImage(const char* format);
    // The values of plane 0 of the selected map as a 32-bit float TIFF (row j holds the
    // points (i, j)), for numpy, tifffile and image programs that keep floats.
    void exportFloatTiff();
    void openRecent(const RecentFile& file);

    // The image-plate read window of the options window (the defaults without one).
    static MzoOptions mzoOptions();

private:
    QString workingFolder() const;
    QString chooseFile(QFileDialog* dialog);
    void prepareDialog(QFileDialog* d, bool setFolder, const QString& suffix,
                       const QStringList& filters, const QString& proposed = {});
    QString askNexusGroup(const QStringList& groups, const QString& proposed);
    void readInto2D(const QString& path, bool nox);

    Workspace& ws_;
    Tgraph2DForm& window_;
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    QString command_;    // the menu command running, while it runs
    QString reopenPath_; // the recent file a command reads instead of asking for one
};

} // namespace kestrel
