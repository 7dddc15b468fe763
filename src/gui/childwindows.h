#pragma once
// The working windows live in the main window's frame as child windows; these helpers show,
// hide and close a window through its frame when it has one, so a window does not need to
// know whether it stands alone (in tests) or inside the frame.

class QWidget;

namespace kestrel {

// Shows w (its frame when it has one) in its normal state, on top of the others and active.
void showChildWindow(QWidget* w);
void hideChildWindow(QWidget* w);
// Whether w is on view: shown and not minimised.
bool childWindowShown(const QWidget* w);

// A tool window (the script window's lists) is hidden, not minimised, when it is closed.
void setHiddenOnClose(QWidget* w);
bool hiddenOnClose(const QWidget* w);

// Escape closes the dialog-like window w, as Cancel or its close button does.
void closeOnEscape(QWidget* w);

// A small window of fixed contents (a dialog, a tool window): arranging the windows moves it
// but keeps its size.
void setKeepsSize(QWidget* w);
bool keepsSize(const QWidget* w);

} // namespace kestrel
