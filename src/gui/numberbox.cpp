#include "gui/numberbox.h"

#include "gui/editreal.h"

#include "common/numbers.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <cmath>
#include <limits>

namespace kestrel {

NumberBox::NumberBox(const QString& name, double value, QWidget* parent)
    : QLineEdit(parent), value_(value) {
    setObjectName(name);
    setText(format(value));
    connect(this, &QLineEdit::returnPressed, this, [this] {
        commit();
        Q_EMIT committed();
    });
}

double NumberBox::value() const {
    double v = 0;
    return tryParseNumber(text().toStdString(), v) ? v : value_;
}

void NumberBox::setValue(double v) {
    value_ = v;
    empty_ = false;
    setText(format(v));
}

void NumberBox::clearValue() {
    value_ = std::numeric_limits<double>::quiet_NaN();
    empty_ = true;
    clear();
}

void NumberBox::setDecimals(int decimals) {
    decimals_ = decimals;
    setText(empty_ ? QString() : format(value_));
    updateGeometry();
}

QSize NumberBox::minimumSizeHint() const {
    ensurePolished();
    return lineEditSizeFor(this, format(kWidestBoxValue));
}

QString NumberBox::format(double v) const {
    const char sep = uiDecimalSeparator();
    if (decimals_ < 0) return QString::fromStdString(formatGeneral(v, sep));
    QString t = QString::number(v, 'f', decimals_);
    if (sep != '.') t.replace(QLatin1Char('.'), QLatin1Char(sep));
    return t;
}

void NumberBox::commit() {
    double v = 0;
    if (tryParseNumber(text().toStdString(), v)) {
        value_ = v;
        empty_ = false;
    } else {
        setText(empty_ ? QString() : format(value_));
    }
}

void NumberBox::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    Q_EMIT entered();
}

void NumberBox::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    commit();
    Q_EMIT committed();
}

void NumberBox::keyPressEvent(QKeyEvent* e) {
    if (e->key() != Qt::Key_Up && e->key() != Qt::Key_Down) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    commit();
    double step = increment_;
    if (logIncrement_ && value_ != 0 && std::isfinite(value_))
        step = increment_ * std::pow(10.0, std::floor(std::log10(std::fabs(value_))));
    setValue(e->key() == Qt::Key_Up ? value_ + step : value_ - step);
    Q_EMIT committed();
}

} // namespace kestrel
