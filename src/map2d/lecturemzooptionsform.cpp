/*
 * Shows six spin boxes for the image-plate read settings, filled at construction from a default
 * MzoOptions and read back by options(), which builds a new value on each call. The boxes
 * themselves hold the state, so an edit shows up in the next options() call. An event filter on
 * the size box catches Enter and copies the size into the two upper limits.
 */
#include "map2d/lecturemzooptionsform.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>

#include <limits>

namespace kestrel {

namespace {

QSpinBox* unlimited(const char* name, int value, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    // The range must be widened before the value is set: a new QSpinBox allows 0 to 99, so a value
    // of 2000 would be clamped to 99.
    s->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    s->setValue(value);
    return s;
}

} // namespace

TLectureMZOoptionsForm::TLectureMZOoptionsForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LectureMZOoptionsForm"));
    setWindowTitle(QStringLiteral("Lecture MZO options"));
    resize(147, 182);
    const MzoOptions d;
    xmin_ = unlimited("xminImageMZO", d.xmin, this);
    xmax_ = unlimited("XmaxImageMZO", d.xmax, this);
    ymin_ = unlimited("YminImageMZO", d.ymin, this);
    ymax_ = unlimited("YmaxImageMZO", d.ymax, this);
    sampling_ = unlimited("SamplingImageMZO", d.sampling, this);
    size_ = unlimited("ImageSize", d.size, this);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Xmin"), xmin_);
    form->addRow(QStringLiteral("Xmax"), xmax_);
    form->addRow(QStringLiteral("Ymin"), ymin_);
    form->addRow(QStringLiteral("Ymax"), ymax_);
    form->addRow(QStringLiteral("Sampling"), sampling_);
    form->addRow(QStringLiteral("Image size"), size_);
    size_->installEventFilter(this);
}

MzoOptions TLectureMZOoptionsForm::options() const {
    MzoOptions o;
    o.xmin = xmin_->value();
    o.xmax = xmax_->value();
    o.ymin = ymin_->value();
    o.ymax = ymax_->value();
    o.sampling = sampling_->value();
    o.size = size_->value();
    return o;
}

void TLectureMZOoptionsForm::ImageSizeKeyDown() {
    // The filter sees the key before the spin box does, so the typed text may not be its value
    // yet. Without this, the old size could be copied. The lower limits are left alone.
    size_->interpretText();
    xmax_->setValue(size_->value());
    ymax_->setValue(size_->value());
}

bool TLectureMZOoptionsForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == size_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) ImageSizeKeyDown();
    }
    // The key is passed on, so the box still handles Enter itself.
    return QWidget::eventFilter(watched, e);
}

} // namespace kestrel
