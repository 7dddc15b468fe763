#pragma once
// The scale control of a 1D curve slot: the slot letter, a check box that shows or hides
// the curve, a scroll bar choosing the exponent and a box showing the scale label. It
// tells its owner about every change with the spin-control message (wParam the slot, or
// slot + 10 for a new exponent).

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
    // Holds v to [min, max], shows its label, moves the scroll bar and notifies the owner.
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

    // The object that receives the notifications (the parent until told otherwise).
    void setNotifyTarget(QObject* target) { target_ = target; }

    QCheckBox* checkBox() const { return check_; }
    QScrollBar* scrollBar() const { return scroll_; }
    QLineEdit* labelBox() const { return label_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void notifyOwner(long long wParam, long long lParam);
    void showLabel(int v);

    QCheckBox* check_;
    QScrollBar* scroll_;
    QLineEdit* label_;
    QObject* target_;
    int valeur_ = 6;
    int min_ = 1;
    int max_ = 31;
    int spectre_ = 1;
    QColor couleur_ = Qt::black;
};

} // namespace kestrel
