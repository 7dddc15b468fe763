#pragma once
// The spectrum-with-spectrum dialog: C := A op B on liste2D for op one of + - * /.

#include <QWidget>

#include <initializer_list>

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace kestrel {

class Workspace;
class RefillingComboBox;
class spectlist;

class Tdialogaddform : public QWidget {
    Q_OBJECT
public:
    explicit Tdialogaddform(Workspace& ws, QWidget* parent = nullptr);

    // Brings the dialog back to its normal state and sets the operation's text ("+", "-",
    // "*" or "/"), as the 2D map window's menu items do.
    void presetOperation(const QString& op);

    // Refills the three spectrum selectors with the names of liste2D, slot order.
    void refillSelectors();
    void calculerClick();
    void annulerClick();

private:
    Workspace& ws_;
    RefillingComboBox* spectre1_ = nullptr;
    RefillingComboBox* spectre2_ = nullptr;
    RefillingComboBox* spectre3_ = nullptr;
    QComboBox* operation_ = nullptr;
};

// Shared by the two operation dialogs.
namespace operationdialog {
// The editable operation box with the four signs, "+" shown.
QComboBox* operationBox();
// Fills each selector with the names of the 2D list in slot order, keeping the typed texts.
void fillWithSpectra(const spectlist& maps, std::initializer_list<RefillingComboBox*> selectors);
// The "=" label, the result selector spectre3 and the Calculate / Cancel buttons,
// appended to layout.
struct ResultRow {
    RefillingComboBox* spectre3;
    QPushButton* calculer;
    QPushButton* annuler;
};
ResultRow addResultRow(QVBoxLayout* layout);
// Minimises the MDI child holding w, or hides w when it stands alone.
void minimiseDialog(QWidget* w);
// Restores the MDI child holding w (or w itself) to its normal state and activates it.
void restoreDialog(QWidget* w);
} // namespace operationdialog

} // namespace kestrel
