#pragma once
// Waiting for the HDF helper in the desktop program: the windows keep painting and the
// sequences keep their pace while a NeXus or HDF file is read or written, and a read or save
// that takes longer than a moment shows a progress dialog ("HdfProgress") whose Cancel stops
// it. User input goes to nothing but that dialog while the helper works, so no window can
// change what is being read or saved.

#include "files/hdfhelper.h"

class QWidget;

namespace kestrel {

class HdfProgressWaiter : public HelperWaiter {
public:
    // parent: the window the dialog belongs to (may be null).
    explicit HdfProgressWaiter(QWidget* parent) : parent_(parent) {}
    void wait(HelperJob& job) override;

    // How long a job runs before its dialog shows.
    static constexpr int kDialogDelayMs = 400;

private:
    QWidget* parent_;
};

} // namespace kestrel
