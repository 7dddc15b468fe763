#pragma once
// The scale control of a 1D curve slot: the slot letter, a check box that shows or hides
// the curve, a scroll bar choosing the exponent and a box showing the scale label. It
// tells of every change through its signals, each naming its slot.

#include <QColor>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QScrollBar;

namespace kestrel {

class Tperbox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int valeur READ valeur WRITE setValeur)
    Q_PROPERTY(int min READ min WRITE setMin)
    Q_PROPERTY(int max READ max WRITE setMax)
    Q_PROPERTY(int spectre READ spectre WRITE setSpectre)
    Q_PROPERTY(QColor couleur READ couleur WRITE setCouleur)
public:
    explicit Tperbox(QWidget* parent = nullptr);

    int valeur() const { return valeur_; }
    // Holds v to [min, max], shows its label, moves the scroll bar and tells exponentChanged.
    void setValeur(int v);
    int min() const { return min_; }
    // A minimum of 0 or less becomes 1; a maximum of 32 or more becomes 31.
    void setMin(int v);
    int max() const { return max_; }
    void setMax(int v);
    int spectre() const { return spectre_; }
    void setSpectre(int slot);
    QColor couleur() const { return couleur_; }
    void setCouleur(const QColor& c);

    QCheckBox* checkBox() const { return check_; }
    QScrollBar* scrollBar() const { return scroll_; }
    QLineEdit* labelBox() const { return label_; }

Q_SIGNALS:
    // The slot's exponent is now exponent (the scroll bar, setValeur, a click on the letter).
    void exponentChanged(int slot, int exponent);
    // The check box shows (true) or hides the slot's curve.
    void curveShown(int slot, bool shown);
    // A click on the slot's letter (the left button also sets the exponent again).
    void letterClicked(int slot, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void showLabel(int v);

    QCheckBox* check_;
    QScrollBar* scroll_;
    QLineEdit* label_;
    int valeur_ = 6;
    int min_ = 1;
    int max_ = 31;
    int spectre_ = 1;
    QColor couleur_ = Qt::black;
};

} // namespace kestrel
