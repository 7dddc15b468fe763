#pragma once
// Deleting a spectrum from a window: it goes at once when the undo history can hold it (Edit >
// Undo brings it back) and the status bar says so; when undo cannot hold it within its memory
// bound, the user is asked first. Without an undo history (a window on its own) it goes at once.

#include <string>

class QWidget;

namespace kestrel {

class Workspace;
class spectre;

// True when s may be deleted now (asked when undo cannot hold it).
bool mayDelete(QWidget* parent, const Workspace& ws, const spectre& s);
// Tells the user that the spectrum of that name was deleted.
void announceDeleted(const Workspace& ws, const std::string& name);

} // namespace kestrel
