#pragma once
// The windows made once at start-up, found by their role, so that a window can show
// another (the map window its options window and the operation dialogs) without knowing
// how the program creates them.

#include <QWidget>

#include <array>

namespace kestrel {

enum class StartupWindow {
    Boitnoir,
    Interpreteur,
    FunctionsListe,
    VariablesListe,
    SuiviDesVariables,
    CommandsListe,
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

} // namespace kestrel
