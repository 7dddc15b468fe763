#pragma once

#include <QDialog>

namespace kestrel {

// The about box, created hidden at start-up and shown from the Help menu.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

private:
    void OKBtnClick();
};

} // namespace kestrel
