// The surface window's menu bar: File > "Export as PNG..." and "Print...", both of the scene
// as drawn; and the files dropped on the window.

#include "common/notifier.h"
#include "common/settings.h"
#include "graph3d/graph3dform.h"
#include "graph3d/graph3dscene.h"
#include "gui/filedrop.h"
#include "gui/printing.h"
#include "gui/refillingcombobox.h"
#include "gui/safesave.h"
#include "log/experimentlog.h"
#include "workspace/workspace.h"

#include <QFileDialog>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>

namespace kestrel {

void TGraph3Dform::buildMenus() {
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    QAction* png = file->addAction(QStringLiteral("Export as PNG..."));
    png->setObjectName(QStringLiteral("ExportPNG1"));
    connect(png, &QAction::triggered, this, &TGraph3Dform::exportPng);
    QAction* print = file->addAction(QStringLiteral("Print..."));
    print->setObjectName(QStringLiteral("Print1"));
    connect(print, &QAction::triggered, this, &TGraph3Dform::printScene);
    QWidget::layout()->setMenuBar(bar);

    askSaveFileName = [this](const QString& proposed) {
        const std::string& folder = ws_.log.folder();
        const QString start =
            QString::fromStdString(folder.empty() ? defaultFolder(DefaultFolder::Boite) : folder);
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export as PNG"),
                                            start + QLatin1Char('/') + proposed,
                                            QStringLiteral("PNG (*.png)"));
    };

    acceptFileDrops(this, ws_, [this](const ReadSpectrum& read) {
        if (read.dimension != 2) return passToTopWindow(this, read);
        MiseAjourChoixSpectre();
        choixspectre_->setEditText(read.name);
    });
}

QImage TGraph3Dform::sceneImage() {
    // Without OpenGL the window shows a message in the scene's place: that is what is drawn.
    if (!scene_) return grab().toImage();
    return scene_->grabFramebuffer();
}

void TGraph3Dform::exportPng() {
    const QString path = askSaveFileName(choixspectre_->currentText() + QStringLiteral(".png"));
    if (path.isEmpty()) return;
    const QImage image = sceneImage();
    std::string why;
    if (!saveEncoded(
            path, [&](QIODevice& out) { return !image.isNull() && image.save(&out, "PNG"); }, &why))
        notify(ws_.notifier, MessageKind::Error, "The image could not be written: " + why);
}

void TGraph3Dform::printScene() {
    const QImage image = sceneImage();
    printThroughDialog(this, ws_.notifier, [&image](QPrinter& printer) {
        QPainter p;
        if (!p.begin(&printer)) return false;
        const QRect page = p.viewport();
        const QSize fitted = image.size().scaled(page.size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(page.topLeft(), fitted), image);
        return p.end();
    });
}

} // namespace kestrel
