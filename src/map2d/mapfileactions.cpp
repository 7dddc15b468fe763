#include "map2d/mapfileactions.h"

#include "common/errors.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "files/columns4.h"
#include "files/floattiff.h"
#include "files/formats.h"
#include "files/mzo.h"
#include "files/nexus.h"
#include "files/oldversion.h"
#include "gui/filedrop.h"
#include "gui/hdfwaiter.h"
#include "gui/recentfiles.h"
#include "gui/refillingcombobox.h"
#include "gui/safesave.h"
#include "gui/windowregistry.h"
#include "log/experimentlog.h"
#include "map2d/graph2dform.h"
#include "map2d/lecturemzooptionsform.h"
#include "map2d/maptoolspanel.h"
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
#include <QMenu>

namespace kestrel {

namespace {

std::string str(const QString& s) {
    return s.toStdString();
}

// The name of a spectrum read from a file: the file name without folder and extension.
std::string nameFromFile(const QString& path) {
    return baseNameOf(str(path));
}

// The spectrum of that name in the list, created (1 x 1 x 1) when absent.
spectre* foundOrCreated(spectlist& list, const std::string& name) {
    if (spectre* s = list.find(name)) return s;
    return list.at(list.create(name, 1, 1, 1));
}

// Reads path with the format of that name into a new spectrum and puts it into list under
// options.name, replacing one of that name; nullptr when nothing was read (the reader said
// why). A failed read leaves the list as it was.
spectre* readIntoList(spectlist& list, const char* listName, std::string_view format,
                      const QString& path, const ReadOptions& options) {
    std::unique_ptr<spectre> s = readSpectrumFile(format, str(path), options);
    if (!s) return nullptr;
    return list.at(adoptRead(list, listName, std::move(s)));
}

WriteOptions textOptions(char decimalSeparator) {
    WriteOptions o;
    o.decimalSeparator = decimalSeparator;
    return o;
}

ReadOptions named(const std::string& name) {
    ReadOptions o;
    o.name = name;
    return o;
}

} // namespace

MapFileActions::MapFileActions(Workspace& ws, Tgraph2DForm& window)
    : QObject(&window), ws_(ws), window_(window) {
    runFileDialog = [](QFileDialog* d) {
        if (d->exec() != QDialog::Accepted) return QString();
        return d->selectedFiles().value(0);
    };
    openDialog_ = new QFileDialog(&window);
    openDialog_->setObjectName(QStringLiteral("OpenDialog1"));
    openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    openDialog_->setFileMode(QFileDialog::ExistingFile);
    openDialog_->setNameFilters({QStringLiteral("Tout (*.*)"), QStringLiteral("fichier 2D (*.2D*)"),
                                 QStringLiteral("fichier 3D  (*.3D*)"),
                                 QStringLiteral("KORA (*.dat)")});
    saveDialog_ = new QFileDialog(&window);
    saveDialog_->setObjectName(QStringLiteral("SaveDialog1"));
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
}

void MapFileActions::fillMenu(QMenu* file, const ItemMaker& item) {
    item(file, "Read from NeXus", "ReadfromNeXus1", [this] { ReadfromNeXus1Click(); });
    item(file, "Read from Nex NOX", "ReadfromNeXusNOX1", [this] { ReadfromNeXusNOX1Click(); });
    item(file, "Save to NeXus", "SavetoNeXuS1", [this] { SavetoNeXuS1Click(); });
    item(file, "Save to HDF", "SavetoHDF1", [this] { SavetoHDF1Click(); });
    file->addSeparator();
    item(file, "Open", "open", [this] {
        openClick();
    })->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    item(file, "Save2D", "save2D", [this] {
        save2DClick();
    })->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    item(file, "Save3D", "save3D", [this] { save3DClick(); });
    file->addSeparator();
    item(file, "LectureFichier4Colonnes", "LectureFichier4Colonnes1",
         [this] { LectureFichier4Colonnes1Click(); });
    item(file, "LectureFichierHADAS", "LectureFichierHADAS1",
         [this] { LectureFichierHADAS1Click(); });
    item(file, "Lecture LAMP D17", "LectureLAMPD171", [this] { LectureLAMPD171Click(); });
    item(file, "Lecture MZO (*.image)", "LectureMZO1", [this] { LectureMZO1Click(); });
    item(file, "Lecture MZO Options", "LectureMZOOptions1", [this] { LectureMZOOptions1Click(); });
    file->addSeparator();
    item(file, "Read from KORA", "ReadfromKORA1", [this] { ReadfromKORA1Click(); });
    item(file, "Save to ASCII", "SavetoASCII1", [this] { SavetoASCII1Click(); });
    item(file, "Save To Binary (signed 32 bits)", "SaveToBinarysigned32bits1",
         [this] { SaveToBinarysigned32bits1Click(); });
    item(file, "Save to Bitmap", "SavetoBitmap1", [this] { SavetoBitmap1Click(); });
    item(file, "Export as PNG...", "ExportPNG1", [this] { exportImage("png"); });
    item(file, "Export as TIFF...", "ExportTIFF1", [this] { exportImage("tiff"); });
    item(file, "Export data as float TIFF...", "ExportFloatTIFF1", [this] { exportFloatTiff(); });
    item(file, "Save to KORA", "SavetoKORA1", [this] { SavetoKORA1Click(); });
    QAction* saveBitmap = file->addAction(QStringLiteral("Sauver le bitmap"));
    saveBitmap->setObjectName(QStringLiteral("Sauverlebitmap1"));
    saveBitmap->setEnabled(false);
    saveBitmap->setToolTip(QStringLiteral("Not available: use Save to Bitmap, or Export as PNG"));
    // A text of values holds no sizes to make a map of.
    QAction* readText = file->addAction(QStringLiteral("lire en TEXTE"));
    readText->setObjectName(QStringLiteral("lireenTEXTE1"));
    readText->setEnabled(false);
    readText->setToolTip(QStringLiteral("Not available: a text of values holds no map sizes; "
                                        "read x y z columns with LectureFichier4Colonnes"));
    item(file, "Lire un spectre (old version)", "Lireunspectreoldversion1",
         [this] { Lireunspectreoldversion1Click(); });
    item(file, "Sauver le spectre (old version)", "Sauverlespectreoldversion1",
         [this] { Sauverlespectreoldversion1Click(); });
    item(file, "Copy Bitmap To Clipboard", "CopyBitmapToClipboard1",
         [this] { CopyBitmapToClipboard1Click(); });
    file->addSeparator();
    file->addMenu(recentFilesMenu(QStringLiteral("graph2d"), file,
                                  [this](const RecentFile& f) { openRecent(f); }));
}

QString MapFileActions::workingFolder() const {
    if (!ws_.log.folder().empty()) return QString::fromStdString(ws_.log.folder());
    return QString::fromStdString(defaultFolder(DefaultFolder::Boite));
}

void MapFileActions::prepareDialog(QFileDialog* d, bool setFolder, const QString& suffix,
                                   const QStringList& filters, const QString& proposed) {
    if (setFolder) d->setDirectory(workingFolder());
    if (!suffix.isNull()) d->setDefaultSuffix(suffix);
    if (!filters.isEmpty()) d->setNameFilters(filters);
    if (!proposed.isNull()) d->selectFile(proposed);
}

QString MapFileActions::chooseFile(QFileDialog* dialog) {
    const bool opening = dialog == openDialog_;
    if (opening && !reopenPath_.isEmpty()) return reopenPath_;
    const QString path = runFileDialog ? runFileDialog(dialog) : QString();
    if (opening && !path.isEmpty()) RecentFiles(QStringLiteral("graph2d")).add({command_, path});
    return path;
}

void MapFileActions::runCommand(const QString& name, const std::function<void()>& command) {
    runRememberingCommand(command_, name, command);
}

QString MapFileActions::askNexusGroup(const QStringList& groups, const QString& proposed) {
    if (chooseNexusGroup) return chooseNexusGroup(groups, proposed);
    QInputDialog dialog(&window_);
    dialog.setObjectName(QStringLiteral("NexusGroupDialog"));
    dialog.setWindowTitle(QStringLiteral("Read from NeXus"));
    dialog.setLabelText(QStringLiteral("The file holds several NXdata groups. Read:"));
    dialog.setComboBoxItems(groups);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(proposed);
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

void MapFileActions::readInto2D(const QString& path, bool nox) {
    const std::string name = nameFromFile(path);
    const NexusLayout layout = nox ? NexusLayout::Nox : NexusLayout::Program;
    // The spectrum is looked up once the helper has read the file: the list may change while
    // it works (a sequence running meanwhile).
    HdfProgressWaiter waiter(&window_);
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
        window_.tools().select3D(QString::fromStdString(name));
        window_.ShowImage();
        return;
    }
    window_.showSpectrum(QString::fromStdString(name));
    window_.CursorsReplot();
}

void MapFileActions::ReadfromNeXus1Click() {
    // Other software's NeXus files are often .h5, the program's HDF exports .hdf.
    prepareDialog(openDialog_, true, QStringLiteral("nxs"),
                  {QStringLiteral("*.nxs (*.nxs)"), QStringLiteral("*.h5 (*.h5)"),
                   QStringLiteral("*.hdf (*.hdf)")});
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty()) readInto2D(path, false);
}

void MapFileActions::ReadfromNeXusNOX1Click() {
    prepareDialog(openDialog_, true, QString(), {});
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty()) readInto2D(path, true);
}

void MapFileActions::SavetoNeXuS1Click() {
    const spectre* s = window_.selected();
    prepareDialog(saveDialog_, true, QStringLiteral("nxs"), {QStringLiteral("*.nxs (*.nxs)")},
                  window_.selectedName());
    // An existing file is refused below; the dialog does not offer to replace it.
    saveDialog_->setOption(QFileDialog::DontConfirmOverwrite, true);
    const QString path = chooseFile(saveDialog_);
    saveDialog_->setOption(QFileDialog::DontConfirmOverwrite, false);
    if (path.isEmpty() || !s) return;
    if (QFileInfo::exists(path)) {
        notify(ws_.notifier, MessageKind::Warning, "The file already exists");
        return;
    }
    HdfProgressWaiter waiter(&window_);
    NexusOptions options;
    options.waiter = &waiter;
    saveNexus(*s, str(path), ws_.nexusSave(), options);
}

void MapFileActions::SavetoHDF1Click() {
    prepareDialog(saveDialog_, true, QStringLiteral("hdf"), {QStringLiteral("*.hdf (*.hdf)")});
    const QString path = chooseFile(saveDialog_);
    const spectre* s = window_.selected();
    if (!s || path.isEmpty()) return;
    HdfProgressWaiter waiter(&window_);
    NexusOptions options;
    options.waiter = &waiter;
    saveHdf(*s, str(path), ws_.nexusSave(), options);
}

void MapFileActions::openClick() {
    prepareDialog(openDialog_, true, QStringLiteral("2D"),
                  {QStringLiteral("*.2D (*.2D *.2Du *.2Dd)"), QStringLiteral("All files (*)")});
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty()) {
        const std::string name = nameFromFile(path);
        const QString extension = QFileInfo(path).suffix();
        if (extension.startsWith(QLatin1Char('2'))) {
            if (readIntoList(ws_.liste2D, "liste2D", "spectre", path, named(name)))
                window_.showSpectrum(QString::fromStdString(name));
        } else if (extension.startsWith(QLatin1Char('3'))) {
            // Read, the 3D spectrum is the one the projections show.
            if (readIntoList(ws_.liste3D, "liste3D", "spectre", path, named(name)))
                window_.tools().select3D(QString::fromStdString(name));
        } else if (const auto read = readDataFile(ws_, path, mzoOptions(), &window_)) {
            // Any other file as a drop reads it: by the reader of its extension; one that no
            // reader takes is named in a message.
            window_.showRead(*read);
        }
    }
    window_.ShowImage();
}

void MapFileActions::save2DClick() {
    const spectre* s = window_.selected();
    prepareDialog(saveDialog_, true, QStringLiteral("2D"), {QStringLiteral("*.2D (*.2D)")},
                  window_.selectedName());
    const QString path = chooseFile(saveDialog_);
    if (!s || path.isEmpty()) return;
    writeSpectrumFile("spectre", *s, str(path), {});
    ws_.saved.markSaved(ws_, 2, s->nom);
}

void MapFileActions::save3DClick() {
    prepareDialog(saveDialog_, true, QStringLiteral("3D"), {});
    const QString path = chooseFile(saveDialog_);
    if (const spectre* s = window_.tools().selected3D(); s && !path.isEmpty()) {
        writeSpectrumFile("spectre", *s, str(path), {});
        ws_.saved.markSaved(ws_, 3, s->nom);
    }
}

void MapFileActions::LectureFichier4Colonnes1Click() {
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty())
        readIntoList(ws_.liste3D, "liste3D", "columns4", path, named(kColumns4Name));
}

void MapFileActions::LectureFichierHADAS1Click() {
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty())
        readIntoList(ws_.liste2D, "liste2D", "hadas", path, named(nameFromFile(path)));
    window_.FillSelector2D();
}

void MapFileActions::LectureLAMPD171Click() {
    const QString path = chooseFile(openDialog_);
    if (path.isEmpty()) return;
    const std::string name = fileNameOf(str(path)); // the extension is kept
    if (readIntoList(ws_.liste2D, "liste2D", "d17", path, named(name)))
        window_.showSpectrum(QString::fromStdString(name));
}

void MapFileActions::LectureMZO1Click() {
    prepareDialog(openDialog_, false, QStringLiteral("image"),
                  {QStringLiteral("*.image (*.image)")});
    const QString path = chooseFile(openDialog_);
    if (path.isEmpty()) return;
    const std::string name = nameFromFile(path);
    ReadOptions options = named(name);
    options.mzo = mzoOptions();
    options.messages = &ws_.notifier;
    if (readIntoList(ws_.liste2D, "liste2D", "mzo", path, options))
        window_.showSpectrum(QString::fromStdString(name));
}

void MapFileActions::LectureMZOOptions1Click() {
    QWidget* form = startupWindows().get(StartupWindow::LectureMZOoptions);
    if (!form) return;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        frame->showNormal();
    else
        form->showNormal();
}

void MapFileActions::ReadfromKORA1Click() {
    prepareDialog(openDialog_, true, QStringLiteral("dat"), {QStringLiteral("*.dat (*.dat)")});
    const QString path = chooseFile(openDialog_);
    if (path.isEmpty()) return;
    const std::string name = nameFromFile(path);
    if (!readIntoList(ws_.liste2D, "liste2D", "kora", path, named(name))) return;
    window_.showSpectrum(QString::fromStdString(name));
    window_.CursorsReplot();
}

void MapFileActions::SavetoASCII1Click() {
    prepareDialog(saveDialog_, true, QStringLiteral("txt"), {QStringLiteral("*.txt (*.txt)")});
    const QString path = chooseFile(saveDialog_);
    if (const spectre* s = window_.selected(); s && !path.isEmpty())
        writeSpectrumFile("ascii", *s, str(path), textOptions(ws_.decimalSeparator));
}

void MapFileActions::SaveToBinarysigned32bits1Click() {
    const QString path = chooseFile(saveDialog_);
    if (const spectre* s = window_.selected(); s && !path.isEmpty())
        writeSpectrumFile("int32", *s, str(path), {});
}

void MapFileActions::SavetoBitmap1Click() {
    prepareDialog(saveDialog_, false, QStringLiteral("bmp"), {});
    const QString path = chooseFile(saveDialog_);
    if (path.isEmpty()) return;
    // A 32-bit bitmap file holds at most 2 GB: say so before building a larger image.
    const QSize size = window_.mainView().exportSize();
    if (std::int64_t{size.width()} * size.height() * 4 > 0x7FFFFFFF - 54)
        throw IoError(str(path), "the stretched image of " + std::to_string(size.width()) + " x " +
                                     std::to_string(size.height()) +
                                     " pixels is too large for a bitmap file (2 GB at most)");
    // The stretched image is built here only, never kept for the screen.
    const QImage image = window_.mainView().exportImage();
    if (image.isNull()) return;
    saveBitmap32(str(path), image.width(), image.height(),
                 reinterpret_cast<const std::uint32_t*>(image.constBits()));
}

void MapFileActions::SavetoKORA1Click() {
    prepareDialog(saveDialog_, true, QStringLiteral("dat"), {QStringLiteral("*.dat (*.dat)")});
    const QString path = chooseFile(saveDialog_);
    if (const spectre* s = window_.selected(); s && !path.isEmpty())
        writeSpectrumFile("kora", *s, str(path), {});
}

void MapFileActions::Lireunspectreoldversion1Click() {
    prepareDialog(openDialog_, true, QString(), {});
    const QString path = chooseFile(openDialog_);
    if (!path.isEmpty()) {
        const std::string name = nameFromFile(path);
        std::unique_ptr<spectre> s = readSpectrumFile("old", str(path), named(name));
        // The map window shows an old-version map over its point indices.
        s->x.indexAxis();
        s->y.indexAxis();
        adoptRead(ws_.liste2D, "liste2D", std::move(s));
        window_.showSpectrum(QString::fromStdString(name));
    }
    window_.ShowImage();
}

void MapFileActions::Sauverlespectreoldversion1Click() {
    prepareDialog(saveDialog_, true, QString(), {});
    const QString path = chooseFile(saveDialog_);
    if (const spectre* s = window_.selected(); s && !path.isEmpty()) {
        const std::optional<std::string> line =
            oldVersionLogLine(*s, writeSpectrumFile("old", *s, str(path), {}));
        if (line && ws_.log.isOpen()) ws_.log.logLine(*line);
    }
}

void MapFileActions::CopyBitmapToClipboard1Click() {
    const QImage image = window_.mainView().exportImage();
    if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
}

void MapFileActions::exportFloatTiff() {
    const spectre* s = window_.selected();
    if (!s) return;
    prepareDialog(saveDialog_, false, QStringLiteral("tif"),
                  {QStringLiteral("32-bit float TIFF (*.tif *.tiff)")},
                  window_.selectedName() + QStringLiteral(".tif"));
    const QString path = chooseFile(saveDialog_);
    if (!path.isEmpty()) saveFloatTiff(*s, str(path));
}

void MapFileActions::exportImage(const char* format) {
    const QString ext = QString::fromLatin1(format);
    prepareDialog(saveDialog_, false, ext, {QStringLiteral("%1 (*.%2)").arg(ext.toUpper(), ext)},
                  window_.selectedName() + QLatin1Char('.') + ext);
    const QString path = chooseFile(saveDialog_);
    if (path.isEmpty()) return;
    // The stretched image with its marks, as the bitmap export writes it, built here only.
    const QImage image = window_.mainView().exportImage();
    std::string why;
    if (!saveEncoded(
            path, [&](QIODevice& out) { return !image.isNull() && image.save(&out, format); },
            &why))
        notify(ws_.notifier, MessageKind::Error, "The image could not be written: " + why);
}

// A file read again by the command that read it, or, dropped, by the reader of its extension.
void MapFileActions::openRecent(const RecentFile& file) {
    if (!QFileInfo::exists(file.path)) {
        RecentFiles(QStringLiteral("graph2d")).remove(file.path);
        notify(ws_.notifier, MessageKind::Warning,
               "The file " + str(file.path) + " no longer exists");
        return;
    }
    auto* command = file.command.isEmpty() ? nullptr : window_.findChild<QAction*>(file.command);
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
    if (const auto read = readDataFile(ws_, file.path, mzoOptions(), &window_)) {
        RecentFiles(QStringLiteral("graph2d")).add({QString(), file.path});
        window_.showRead(*read);
    }
}

void MapFileActions::acceptDrops() {
    acceptFileDrops(
        &window_, ws_,
        [this](const ReadSpectrum& read) {
            RecentFiles(QStringLiteral("graph2d")).add({QString(), read.path});
            window_.showRead(read);
        },
        &MapFileActions::mzoOptions);
}

// The image-plate read window of the options window (the defaults without one).
MzoOptions MapFileActions::mzoOptions() {
    auto* form = qobject_cast<TLectureMZOoptionsForm*>(
        startupWindows().get(StartupWindow::LectureMZOoptions));
    return form ? form->options() : MzoOptions{};
}

} // namespace kestrel
