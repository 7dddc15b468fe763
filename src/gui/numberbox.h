#pragma once
// The real-number box of the map window (the other windows use TEditReal, gui/editreal.h):
// a line edit holding one real number. Up and Down step the value (by the increment, or on
// a logarithmic step of one unit of the value's leading decimal digit), Enter and leaving
// the box commit it; a text that is not a number goes back to the last value on commit.

#include <QLineEdit>

namespace kestrel {

class NumberBox : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberBox(const QString& name, double value, QWidget* parent = nullptr);

    double value() const;
    void setValue(double v);
    // No value: the box is empty and value() is NaN until a number is set or typed.
    void clearValue();
    // Decimals shown (-1: the general format with up to 15 significant digits).
    void setDecimals(int decimals);

    // Wide enough for kWidestBoxValue (gui/editreal.h) in the box's format.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }
    void setLogarithmicIncrement(bool on) { logIncrement_ = on; }
    void setIncrement(double step) { increment_ = step; }

Q_SIGNALS:
    void entered();   // the box got the focus
    void committed(); // Enter, Up, Down or leaving the box

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void commit();
    QString format(double v) const;

    double value_ = 0;
    bool empty_ = false;
    int decimals_ = -1;
    double increment_ = 1;
    bool logIncrement_ = false;
};

} // namespace kestrel
