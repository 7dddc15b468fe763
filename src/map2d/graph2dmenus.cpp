// The map window's menu bar (File, Operation, Print) and its two file dialogs.

#include "map2d/graph2dform.h"

#include "gui/recentfiles.h"

#include <QAction>
#include <QFileDialog>
#include <QMenuBar>

namespace kestrel {

void Tgraph2DForm::buildMenus() {
    // Each command runs under its item's name, which the recent files remember.
    auto item = [this](QMenu* menu, const char* caption, const char* name, auto slot,
                       QObject* receiver) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        const QString command = QString::fromLatin1(name);
        a->setObjectName(command);
        QObject::connect(a, &QAction::triggered, receiver,
                         [this, command, slot] { runCommand(command, slot); });
        return a;
    };
    // A caption without items: a label, not a menu that opens nothing.
    QAction* title = menuBar_->addAction(QStringLiteral("Graph2D :"));
    title->setObjectName(QStringLiteral("Graph2D1"));
    title->setEnabled(false);

    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->setToolTipsVisible(true);
    item(
        file, "Read from NeXus", "ReadfromNeXus1", [this] { ReadfromNeXus1Click(); }, this);
    item(
        file, "Read from Nex NOX", "ReadfromNeXusNOX1", [this] { ReadfromNeXusNOX1Click(); }, this);
    item(
        file, "Save to NeXus", "SavetoNeXuS1", [this] { SavetoNeXuS1Click(); }, this);
    item(
        file, "Save to HDF", "SavetoHDF1", [this] { SavetoHDF1Click(); }, this);
    file->addSeparator();
    item(
        file, "Open", "open", [this] { openClick(); }, this)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    item(
        file, "Save2D", "save2D", [this] { save2DClick(); }, this)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    item(
        file, "Save3D", "save3D", [this] { save3DClick(); }, this);
    file->addSeparator();
    item(
        file, "LectureFichier4Colonnes", "LectureFichier4Colonnes1",
        [this] { LectureFichier4Colonnes1Click(); }, this);
    item(
        file, "LectureFichierHADAS", "LectureFichierHADAS1",
        [this] { LectureFichierHADAS1Click(); }, this);
    item(
        file, "Lecture LAMP D17", "LectureLAMPD171", [this] { LectureLAMPD171Click(); }, this);
    item(
        file, "Lecture MZO (*.image)", "LectureMZO1", [this] { LectureMZO1Click(); }, this);
    item(
        file, "Lecture MZO Options", "LectureMZOOptions1", [this] { LectureMZOOptions1Click(); },
        this);
    file->addSeparator();
    item(
        file, "Read from KORA", "ReadfromKORA1", [this] { ReadfromKORA1Click(); }, this);
    item(
        file, "Save to ASCII", "SavetoASCII1", [this] { SavetoASCII1Click(); }, this);
    item(
        file, "Save To Binary (signed 32 bits)", "SaveToBinarysigned32bits1",
        [this] { SaveToBinarysigned32bits1Click(); }, this);
    item(
        file, "Save to Bitmap", "SavetoBitmap1", [this] { SavetoBitmap1Click(); }, this);
    item(
        file, "Export as PNG...", "ExportPNG1", [this] { exportImage("png"); }, this);
    item(
        file, "Export as TIFF...", "ExportTIFF1", [this] { exportImage("tiff"); }, this);
    item(
        file, "Save to KORA", "SavetoKORA1", [this] { SavetoKORA1Click(); }, this);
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
    item(
        file, "Lire un spectre (old version)", "Lireunspectreoldversion1",
        [this] { Lireunspectreoldversion1Click(); }, this);
    item(
        file, "Sauver le spectre (old version)", "Sauverlespectreoldversion1",
        [this] { Sauverlespectreoldversion1Click(); }, this);
    item(
        file, "Copy Bitmap To Clipboard", "CopyBitmapToClipboard1",
        [this] { CopyBitmapToClipboard1Click(); }, this);
    file->addSeparator();
    file->addMenu(recentFilesMenu(QStringLiteral("graph2d"), file,
                                  [this](const RecentFile& f) { openRecent(f); }));

    QMenu* op = menuBar_->addMenu(QStringLiteral("&Operation"));
    op->setObjectName(QStringLiteral("Operation1"));
    op->setToolTipsVisible(true);
    item(
        op, "Extract selection", "Extractselection1", [this] { Extractselection1Click(); }, this);
    QMenu* scalar = op->addMenu(QStringLiteral("Scalar"));
    scalar->setObjectName(QStringLiteral("Scalar1"));
    QMenu* between = op->addMenu(QStringLiteral("Between spectra"));
    between->setObjectName(QStringLiteral("Betweenspectra1"));
    const struct {
        const char* caption;
        const char* scalarName;
        const char* betweenName;
        const char* sign;
    } ops[4] = {{"Addition", "Addition1", "Addition", "+"},
                {"Soustraction", "Soustraction2", "Soustraction1", "-"},
                {"Multiplication", "Multiplication1", "Multiplication", "*"},
                {"Division", "Division1", "Division", "/"}};
    for (const auto& o : ops) {
        const QString sign = QString::fromLatin1(o.sign);
        item(
            scalar, o.caption, o.scalarName, [this, sign] { showOperationDialog(true, sign); },
            this);
        item(
            between, o.caption, o.betweenName, [this, sign] { showOperationDialog(false, sign); },
            this);
    }
    item(
        op, "/ Moniteur", "surmoniteur", [this] { surmoniteurClick(); }, this);
    item(
        op, "Delete2D", "Supprimer2D", [this] { Supprimer2DClick(); }, this)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Del")));
    item(
        op, "Delete3D", "Supprimer3D", [this] { Supprimer3DClick(); }, this);
    QAction* loupe = op->addAction(QStringLiteral("Loupe"));
    loupe->setObjectName(QStringLiteral("Loupe1"));
    loupe->setEnabled(false);
    loupe->setToolTip(QStringLiteral("Not available: zoom with the Scale tab or the mouse wheel"));
    item(
        op, "Rotation", "Rotation1", [this] { Rotation1Click(); }, this);

    QAction* print = menuBar_->addAction(QStringLiteral("&Print"));
    print->setObjectName(QStringLiteral("PrintForm"));
    connect(print, &QAction::triggered, this, [this] { PrintFormClick(); });

    // Several map windows live in one frame: their shortcuts act only in the window that has
    // the focus, instead of clashing in the frame.
    for (QAction* a : menuBar_->findChildren<QAction*>())
        if (!a->shortcut().isEmpty()) {
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }

    openDialog_ = new QFileDialog(this);
    openDialog_->setObjectName(QStringLiteral("OpenDialog1"));
    openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    openDialog_->setFileMode(QFileDialog::ExistingFile);
    openDialog_->setNameFilters({QStringLiteral("Tout (*.*)"), QStringLiteral("fichier 2D (*.2D*)"),
                                 QStringLiteral("fichier 3D  (*.3D*)"),
                                 QStringLiteral("KORA (*.dat)")});
    saveDialog_ = new QFileDialog(this);
    saveDialog_->setObjectName(QStringLiteral("SaveDialog1"));
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
}

} // namespace kestrel
