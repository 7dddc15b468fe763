#include "graph1d/controlesdivers.h"

#include "views/curveslots.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace kestrel {

namespace {
constexpr int kLabelWidth = 10; // the clickable letter area at the left edge
}

Tperbox::Tperbox(QWidget* parent)
    : QWidget(parent), check_(new QCheckBox(this)), scroll_(new QScrollBar(Qt::Horizontal, this)),
      label_(new QLineEdit(this)) {
    check_->setObjectName(QStringLiteral("CheckBox1"));
    check_->setChecked(true);
    scroll_->setObjectName(QStringLiteral("ScrollBar1"));
    scroll_->setRange(min_, max_);
    scroll_->setMinimumWidth(55);
    label_->setObjectName(QStringLiteral("Edit1"));
    label_->setReadOnly(true);
    label_->setFrame(false);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setFocusPolicy(Qt::NoFocus);
    // As wide as the widest scale label; the letter is painted in the left margin.
    int widest = 0;
    for (int v = 1; v <= 31; ++v)
        widest = std::max(
            widest, label_->fontMetrics().horizontalAdvance(QString::fromStdString(scaleLabel(v))));
    label_->setMinimumWidth(widest + 6);
    label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(fontMetrics().horizontalAdvance(QStringLiteral("D:")) + 3, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(check_);
    row->addWidget(scroll_, 1);
    row->addWidget(label_);

    connect(check_, &QCheckBox::clicked, this,
            [this](bool nowChecked) { Q_EMIT curveShown(spectre_, nowChecked); });
    // While the thumb is dragged only the label follows; the value is set when it is let go.
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) {
        if (scroll_->isSliderDown())
            showLabel(v);
        else
            setValeur(v);
    });
    connect(scroll_, &QScrollBar::sliderReleased, this,
            [this] { setValeur(scroll_->sliderPosition()); });
    showLabel(valeur_);
    scroll_->setValue(valeur_);
}

void Tperbox::setValeur(int v) {
    valeur_ = std::clamp(v, min_, max_);
    showLabel(valeur_);
    {
        const QSignalBlocker block(scroll_);
        scroll_->setValue(valeur_);
    }
    Q_EMIT exponentChanged(spectre_, valeur_);
}

void Tperbox::setMin(int v) {
    min_ = v <= 0 ? 1 : v;
    const QSignalBlocker block(scroll_);
    // The upper end is raised to min_ if need be, so the bar never gets an inverted range.
    scroll_->setRange(min_, std::max(min_, max_));
}

void Tperbox::setMax(int v) {
    max_ = v >= 32 ? 31 : v;
    const QSignalBlocker block(scroll_);
    scroll_->setRange(std::min(min_, max_), max_);
}

void Tperbox::setSpectre(int slot) {
    spectre_ = slot;
    update();
}

void Tperbox::setCouleur(const QColor& c) {
    couleur_ = c;
    update();
}

void Tperbox::showLabel(int v) {
    label_->setText(QString::fromStdString(scaleLabel(std::clamp(v, min_, max_))));
}

void Tperbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(couleur_);
    // Slot 1 gives character 65, the letter A, and slot 4 gives D.
    const QString letter = QString(QChar(spectre_ + 64)) + QLatin1Char(':');
    p.drawText(QRect(1, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, letter);
}

void Tperbox::mousePressEvent(QMouseEvent* e) {
    if (e->position().x() >= kLabelWidth) return QWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
    Q_EMIT letterClicked(spectre_, e->button());
    if (e->button() == Qt::LeftButton) setValeur(valeur_);
}

} // namespace kestrel
