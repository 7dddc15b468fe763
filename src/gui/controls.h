#pragma once
// Small makers of named controls, shared by the windows: each control gets its documented
// control name as objectName, so tests and settings find it.

#include <QString>
#include <QStringList>

class QCheckBox;
class QColor;
class QComboBox;
class QPushButton;
class QSlider;
class QToolButton;
class QWidget;

namespace kestrel {

class TEditReal;

QCheckBox* checkBox(const QString& name, const QString& caption, bool checked,
                    QWidget* parent = nullptr);
QPushButton* button(const QString& name, const QString& caption, QWidget* parent = nullptr);
// A flat tool button with a hint; the caller gives it a text or an icon.
QToolButton* toolButton(const QString& name, const QString& hint, QWidget* parent = nullptr);
// A horizontal gauge from min to max at value.
QSlider* gauge(const QString& name, int min, int max, int value, QWidget* parent = nullptr);
// A fixed list of items with item current chosen (-1: none).
QComboBox* comboBox(const QString& name, const QStringList& items, int current,
                    QWidget* parent = nullptr);
// A real-number box writing its values with that many decimals.
TEditReal* realBox(const QString& name, int decimals, QWidget* parent = nullptr);

// A row of a label and control (which stretches), without margins.
QWidget* labelled(const QString& label, QWidget* control, QWidget* parent = nullptr);
// The colour of the text of an edit box.
void setTextColour(QWidget* w, const QColor& c);

// A control drawn over another on purpose (labels over a colour bar): layout checks let it
// overlap its siblings.
void markOverlay(QWidget* w);
bool isOverlay(const QWidget* w);

// The name the Windows menu lists a window under, for a window whose caption is not its name
// (one that shows a changing status); other windows are listed under their caption.
void setWindowMenuName(QWidget* w, const QString& name);
QString windowMenuName(const QWidget* w);

} // namespace kestrel
