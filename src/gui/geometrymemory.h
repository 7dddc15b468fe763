#pragma once
// Remembers a window's position and size between runs, one settings entry per window.

#include <QString>

class QWidget;

namespace kestrel {

// Restores the saved geometry of w (when there is one) and saves it whenever w is moved,
// resized or hidden. key names the window in the settings group "Placement".
void rememberGeometry(QWidget* w, const QString& key);

} // namespace kestrel
