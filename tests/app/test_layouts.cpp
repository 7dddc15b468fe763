// Every window at its default size, with the default font of a Debian desktop (DejaVu Sans
// 10) and long but ordinary values in its number boxes, fits its text: see layoutcheck.h.
// The program runs this once as it starts, and again with QT_SCALE_FACTOR=2.

#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "gui/application.h"
#include "gui/editreal.h"
#include "gui/numberbox.h"
#include "gui/windowarrangement.h"
#include "layoutcheck.h"
#include "workspace/workspace.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrel;

namespace {

// A value with every digit its box can show: 80.8006307375 in a box of 10 decimals.
constexpr double kLongValue = -80.8006307375123;

// Texts that boxes show in use: window name, box name, text.
struct TypicalText {
    const char* window;
    const char* box;
    const char* text;
};
constexpr TypicalText kTypicalTexts[] = {
    // The map window's mouse readout, in the general format of 15 significant digits.
    {"graph2DForm", "XcrtBox", "-1234.56789012345"},
    {"graph2DForm", "YCrtBox", "-1234.56789012345"},
    {"graph2DForm", "ZCrtBox", "-80.8006307375123"},
    // The 1D window's cursor readouts (7 and 8 decimals).
    {"graph1dform", "PosCurseurRouge", "-12345.0000000"},
    {"graph1dform", "PosCurseurBleu", "-12345.0000000"},
    {"graph1dform", "Edit2", "-1234.00000000"},
    {"graph1dform", "Edit4", "-1234.00000000"},
    // The table editor: sizes, axis kinds, a name and a comment.
    {"dataeditform", "NxBox", "2400"},
    {"dataeditform", "NyBox", "2400"},
    {"dataeditform", "TypXBox", "lambda"},
    {"dataeditform", "TypYBox", "reflec"},
    {"dataeditform", "NomBox", "Masque1_Z"},
    {"dataeditform", "ComBox", "curseur 1, coupe horizontale"},
};

void fillWithLongValues(QWidget* window) {
    for (TEditReal* e : window->findChildren<TEditReal*>()) e->setValue(kLongValue);
    for (NumberBox* e : window->findChildren<NumberBox*>()) e->setValue(kLongValue);
    for (const TypicalText& t : kTypicalTexts)
        if (window->objectName() == QLatin1String(t.window))
            if (auto* e = window->findChild<QLineEdit*>(QLatin1String(t.box)))
                e->setText(QString::fromUtf8(t.text));
}

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT
    Workspace ws;
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(config.isValid() && experiments.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        setDefaultFolder(DefaultFolder::Boite, experiments.path().toStdString());
        QVERIFY2(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")),
                 "fonts-dejavu-core is installed");
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        principal = new Tprincipalform(ws);
        principal->show();
        createStartupWindows(principal);
        layoutcheck::settle();
    }
    void cleanupTestCase() { delete principal; }

    void windowFitsItsText_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QSize>("size");
        const struct {
            const char* name;
            StartupWindow which;
            QSize size;
        } rows[] = {
            {"Boitnoir", StartupWindow::Boitnoir, {468, 387}},
            {"Interpreteur", StartupWindow::Interpreteur, {520, 270}},
            {"FunctionsListe", StartupWindow::FunctionsListe, {270, 480}},
            {"VariablesListe", StartupWindow::VariablesListe, {192, 480}},
            {"SuiviDesVariables", StartupWindow::SuiviDesVariables, {158, 132}},
            {"About", StartupWindow::About, {293, 192}},
            {"Fitting", StartupWindow::Fitting, {523, 250}},
            {"Graph3D", StartupWindow::Graph3D, {523, 250}},
            {"Graph1D", StartupWindow::Graph1D, {520, 400}},
            {"DataEdit", StartupWindow::DataEdit, {468, 387}},
            {"Graph2D", StartupWindow::Graph2D, {495, 670}},
            {"LectureMZOoptions", StartupWindow::LectureMZOoptions, {147, 182}},
            {"DialogAdd", StartupWindow::DialogAdd, {230, 228}},
            {"DialogScalAdd", StartupWindow::DialogScalAdd, {230, 228}},
            {"EnterDlg", StartupWindow::EnterDlg, {233, 93}},
        };
        for (const auto& r : rows) QTest::newRow(r.name) << int(r.which) << r.size;
    }

    void windowFitsItsText() {
        QFETCH(int, which);
        QFETCH(QSize, size);
        QWidget* w = startupWindows().get(StartupWindow(which));
        QVERIFY(w);
        // An MDI child is sized by its frame, a top-level window by itself.
        auto* frame = qobject_cast<QMdiSubWindow*>(w->parentWidget());
        QWidget* outer = frame ? static_cast<QWidget*>(frame) : w;
        if (frame) {
            frame->showNormal();
            principal->mdiArea()->setActiveSubWindow(frame);
        } else {
            w->show();
        }
        layoutcheck::settle();
        // The default size, unless the screen (the frame's area for a child window) is
        // smaller: a window is never larger than what shows it.
        const QSize expected = size.boundedTo(availableArea(outer).size());
        QVERIFY2(outer->width() >= expected.width() && outer->height() >= expected.height(),
                 qPrintable(QStringLiteral("%1 is smaller than its default size")
                                .arg(layoutcheck::sizeText(outer->size()))));
        QVERIFY2(availableArea(outer).contains(outer->geometry().topLeft()),
                 qPrintable(QStringLiteral("%1 starts out of the screen")
                                .arg(layoutcheck::sizeText(outer->size()))));
        fillWithLongValues(w);
        QStringList problems = layoutcheck::problemsOf(w);
        if (frame && (frame->width() < frame->minimumSizeHint().width() ||
                      frame->height() < frame->minimumSizeHint().height()))
            problems << QStringLiteral("the frame is %1, less than its minimum %2")
                            .arg(layoutcheck::sizeText(frame->size()),
                                 layoutcheck::sizeText(frame->minimumSizeHint()));
        if (!frame) w->hide();
        for (const QString& p : problems) qWarning("%s", qPrintable(p));
        QVERIFY2(problems.isEmpty(), "the layout does not fit (see above)");
    }

    // The main window with the map window active: its own menus and the map's side by side.
    void mainWindowFitsItsText() {
        auto* map = qobject_cast<QMdiSubWindow*>(
            startupWindows().get(StartupWindow::Graph2D)->parentWidget());
        map->showNormal();
        principal->mdiArea()->setActiveSubWindow(map);
        const QStringList problems = layoutcheck::problemsOf(principal);
        for (const QString& p : problems) qWarning("%s", qPrintable(p));
        QVERIFY2(problems.isEmpty(), "the layout does not fit (see above)");
    }

private:
    QTemporaryDir config;
    QTemporaryDir experiments;
    Tprincipalform* principal = nullptr;
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    LayoutTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_layouts.moc"
