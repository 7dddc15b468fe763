#include "gui/filedrop.h"

#include "common/notifier.h"
#include "common/text.h"
#include "files/formats.h"
#include "gui/childwindow.h"
#include "gui/hdfwaiter.h"
#include "workspace/workspace.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <exception>

namespace kestrel {

QStringList localFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

namespace {

int dimensionOf(const spectre& s) {
    if (s.nz > 1) return 3;
    return s.ny > 1 ? 2 : 1;
}

} // namespace

std::optional<ReadSpectrum> readDataFile(Workspace& ws, const QString& path, const MzoOptions& mzo,
                                         QWidget* window) {
    const std::string file = path.toStdString();
    const FileFormat* format = formatByExtension(file, false);
    if (!format || !format->read) {
        notify(ws.notifier, MessageKind::Error,
               "No reader takes the file " + file + " (unknown extension)");
        return std::nullopt;
    }
    try {
        HdfProgressWaiter waiter(window);
        ReadOptions options;
        options.name = baseNameOf(file);
        options.mzo = mzo;
        options.messages = &ws.notifier;
        options.waiter = &waiter;
        std::unique_ptr<spectre> s = readSpectrumFile(format->name, file, options);
        if (!s) return std::nullopt;
        const int dim = dimensionOf(*s);
        const QString name = QString::fromStdString(s->nom);
        if (ws.listOfDimension(dim)->adopt(std::move(s)) < 0) {
            notify(ws.notifier, MessageKind::Error,
                   "No free place in the " + std::to_string(dim) + "D list for the spectrum of " +
                       file);
            return std::nullopt;
        }
        // As the file holds it: nothing to lose until it changes.
        ws.saved.markSaved(ws, dim, name.toStdString());
        return ReadSpectrum{name, dim, path};
    } catch (const std::exception& e) {
        notify(ws.notifier, MessageKind::Error, e.what());
        return std::nullopt;
    }
}

namespace {

class DropTaker : public QObject {
public:
    DropTaker(QWidget* target, std::function<void(const QStringList&)> open)
        : QObject(target), open_(std::move(open)) {}

    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(e);
            if (localFiles(drag->mimeData()).isEmpty()) return false;
            drag->acceptProposedAction();
            return true;
        }
        if (e->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(e);
            const QStringList files = localFiles(drop->mimeData());
            if (files.isEmpty()) return false;
            drop->acceptProposedAction();
            open_(files);
            return true;
        }
        return false;
    }

private:
    std::function<void(const QStringList&)> open_;
};

} // namespace

void acceptDroppedFiles(QWidget* target, std::function<void(const QStringList&)> open) {
    target->setAcceptDrops(true);
    target->installEventFilter(new DropTaker(target, std::move(open)));
}

void acceptFileDrops(QWidget* target, Workspace& ws, std::function<void(const ReadSpectrum&)> shown,
                     std::function<MzoOptions()> mzo) {
    acceptDroppedFiles(target, [&ws, target, shown = std::move(shown),
                                mzo = std::move(mzo)](const QStringList& files) {
        const MzoOptions options = mzo ? mzo() : MzoOptions{};
        for (const QString& f : files)
            if (const auto read = readDataFile(ws, f, options, target)) shown(*read);
    });
}

void passToTopWindow(QWidget* window, const ReadSpectrum& read) {
    if (auto* display = holderOf<ReadSpectrumDisplay>(window)) display->showRead(read);
}

} // namespace kestrel
