#pragma once
// Remembers a window's position and size between runs, one settings entry per window, and
// keeps windows within reach on the screen.

#include <QString>

class QWidget;

namespace kestrel {

// Restores the saved geometry of w (when there is one) and saves it whenever w is moved,
// resized or hidden. key names the window in the settings group "Placement". Each time w
// is shown it is kept in view (below).
void rememberGeometry(QWidget* w, const QString& key);
// Forgets the geometry saved under key.
void forgetGeometry(const QString& key);

// Moves w, and makes it smaller when it is larger than the place that shows it (never
// below its minimum size), so that it lies within its screen's free part, or within the
// main window's area for a child window.
void keepInView(QWidget* w);

} // namespace kestrel
