// The map window's File menu: one open and one save dialog serve every item, each item
// setting only what it needs, so the others find the dialog as the previous item left it;
// the image exports, the recent files and the files dropped on the window.

#include "common/errors.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "files/columns4.h"
#include "files/hadas.h"
#include "files/int32dump.h"
#include "files/kora.h"
#include "files/lampd17.h"
#include "files/mzo.h"
#include "files/nexus.h"
#include "files/oldversion.h"
#include "files/spectrumfile.h"
#include "files/textspectra.h"
#include "gui/filedrop.h"
#include "gui/hdfwaiter.h"
#include "gui/recentfiles.h"
#include "gui/refillingcombobox.h"
#include "gui/safesave.h"
#include "gui/windowregistry.h"
#include "log/experimentlog.h"
#include "map2d/graph2dform.h"
#include "map2d/lecturemzooptionsform.h"
#include "map2d/mapview.h"
#include "views/mapbitmap.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMdiSubWindow>

namespace kestrel {

namespace {

std::string str(const QString& s) {
    return s.toStdString();
}

// The name of a spectrum read from a file: the file name without folder and extension.
std::string nameFromFile(const QString& path) {
    return baseNameOf(str(path));
}

// The spectrum of that name in the list, created (1 x 1 x 1 unless told) when absent.
spectre* foundOrCreated(spectlist& list, const std::string& name, int nx = 1, int ny = 1) {
    // A spectrum already in the list comes back at its present size, so reading a file of the same
    // name again fills the same entry. nx and ny count only for a new one.
    if (spectre* s = list.find(name)) return s;
    return list.at(list.create(name, nx, ny, 1));
}

} // namespace

QString Tgraph2DForm::workingFolder() const {
    if (!ws_.log.folder().empty()) return QString::fromStdString(ws_.log.folder());
    return QString::fromStdString(defaultFolder(DefaultFolder::Boite));
}

// Each argument has a value that means "leave as it is": false, a null string or an empty list.
// The test is for null and not for empty, so an empty but non-null suffix would clear the one in
// place. After the NeXus item, for example, the NOX item passes a null suffix and no filters and
// still offers *.nxs.
void Tgraph2DForm::prepareDialog(QFileDialog* d, bool setFolder, const QString& suffix,
                                 const QStringList& filters, const QString& proposed) {
    if (setFolder) d->setDirectory(workingFolder());
    if (!suffix.isNull()) d->setDefaultSuffix(suffix);
    if (!filters.isEmpty()) d->setNameFilters(filters);
    if (!proposed.isNull()) d->selectFile(proposed);
}

// The single way to a path for the menu items; an empty result means that the user cancelled.
QString Tgraph2DForm::chooseFile(QFileDialog* dialog) {
    const bool opening = dialog == openDialog_;
    // While openRecent runs a command, the path is already known, so no dialog appears and nothing
    // is added to the recent files here. Saving is not affected.
    if (opening && !reopenPath_.isEmpty()) return reopenPath_;
    // Without a runFileDialog function the call counts as cancelled.
    const QString path = runFileDialog ? runFileDialog(dialog) : QString();
    // Recorded before the file is read, together with the command that asked for it, so that
    // openRecent can run the same command again.
    if (opening && !path.isEmpty()) RecentFiles(QStringLiteral("graph2d")).add({command_, path});
    return path;
}

void Tgraph2DForm::runCommand(const QString& name, const std::function<void()>& command) {
    // chooseFile stores command_ with the path, and openRecent looks for a QAction of that object
    // name under this window. A name that matches none sends the file to the reader of its
    // extension instead.
    runRememberingCommand(command_, name, command);
}

QString Tgraph2DForm::askNexusGroup(const QStringList& groups, const QString& proposed) {
    if (chooseNexusGroup) return chooseNexusGroup(groups, proposed);
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("NexusGroupDialog"));
    dialog.setWindowTitle(QStringLiteral("Read from NeXus"));
    dialog.setLabelText(QStringLiteral("The file holds several NXdata groups. Read:"));
    dialog.setComboBoxItems(groups);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(proposed);
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

void Tgraph2DForm::readInto2D(const QString& path, bool nox) {
    const std::string name = nameFromFile(path);
    const NexusLayout layout = nox ? NexusLayout::Nox : NexusLayout::Program;
    // The spectrum is looked up once the helper has read the file: the list may change while
    // it works (a sequence running meanwhile).
    HdfProgressWaiter waiter(this);
    NexusOptions options;
    options.waiter = &waiter;
    if (!nox && fileExists(str(path))) {
        // A file of other software may hold several NXdata groups: the user chooses.
        const NexusGroups listed = listNexusGroups(str(path), ws_.notifier, options);
        QStringList readable;
        for (const NexusDataGroup& g : listed.groups)
            if (g.signal) readable << QString::fromStdString(g.path);
        if (readable.size() > 1) {
            const QString chosen = askNexusGroup(readable, QString::fromStdString(listed.chosen));
            if (chosen.isEmpty()) return;
            options.entry = str(chosen);
        }
    }
    std::optional<NexusContent> content = fetchNexus(str(path), layout, ws_.notifier, options);
    if (!content) return;
    // A stack of maps is a 3D spectrum, the one the projections show.
    const bool threeD = content->data.nz > 1;
    spectre* s = foundOrCreated(threeD ? ws_.liste3D : ws_.liste2D, name);
    if (!s) return;
    applyNexus(*s, std::move(*content), layout, str(path));
    if (threeD) {
        select3D(QString::fromStdString(name));
        ShowImage();
        return;
    }
    showSpectrum(QString::fromStdString(name));
    CursorsReplot();
}

void Tgraph2DForm::ReadfromNeXus1Click() {
    prepareDialog(openDialog_, true, QStringLiteral("nxs"), {QStringLiteral("*.nxs (*.nxs)")});
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty()) readInto2D(path, false);
}

void Tgraph2DForm::ReadfromNeXusNOX1Click() {
    // Only the folder is set; suffix and filters stay as the last open item left them.
    prepareDialog(openDialog_, true, QString(), {});
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty()) readInto2D(path, true);
}

void Tgraph2DForm::SavetoNeXuS1Click() {
    const spectre* s = selected();
    prepareDialog(saveDialog_, true, QStringLiteral("nxs"), {QStringLiteral("*.nxs (*.nxs)")},
                  selectedName());
    // An existing file is refused below; the dialog does not offer to replace it.
    saveDialog_->setOption(QFileDialog::DontConfirmOverwrite, true);
    const QString path = chooseFile(saveDialog_);
    saveDialog_->setOption(QFileDialog::DontConfirmOverwrite, false);
    if (path.isEmpty() || !s) return;
    if (QFileInfo::exists(path)) {
        notify(ws_.notifier, MessageKind::Warning, "The file already exists");
        return;
    }
    HdfProgressWaiter waiter(this);
    NexusOptions options;
    options.waiter = &waiter;
    saveNexus(*s, str(path), ws_.nexusSave(), options);
}

void Tgraph2DForm::SavetoHDF1Click() {
    prepareDialog(saveDialog_, true, QStringLiteral("hdf"), {QStringLiteral("*.hdf (*.hdf)")});
    const QString path = chooseFile(saveDialog_);
    const spectre* s = selected();
    if (!s || path.isEmpty()) return;
    HdfProgressWaiter waiter(this);
    NexusOptions options;
    options.waiter = &waiter;
    saveHdf(*s, str(path), ws_.nexusSave(), options);
}

void Tgraph2DForm::openClick() {
    prepareDialog(openDialog_, true, QStringLiteral("2D"),
                  {QStringLiteral("*.2D (*.2D *.2Du *.2Dd)")});
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty()) {
        const std::string name = nameFromFile(path);
        const QString extension = QFileInfo(path).suffix();
        if (extension.startsWith(QLatin1Char('2'))) {
            if (spectre* s = foundOrCreated(ws_.liste2D, name)) {
                openSpectre(*s, str(path));
                showSpectrum(QString::fromStdString(name));
            }
        } else if (extension.startsWith(QLatin1Char('3'))) {
            // Read, the 3D spectrum is the one the projections show.
            if (spectre* s = foundOrCreated(ws_.liste3D, name)) {
                openSpectre(*s, str(path));
                select3D(QString::fromStdString(name));
            }
        }
    }
    ShowImage();
}

void Tgraph2DForm::save2DClick() {
    const spectre* s = selected();
    prepareDialog(saveDialog_, true, QStringLiteral("2D"), {QStringLiteral("*.2D (*.2D)")},
                  selectedName());
    const QString path = chooseFile(saveDialog_);
    if (s && !path.isEmpty()) saveSpectre(*s, str(path));
}

void Tgraph2DForm::save3DClick() {
    // No filters are given, so those of the previous save item remain.
    prepareDialog(saveDialog_, true, QStringLiteral("3D"), {});
    const QString path = chooseFile(saveDialog_);
    if (const spectre* s = selected3D(); s && !path.isEmpty()) saveSpectre(*s, str(path));
}

void Tgraph2DForm::LectureFichier4Colonnes1Click() {
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty()) LectureFichier4Colonnes(ws_.liste3D, str(path));
}

void Tgraph2DForm::LectureFichierHADAS1Click() {
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty()) LectureHADASFile(ws_.liste2D, str(path));
    FillSelector2D();
}

void Tgraph2DForm::LectureLAMPD171Click() {
    const QString path = chooseFile(openDialog_);
    if (path.isEmpty()) return;
    const std::string name = fileNameOf(str(path)); // the extension is kept
    if (LectureLAMPD17File(ws_.liste2D, str(path), name) > 0)
        showSpectrum(QString::fromStdString(name));
}

void Tgraph2DForm::LectureMZO1Click() {
    prepareDialog(openDialog_, false, QStringLiteral("image"),
                  {QStringLiteral("*.image (*.image)")});
    const QString path = chooseFile(openDialog_);
    if (path.isEmpty()) return;
    const std::string name = nameFromFile(path);
    if (LectureMZOFile(ws_.liste2D, str(path), name, mzoOptions(), ws_.notifier) > 0)
        showSpectrum(QString::fromStdString(name));
}

void Tgraph2DForm::LectureMZOOptions1Click() {
    QWidget* form = startupWindows().get(StartupWindow::LectureMZOoptions);
    if (!form) return;
    // Inside the main window the form sits in a subwindow frame, and it is the frame that must be
    // shown. showNormal also brings it back from a minimised state.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        frame->showNormal();
    else
        form->showNormal();
}

void Tgraph2DForm::ReadfromKORA1Click() {
    prepareDialog(openDialog_, true, QStringLiteral("dat"), {QStringLiteral("*.dat (*.dat)")});
    const QString path = chooseFile(openDialog_);
    if (path.isEmpty()) return;
    const std::string name = nameFromFile(path);
    spectre* s = foundOrCreated(ws_.liste2D, name, kKoraSide, kKoraSide);
    if (!s) return;
    readKora(*s, str(path));
    showSpectrum(QString::fromStdString(name));
    CursorsReplot();
}

void Tgraph2DForm::SavetoASCII1Click() {
    prepareDialog(saveDialog_, true, QStringLiteral("txt"), {QStringLiteral("*.txt (*.txt)")});
    const QString path = chooseFile(saveDialog_);
    if (const spectre* s = selected(); s && !path.isEmpty())
        saveAscii(*s, str(path), ws_.decimalSeparator);
}

void Tgraph2DForm::SaveToBinarysigned32bits1Click() {
    // The save dialog is used as the previous save item left it, suffix included.
    const QString path = chooseFile(saveDialog_);
    if (const spectre* s = selected(); s && !path.isEmpty()) saveInt32Dump(*s, str(path));
}

void Tgraph2DForm::SavetoBitmap1Click() {
    // Neither folder nor filters are changed, only the suffix.
    prepareDialog(saveDialog_, false, QStringLiteral("bmp"), {});
    const QString path = chooseFile(saveDialog_);
    if (path.isEmpty()) return;
    // A 32-bit bitmap file holds at most 2 GB: say so before building a larger image.
    const QSize size = imgView_->exportSize();
    // Counted in 64 bits, because the product would overflow an int just where the test matters.
    // At 4 bytes a pixel, 23170 x 23170 needs 2147395600 bytes and passes; 23171 x 23171 needs
    // 2147580964 and is refused.
    if (std::int64_t{size.width()} * size.height() * 4 > 0x7FFFFFFF - 54)
        throw IoError(str(path), "the stretched image of " + std::to_string(size.width()) + " x " +
                                     std::to_string(size.height()) +
                                     " pixels is too large for a bitmap file (2 GB at most)");
    // The stretched image is built here only, never kept for the screen.
    const QImage image = imgView_->exportImage();
    // Without an image to export no file is written, and no message is given.
    if (image.isNull()) return;
    // The pixels are passed as one run of 32-bit values. This needs exportImage to return a 32-bit
    // format, whose rows follow each other without padding.
    saveBitmap32(str(path), image.width(), image.height(),
                 reinterpret_cast<const std::uint32_t*>(image.constBits()));
}

void Tgraph2DForm::SavetoKORA1Click() {
    prepareDialog(saveDialog_, true, QStringLiteral("dat"), {QStringLiteral("*.dat (*.dat)")});
    const QString path = chooseFile(saveDialog_);
    if (const spectre* s = selected(); s && !path.isEmpty()) saveKora(*s, str(path));
}

void Tgraph2DForm::Lireunspectreoldversion1Click() {
    prepareDialog(openDialog_, true, QString(), {});
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty()) {
        const std::string name = nameFromFile(path);
        if (spectre* s = foundOrCreated(ws_.liste2D, name)) {
            readOldVersion(*s, str(path));
            s->x.indexAxis();
            s->y.indexAxis();
            showSpectrum(QString::fromStdString(name));
        }
    }
    ShowImage();
}

void Tgraph2DForm::Sauverlespectreoldversion1Click() {
    prepareDialog(saveDialog_, true, QString(), {});
    const QString path = chooseFile(saveDialog_);
    if (const spectre* s = selected(); s && !path.isEmpty()) {
        const std::optional<std::string> line =
            oldVersionLogLine(*s, saveOldVersion(*s, str(path)));
        if (line && ws_.log.isOpen()) ws_.log.logLine(*line);
    }
}

void Tgraph2DForm::CopyBitmapToClipboard1Click() {
    // The same stretched image as in the file exports; nothing is copied when there is none, and
    // the clipboard keeps its content.
    const QImage image = imgView_->exportImage();
    if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
}

void Tgraph2DForm::exportImage(const char* format) {
    const QString ext = QString::fromLatin1(format);
    prepareDialog(saveDialog_, false, ext, {QStringLiteral("%1 (*.%2)").arg(ext.toUpper(), ext)},
                  selectedName() + QLatin1Char('.') + ext);
    const QString path = chooseFile(saveDialog_);
    if (path.isEmpty()) return;
    // The stretched image with its marks, as the bitmap export writes it, built here only.
    const QImage image = imgView_->exportImage();
    std::string why;
    if (!saveEncoded(
            path, [&](QIODevice& out) { return !image.isNull() && image.save(&out, format); },
            &why))
        notify(ws_.notifier, MessageKind::Error, "The image could not be written: " + why);
}

void Tgraph2DForm::showRead(const ReadSpectrum& read) {
    if (read.dimension == 2) {
        showSpectrum(read.name);
        CursorsReplot();
    } else if (read.dimension == 3) {
        select3D(read.name);
    } else {
        passToTopWindow(this, read);
    }
}

// A file read again by the command that read it, or, dropped, by the reader of its extension.
void Tgraph2DForm::openRecent(const RecentFile& file) {
    if (!QFileInfo::exists(file.path)) {
        RecentFiles(QStringLiteral("graph2d")).remove(file.path);
        notify(ws_.notifier, MessageKind::Warning,
               "The file " + str(file.path) + " no longer exists");
        return;
    }
    auto* command = file.command.isEmpty() ? nullptr : findChild<QAction*>(file.command);
    if (command) {
        struct Reopening {
            QString& slot;
            ~Reopening() { slot.clear(); }
        } reopening{reopenPath_};
        reopenPath_ = file.path;
        command->trigger();
        RecentFiles(QStringLiteral("graph2d")).add(file);
        return;
    }
    if (const auto read = readDataFile(ws_, file.path, mzoOptions(), this)) {
        RecentFiles(QStringLiteral("graph2d")).add({QString(), file.path});
        showRead(*read);
    }
}

void Tgraph2DForm::setUpFileDrops() {
    acceptFileDrops(
        this, ws_,
        [this](const ReadSpectrum& read) {
            RecentFiles(QStringLiteral("graph2d")).add({QString(), read.path});
            showRead(read);
        },
        &Tgraph2DForm::mzoOptions);
}

// The image-plate read window of the options window (the defaults without one).
MzoOptions Tgraph2DForm::mzoOptions() {
    // A missing window and one of another type both give a null pointer here, and so the default
    // options. The method uses no member of the form, which lets it be handed over as a plain
    // function for file drops.
    auto* form = qobject_cast<TLectureMZOoptionsForm*>(
        startupWindows().get(StartupWindow::LectureMZOoptions));
    return form ? form->options() : MzoOptions{};
}

} // namespace kestrel
