#pragma once
// A column of controls beside a view: as wide as its widest control, so nothing is cut at
// the side, and scrolling up and down when the window is too short for it. The mouse wheel
// scrolls it; a box, list or gauge inside changes with the wheel only while it has the
// focus, so that scrolling past it leaves it as it was.

#include <QScrollArea>

namespace kestrel {

class SidePanel : public QScrollArea {
    Q_OBJECT
public:
    // Takes content (a widget with a layout) as the panel's one child.
    explicit SidePanel(QWidget* content, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void watch(QWidget* w);
};

} // namespace kestrel
