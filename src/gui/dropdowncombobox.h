#pragma once
// A combo box that says when its list is about to open, so that a window can refill the
// items from the spectrum lists just before the user sees them.

#include <QComboBox>

namespace kestrel {

class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override {
        Q_EMIT droppingDown();
        QComboBox::showPopup();
    }

Q_SIGNALS:
    void droppingDown();
};

} // namespace kestrel
