#pragma once
// What the main window and the windows ask of each other, as small interfaces: the main
// window's refresh and release of its child windows, the display of a spectrum a window read
// but cannot show, and the operation dialogs a map window presets. The main window (app/)
// implements the last two; a window reaches them through the window that holds it.

#include <QString>
#include <QWidget>

namespace kestrel {

struct ReadSpectrum;

// A window the main window refreshes with the others, and that it may release.
class ChildWindow {
public:
    virtual ~ChildWindow() = default;
    // Re-reads the spectra shown and redraws them (the main window's refresh of every window).
    virtual void refreshView() = 0;
    // An additional window closes and goes (after the call returns).
    virtual void releaseWindow() {}
};

// Shows a spectrum in the start-up window of its dimension.
class ReadSpectrumDisplay {
public:
    virtual ~ReadSpectrumDisplay() = default;
    virtual void showRead(const ReadSpectrum& read) = 0;
};

// The two operation dialogs of the 2D spectra.
class OperationDialogs {
public:
    virtual ~OperationDialogs() = default;
    // Restores the spectrum-with-scalar (scalar) or spectrum-with-spectrum dialog and presets
    // its operation ("+", "-", "*", "/").
    virtual void presetOperation(bool scalar, const QString& operation) = 0;
};

// The interface T of the window that holds w (its top window), or nullptr when w is a window
// of its own or its top window has no such interface.
template <class T> T* holderOf(QWidget* w) {
    QWidget* top = w ? w->window() : nullptr;
    return top && top != w ? dynamic_cast<T*>(top) : nullptr;
}

} // namespace kestrel
