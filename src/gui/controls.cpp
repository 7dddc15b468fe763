#include "gui/controls.h"

#include "gui/editreal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace kestrel {

QCheckBox* checkBox(const QString& name, const QString& caption, bool checked, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setChecked(checked);
    return c;
}

QPushButton* button(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QToolButton* toolButton(const QString& name, const QString& hint, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QSlider* gauge(const QString& name, int min, int max, int value, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

QComboBox* comboBox(const QString& name, const QStringList& items, int current, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    c->setCurrentIndex(current);
    return c;
}

TEditReal* realBox(const QString& name, int decimals, QWidget* parent) {
    auto* e = new TEditReal(parent);
    e->setObjectName(name);
    e->setDecimals(decimals);
    return e;
}

QWidget* labelled(const QString& label, QWidget* control, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(label, w));
    control->setParent(w);
    row->addWidget(control, 1);
    return w;
}

void setTextColour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

namespace {
constexpr char kOverlayProperty[] = "kestrelOverlay";
constexpr char kMenuNameProperty[] = "kestrelWindowMenuName";
} // namespace

void markOverlay(QWidget* w) {
    w->setProperty(kOverlayProperty, true);
}

bool isOverlay(const QWidget* w) {
    return w->property(kOverlayProperty).toBool();
}

void setWindowMenuName(QWidget* w, const QString& name) {
    w->setProperty(kMenuNameProperty, name);
}

QString windowMenuName(const QWidget* w) {
    const QVariant name = w->property(kMenuNameProperty);
    return name.isValid() ? name.toString() : w->windowTitle();
}

} // namespace kestrel
