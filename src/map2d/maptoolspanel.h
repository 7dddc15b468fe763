#pragma once
// The map window's tools: the projections of a 3D spectrum ("Proj3D" tab), the sums ("Sums"),
// the masks and the circular sum ("Masks"), the rotation angle ("Tests"), the expression box
// ("mini parser") and the Operation menu's items that act on the map shown (extraction,
// rotation, division by the monitor, deleting a 3D spectrum). They act on the window's map
// and cursors through the window's public interface.

#include <QObject>

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace kestrel {

class NumberBox;
class RefillingComboBox;
class Tgraph2DForm;
class Workspace;
struct spectre;

class MapToolsPanel : public QObject {
    Q_OBJECT
public:
    MapToolsPanel(Workspace& ws, Tgraph2DForm& window);

    // The controls the window places.
    QWidget* buildParserBox(QWidget* parent);
    QWidget* buildProjectionPage(QWidget* parent);
    QWidget* buildSumsPage(QWidget* parent);
    QWidget* buildMasksPage(QWidget* parent);
    QWidget* buildRotationPage(QWidget* parent);

    // The 3D spectrum selected (nullptr when absent), its selector refilled, and a 3D spectrum
    // selected by name (after a read) with its projection shown.
    spectre* selected3D() const;
    void FillSelector3D();
    void select3D(const QString& name);
    // "Replot": the projection of the selected 3D spectrum into a map of its own, shown.
    void ReplotButtonClick();

    // The monitor, the total and the sum between the cursors of the map drawn.
    void showSums(double monitor, double total, double boxSum);
    void showBoxSum(double sum);

    void Extractselection1Click();
    void Rotation1Click();
    void surmoniteurClick();
    void Supprimer3DClick();
    void MaskButtonClick();
    void MiniParserBoxEnter();
    void circularSum();

private:
    void ChoixSpectre3DChange();
    void SliceNumberChange(int v);
    // The lt boxes at the range of slice v of t.
    void showSliceRange(const spectre& t, int v);
    void TypeMaskComboChange(int index);

    Workspace& ws_;
    Tgraph2DForm& window_;
    QLineEdit* miniParser_ = nullptr;
    QGroupBox* xprojection_ = nullptr;
    QGroupBox* yprojection_ = nullptr;
    std::array<NumberBox*, 6> projRange_{}; // XminProj, XmaxProj, YminProj, YmaxProj, lt..
    QPushButton* replot_ = nullptr;
    QSpinBox* sliceNumber_ = nullptr;
    RefillingComboBox* choix3D_ = nullptr;
    NumberBox* moniteur_ = nullptr;
    NumberBox* sommeTotal_ = nullptr;
    NumberBox* somme_ = nullptr;
    NumberBox* xcen_ = nullptr;
    NumberBox* ycen_ = nullptr;
    QSpinBox* binningStep_ = nullptr;
    QLineEdit* nomMask_ = nullptr;
    QComboBox* typeMask_ = nullptr;
    QPushButton* maskButton_ = nullptr;
    QLabel* expliLabel_ = nullptr;
    NumberBox* rotationAngle_ = nullptr;
};

} // namespace kestrel
