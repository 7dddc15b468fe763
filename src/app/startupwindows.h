#pragma once
// The working windows created once at start-up, and the one place that knows their
// creation order.

#include <QWidget>

#include <array>

namespace kestrel {

class Tprincipalform;

enum class StartupWindow {
    Boitnoir,
    Interpreteur,
    FunctionsListe,
    VariablesListe,
    SuiviDesVariables,
    About,
    Fitting,
    Graph3D,
    Graph1D,
    DataEdit,
    Graph2D,
    LectureMZOoptions,
    DialogAdd,
    DialogScalAdd,
    EnterDlg,
    Count
};

class StartupWindows {
public:
    QWidget* get(StartupWindow w) const { return windows_[static_cast<int>(w)]; }
    void set(StartupWindow w, QWidget* widget) { windows_[static_cast<int>(w)] = widget; }

private:
    std::array<QWidget*, static_cast<int>(StartupWindow::Count)> windows_{};
};

StartupWindows& startupWindows();

// Creates every start-up window after the main window, in the program's fixed order.
void createStartupWindows(Tprincipalform* principal);

// A new additional 1D graph or 2D map window, or nullptr while that kind does not exist.
QWidget* createAdditional1D(Tprincipalform* principal);
QWidget* createAdditional2D(Tprincipalform* principal);

} // namespace kestrel
