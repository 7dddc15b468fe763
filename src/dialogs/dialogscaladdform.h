#pragma once
// The spectrum-with-scalar dialog: C := A op s on liste2D for op one of + - * /.

#include <QWidget>

class QComboBox;

namespace kestrel {

class Workspace;
class RefillingComboBox;
class TEditReal;

class Tdialogscaladdform : public QWidget {
    Q_OBJECT
public:
    explicit Tdialogscaladdform(Workspace& ws, QWidget* parent = nullptr);

    // Brings the dialog back to its normal state and sets the operation's text, as the 2D
    // map window's menu items do.
    void presetOperation(const QString& op);

    // Refills both spectrum selectors with the names of liste2D, slot order.
    void refillSelectors();
    // A scalarBox text that is not a number is reported and changes nothing.
    void calculerClick();
    void annulerClick();

private:
    Workspace& ws_;
    RefillingComboBox* spectre1_ = nullptr;
    RefillingComboBox* spectre3_ = nullptr;
    QComboBox* operation_ = nullptr;
    TEditReal* scalarBox_ = nullptr;
};

} // namespace kestrel
