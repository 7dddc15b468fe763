// The map window's menu bar: File (the file actions' items), Operation and Print.

#include "map2d/graph2dform.h"

#include "map2d/mapfileactions.h"
#include "map2d/maptoolspanel.h"
#include "map2d/mapview.h"
#include "store/uncertainty.h"

#include <QAction>
#include <QMenuBar>
#include <QShortcut>

namespace kestrel {

void Tgraph2DForm::buildMenus() {
    // Each command runs under its item's name, which the recent files remember.
    const MapFileActions::ItemMaker item = [this](QMenu* menu, const char* caption,
                                                  const char* name,
                                                  const std::function<void()>& slot) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        const QString command = QString::fromLatin1(name);
        a->setObjectName(command);
        QObject::connect(a, &QAction::triggered, this,
                         [this, command, slot] { fileActions_->runCommand(command, slot); });
        return a;
    };
    // A caption without items: a label, not a menu that opens nothing.
    QAction* title = menuBar_->addAction(QStringLiteral("Graph2D :"));
    title->setObjectName(QStringLiteral("Graph2D1"));
    title->setEnabled(false);

    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->setToolTipsVisible(true);
    fileActions_->fillMenu(file, item);

    QMenu* op = menuBar_->addMenu(QStringLiteral("&Operation"));
    op->setObjectName(QStringLiteral("Operation1"));
    op->setToolTipsVisible(true);
    item(op, "Extract selection", "Extractselection1",
         [this] { tools_->Extractselection1Click(); });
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
        item(scalar, o.caption, o.scalarName, [this, sign] { showOperationDialog(true, sign); });
        item(between, o.caption, o.betweenName, [this, sign] { showOperationDialog(false, sign); });
    }
    item(op, "/ Moniteur", "surmoniteur", [this] { tools_->surmoniteurClick(); });
    // For a map of raw counts: its variance becomes their Poisson variance, max(z, 1).
    item(op, "Set Poisson variance", "SetPoissonVariance", [this] {
        if (spectre* s = selected()) setPoissonVariance(*s);
    })->setToolTip(QStringLiteral("The map holds raw counts: set its variance to max(z, 1)"));
    // Ctrl+Del deletes only while the map itself has the focus: in the expression box it
    // deletes a word, as everywhere else.
    item(op, "Delete2D", "Supprimer2D", [this] {
        Supprimer2DClick();
    })->setToolTip(QStringLiteral("Ctrl+Del on the map"));
    auto* deleteKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Del")), imgView_);
    deleteKey->setObjectName(QStringLiteral("DeleteMapKey"));
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] { Supprimer2DClick(); });
    item(op, "Delete3D", "Supprimer3D", [this] { tools_->Supprimer3DClick(); });
    QAction* loupe = op->addAction(QStringLiteral("Loupe"));
    loupe->setObjectName(QStringLiteral("Loupe1"));
    loupe->setEnabled(false);
    loupe->setToolTip(QStringLiteral("Not available: zoom with the Scale tab or the mouse wheel"));
    item(op, "Rotation", "Rotation1", [this] { tools_->Rotation1Click(); });

    QAction* print = menuBar_->addAction(QStringLiteral("&Print"));
    print->setObjectName(QStringLiteral("PrintForm"));
    connect(print, &QAction::triggered, this, [this] { PrintFormClick(); });
    QAction* printMapItem = menuBar_->addAction(QStringLiteral("Print &map"));
    printMapItem->setObjectName(QStringLiteral("PrintMap"));
    printMapItem->setToolTip(
        QStringLiteral("The map, its colour bar and axes, fitted to the page"));
    connect(printMapItem, &QAction::triggered, this, [this] { printMap(); });

    // Several map windows live in one frame: their shortcuts act only in the window that has
    // the focus, instead of clashing in the frame.
    for (QAction* a : menuBar_->findChildren<QAction*>())
        if (!a->shortcut().isEmpty()) {
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
}

} // namespace kestrel
