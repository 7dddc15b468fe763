// The 1D window's File menu: reading and saving the spectra of the four slots through an
// open and a save dialog request, each command setting only what it needs, so the next one
// finds the request as the previous one left it; the exports of the plot and of the data,
// printing, the recent files and the files dropped on the window.

#include "common/notifier.h"
#include "common/settings.h"
#include "files/columntext.h"
#include "files/csv.h"
#include "files/formats.h"
#include "files/nexus.h"
#include "graph1d/graph1dform.h"
#include "gui/filedrop.h"
#include "gui/hdfwaiter.h"
#include "gui/printing.h"
#include "gui/recentfiles.h"
#include "gui/xygraph.h"
#include "gui/xygraphqcp.h"
#include "log/experimentlog.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QSpinBox>

#include <cmath>

namespace kestrel {

namespace {

// The folder a file dialog last left, which stands in for the process's current folder.
QString& currentDirectory() {
    // The process's folder is read once, on the first call. Later changes go through the returned
    // reference and leave the process's own folder alone.
    static QString dir = QDir::currentPath();
    return dir;
}

// The experiment folder of the log window, where most dialogs start.
QString dataDirectory(const ExperimentLog& log) {
    const std::string& folder = log.folder();
    return QString::fromStdString(folder.empty() ? defaultFolder(DefaultFolder::Boite) : folder);
}

// "*.1D|*.1D*|autre|*.*" as a Qt filter: "*.1D (*.1D*);;autre (*.*)".
QString qtFilter(const QString& filter) {
    // Parts are taken in pairs of caption and pattern, and a last part without a partner is
    // dropped. An empty filter splits into one empty part, so the result is empty too.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    return out.join(QStringLiteral(";;"));
}

// Returns an empty string when the dialog is cancelled, and the callers take that as the sign to
// do nothing.
QString dialogFile(const FileDialogRequest& r, bool save, QWidget* parent) {
    QFileDialog dlg(parent, r.title, r.directory, qtFilter(r.filter));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QString suffix = r.defaultExtension;
    // Qt wants the bare suffix, so "*.1D" becomes "1D"; it is added to a typed name that has none.
    suffix.remove(QStringLiteral("*.")).remove(QLatin1Char('*'));
    dlg.setDefaultSuffix(suffix);
    if (!r.proposedName.isEmpty()) dlg.selectFile(r.proposedName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

// Width and height in pixels and the resolution the image is marked with.
std::optional<XYGraph::PngSize> pngSizeDialog(const XYGraph::PngSize& proposed, QWidget* parent) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("PngSizeDialog"));
    dlg.setWindowTitle(QStringLiteral("Export plot as PNG"));
    auto* form = new QFormLayout(&dlg);
    auto spin = [&](const char* name, int min, int max, int value, const QString& suffix) {
        auto* box = new QSpinBox(&dlg);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(min, max);
        box->setValue(value);
        box->setSuffix(suffix);
        return box;
    };
    QSpinBox* width = spin("PngWidth", 16, 20000, proposed.pixels.width(), QStringLiteral(" px"));
    QSpinBox* height =
        spin("PngHeight", 16, 20000, proposed.pixels.height(), QStringLiteral(" px"));
    QSpinBox* dpi = spin("PngResolution", 24, 2400, proposed.dpi, QStringLiteral(" dpi"));
    dpi->setToolTip(QStringLiteral("The text keeps the size it has on screen when the image is "
                                   "shown at this resolution: 96 for a screen, 300 for print"));
    form->addRow(QStringLiteral("&Width"), width);
    form->addRow(QStringLiteral("&Height"), height);
    form->addRow(QStringLiteral("&Resolution"), dpi);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return XYGraph::PngSize{QSize(width->value(), height->value()), dpi->value()};
}

} // namespace

void Tgraph1dform::setUpFileDialogs() {
    askPngSize = [this](const XYGraph::PngSize& proposed) { return pngSizeDialog(proposed, this); };
    askOpenFileName = [this](const FileDialogRequest& r) { return dialogFile(r, false, this); };
    askSaveFileName = [this](const FileDialogRequest& r) { return dialogFile(r, true, this); };
    openDialog_ = {QStringLiteral("Ouverture courbe 1D"), dataDirectory(ws_.log),
                   QStringLiteral("*.1D"), QStringLiteral("*.1D|*.1D*|autre|*.*"), QString()};
    saveDialog_ = {QStringLiteral("Sauvegarde courbe 1D"),
                   QString::fromStdString(defaultFolder(DefaultFolder::DataNeutrons)),
                   QStringLiteral("*.1D"), QStringLiteral("*.1D|*.1D"), QString()};
    exportDialog_ = {QStringLiteral("Export"), dataDirectory(ws_.log), QString(), QString(),
                     QString()};
}

bool Tgraph1dform::autoSave() const {
    return autoSave_->isChecked();
}

QString Tgraph1dform::askOpen() {
    // A path left by openRecent takes the place of the dialog, so a reopened file runs through the
    // same command as one chosen by hand.
    const QString path = reopenPath_.isEmpty() ? askOpenFileName(openDialog_) : reopenPath_;
    if (path.isEmpty()) return path;
    currentDirectory() = QFileInfo(path).absolutePath();
    // The file is stored with the command that is running, which lets openRecent trigger that
    // command again.
    RecentFiles(QStringLiteral("graph1d")).add({command_, path});
    return path;
}

void Tgraph1dform::runCommand(const QString& name, const std::function<void()>& command) {
    // The name is the action's object name. openRecent looks it up with action(), so after
    // renaming an item its stored entries no longer find it and fall back to readDataFile.
    runRememberingCommand(command_, name, command);
}

QString Tgraph1dform::askSave(const QString& proposedName) {
    saveDialog_.proposedName = proposedName;
    const QString path = askSaveFileName(saveDialog_);
    if (!path.isEmpty()) currentDirectory() = QFileInfo(path).absolutePath();
    return path;
}

void Tgraph1dform::setOpenKind(const char* extension) {
    openDialog_.defaultExtension = QString::fromLatin1(extension);
    // Caption and pattern are the same text: "*.nxs" gives the filter "*.nxs|*.nxs".
    openDialog_.filter =
        openDialog_.defaultExtension + QLatin1Char('|') + openDialog_.defaultExtension;
}

void Tgraph1dform::readInto(int slot, std::string_view format,
                            const std::function<void(spectre&)>& adjust) {
    const QString path = askOpen();
    if (path.isEmpty()) return;
    const std::string file = path.toStdString();
    placeInto(slot, file, [&](spectre& s) {
        ReadOptions options;
        options.name = s.nom;
        options.messages = &ws_.notifier;
        std::unique_ptr<spectre> read = readSpectrumFile(format, file, options);
        if (!read) return false;
        if (adjust) adjust(*read);
        s = std::move(*read);
        return true;
    });
}

void Tgraph1dform::readNexusInto(int slot, NexusLayout layout) {
    const QString path = askOpen();
    if (path.isEmpty()) return;
    const std::string file = path.toStdString();
    // The spectrum is looked up once the helper has read the file: the list may change while
    // it works (a sequence running meanwhile).
    HdfProgressWaiter waiter(this);
    NexusOptions options;
    options.waiter = &waiter;
    std::optional<NexusContent> content = fetchNexus(file, layout, ws_.notifier, options);
    if (!content) return;
    placeInto(slot, file, [&](spectre& s) {
        applyNexus(s, std::move(*content), layout, file);
        return true;
    });
}

void Tgraph1dform::placeInto(int slot, const std::string& file,
                             const std::function<bool(spectre&)>& read) {
    const std::string name = spectrumNameOfPath(file);
    const int result = readIntoList(ws_.liste1D, name, read);
    if (result < 0) {
        notify(ws_.notifier, MessageKind::Error,
               "No free place in the 1D list for the spectrum " + name + " of " + file);
        return;
    }
    if (result > 0) setBoxText(slot, QString::fromStdString(name));
}

void Tgraph1dform::readSlot(int slot) {
    openDialog_.directory = dataDirectory(ws_.log);
    readInto(slot, "spectre");
}

void Tgraph1dform::readNexusSlot(int slot) {
    setOpenKind("*.nxs");
    readNexusInto(slot, NexusLayout::Program);
    openDialog_.directory = currentDirectory();
}

void Tgraph1dform::ReadformNexNOX1Click() {
    setOpenKind("*.nex");
    readNexusInto(1, NexusLayout::Nox);
    openDialog_.directory = currentDirectory();
}

void Tgraph1dform::ReadUXD1Click() {
    setOpenKind("*.uxd");
    readInto(1, "uxd");
    openDialog_.directory = currentDirectory();
}

void Tgraph1dform::ReadR57dat1Click() {
    setOpenKind("*.dat");
    readInto(1, "r57");
    openDialog_.directory = currentDirectory();
}

void Tgraph1dform::readColumnTextSlot(int slot) {
    const QString path = askOpen();
    if (path.isEmpty()) return;
    const std::string name = spectrumNameOfPath(path.toStdString());
    readColumnText(ws_.liste1D, path.toStdString(), name);
    if (ws_.liste1D.find(name)) setBoxText(slot, QString::fromStdString(name));
}

void Tgraph1dform::readOldVersionClicked() {
    openDialog_.directory = dataDirectory(ws_.log);
    readInto(1, "old", [](spectre& s) {
        // Old files carry no usable axis: the X of a point becomes its number.
        s.x.indexAxis();
        s.typX = "raw";
    });
}

void Tgraph1dform::saveSlot(int slot) {
    const spectre* s = ws_.liste1D.find(boxText(slot).toStdString());
    if (!s) return;
    saveDialog_.defaultExtension = QStringLiteral("*.1D");
    saveDialog_.filter = QStringLiteral("*.1D|*.1D");
    const QString path = askSave(QString::fromStdString(s->nom));
    if (path.isEmpty()) return;
    writeSpectrumFile("spectre", *s, path.toStdString(), {});
    ws_.saved.markSaved(ws_, 1, s->nom);
    saveDialog_.directory = currentDirectory();
}

void Tgraph1dform::saveAsciiSlot(int slot) {
    const spectre* s = ws_.liste1D.find(boxText(slot).toStdString());
    if (!s) return;
    saveDialog_.defaultExtension = QStringLiteral("*.txt");
    saveDialog_.filter = QStringLiteral("*.txt|*.txt");
    saveDialog_.directory = dataDirectory(ws_.log);
    const QString path = askSave(QString::fromStdString(s->nom));
    WriteOptions text;
    text.decimalSeparator = ws_.decimalSeparator;
    if (!path.isEmpty()) writeSpectrumFile("ascii", *s, path.toStdString(), text);
}

void Tgraph1dform::saveNexusSlot(int slot) {
    const spectre* s = ws_.liste1D.find(boxText(slot).toStdString());
    if (!s) return;
    saveDialog_.defaultExtension = QStringLiteral("*.nxs");
    saveDialog_.filter = QStringLiteral("*.nxs|*.nxs");
    const QString path = askSave(QString::fromStdString(s->nom));
    if (path.isEmpty()) return;
    if (QFileInfo::exists(path))
        notify(ws_.notifier, MessageKind::Warning, "The file already exists");
    else {
        HdfProgressWaiter waiter(this);
        NexusOptions options;
        options.waiter = &waiter;
        saveNexus(*s, path.toStdString(), ws_.nexusSave(), options);
    }
    saveDialog_.directory = currentDirectory();
}

void Tgraph1dform::CopyToClipboard1Click() {
    chart_->copyToClipboard();
}

void Tgraph1dform::autoSaveResult(const std::string& expression) {
    const auto eq = expression.find('=');
    if (eq == std::string::npos) return;
    // The target exactly as typed (spaces included), the name the evaluator used.
    const std::string target = expression.substr(0, eq);
    if (const spectre* s = ws_.liste1D.find(target)) {
        const QString path = QDir(currentDirectory())
                                 .filePath(QString::fromStdString(target) + QStringLiteral(".txt"));
        saveDialog_.defaultExtension = QStringLiteral("*.txt");
        saveDialog_.filter = QStringLiteral("*.txt|*.txt");
        WriteOptions text;
        text.decimalSeparator = ws_.decimalSeparator;
        writeSpectrumFile("ascii", *s, path.toStdString(), text);
    }
}

void Tgraph1dform::printClicked() {
    printThroughDialog(this, ws_.notifier,
                       [this](QPrinter& printer) { return chart_->print(printer); });
}

void Tgraph1dform::exportPlot(PlotFormat format) {
    static const struct {
        const char* extension;
        const char* title;
    } kinds[] = {{"png", "Export plot as PNG"},
                 {"pdf", "Export plot as PDF"},
                 {"svg", "Export plot as SVG"}};
    const auto& kind = kinds[int(format)];
    const QString ext = QString::fromLatin1(kind.extension);
    exportDialog_.title = QString::fromLatin1(kind.title);
    exportDialog_.defaultExtension = QStringLiteral("*.") + ext;
    exportDialog_.filter = QStringLiteral("*.%1|*.%1").arg(ext);
    exportDialog_.proposedName = windowTitle() + QLatin1Char('.') + ext;
    const QString path = askSaveFileName(exportDialog_);
    if (path.isEmpty()) return;
    exportDialog_.directory = QFileInfo(path).absolutePath();
    std::optional<XYGraph::PngSize> size;
    if (format == PlotFormat::Png) {
        // The last size chosen, or the chart's as it stands on screen.
        const double ratio = chart_->devicePixelRatioF();
        const XYGraph::PngSize onScreen{chart_->plot()->size() * ratio,
                                        int(std::lround(96 * ratio))};
        size = askPngSize(pngSize_ ? *pngSize_ : onScreen);
        if (!size) return;
        pngSize_ = size;
    }
    std::string why;
    const bool written = format == PlotFormat::Png   ? chart_->savePng(path, &why, size)
                         : format == PlotFormat::Pdf ? chart_->savePdf(path, &why)
                                                     : chart_->saveSvg(path, &why);
    if (!written) notify(ws_.notifier, MessageKind::Error, "The plot could not be written: " + why);
}

void Tgraph1dform::exportCsvSlot(int slot) {
    const spectre* s = ws_.liste1D.find(boxText(slot).toStdString());
    if (!s) return;
    exportDialog_.title = QStringLiteral("Export data as CSV");
    exportDialog_.defaultExtension = QStringLiteral("*.csv");
    exportDialog_.filter = QStringLiteral("*.csv|*.csv");
    exportDialog_.proposedName = QString::fromStdString(s->nom) + QStringLiteral(".csv");
    const QString path = askSaveFileName(exportDialog_);
    if (path.isEmpty()) return;
    exportDialog_.directory = QFileInfo(path).absolutePath();
    saveCsv(*s, path.toStdString());
}

void Tgraph1dform::showSpectrum(const QString& name) {
    // The lists are refilled first, so that setBoxText finds the new name among the items.
    refreshCurveLists();
    setBoxText(1, name);
}

// A file read again by the command that read it, or, dropped, by the reader of its extension.
void Tgraph1dform::openRecent(const RecentFile& file) {
    if (!QFileInfo::exists(file.path)) {
        RecentFiles(QStringLiteral("graph1d")).remove(file.path);
        notify(ws_.notifier, MessageKind::Warning,
               "The file " + file.path.toStdString() + " no longer exists");
        return;
    }
    if (QAction* command = file.command.isEmpty() ? nullptr : action(file.command)) {
        struct Reopening {
            QString& slot;
            ~Reopening() { slot.clear(); }
        } reopening{reopenPath_};
        reopenPath_ = file.path;
        command->trigger();
        return;
    }
    if (const auto read = readDataFile(ws_, file.path, {}, this)) {
        RecentFiles(QStringLiteral("graph1d")).add({QString(), file.path});
        if (read->dimension == 1)
            showSpectrum(read->name);
        else
            passToTopWindow(this, *read);
    }
}

void Tgraph1dform::setUpFileDrops() {
    acceptFileDrops(this, ws_, [this](const ReadSpectrum& read) {
        RecentFiles(QStringLiteral("graph1d")).add({QString(), read.path});
        if (read.dimension == 1)
            showSpectrum(read.name);
        else
            passToTopWindow(this, read);
    });
}

} // namespace kestrel
