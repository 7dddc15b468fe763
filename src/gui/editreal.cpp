#include "gui/editreal.h"

#include "common/numbers.h"

#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>
#include <cstdio>

namespace kestrel {

namespace {

bool isSeparator(QChar c, char sep) {
    return c == QLatin1Char('.') || c == QLatin1Char(sep);
}

} // namespace

char decimalSeparatorOf(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    const char c = point.size() == 1 ? point.at(0).toLatin1() : '\0';
    return c != '\0' ? c : '.';
}

QValidator::State RealValidator::validate(QString& input, int&) const {
    // A small state machine: blanks, sign, digits, separator, digits, exponent, blanks.
    const QString t = input.trimmed();
    if (t.isEmpty()) return Intermediate;
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')) ++i;
    int mantissaDigits = 0;
    while (i < n && t[i].isDigit()) ++i, ++mantissaDigits;
    if (i < n && isSeparator(t[i], uiDecimalSeparator())) {
        ++i;
        while (i < n && t[i].isDigit()) ++i, ++mantissaDigits;
    }
    if (i == n) return mantissaDigits > 0 ? Acceptable : Intermediate;
    if (mantissaDigits == 0 || (t[i] != QLatin1Char('e') && t[i] != QLatin1Char('E')))
        return Invalid;
    ++i;
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
    int exponentDigits = 0;
    while (i < n && t[i].isDigit()) ++i, ++exponentDigits;
    if (i < n) return Invalid;
    return exponentDigits > 0 ? Acceptable : Intermediate;
}

TEditReal::TEditReal(QWidget* parent) : QLineEdit(parent) {
    setValidator(new RealValidator(this));
}

QSize lineEditSizeFor(const QLineEdit* edit, const QString& text) {
    const QFontMetrics fm(edit->font());
    const QMargins m = edit->textMargins();
    // QLineEdit keeps two pixels on each side of its text and one above and below.
    const QSize content(fm.horizontalAdvance(text) + 4 + m.left() + m.right(),
                        std::max(fm.height(), 14) + 2 + m.top() + m.bottom());
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.rect = QRect(QPoint(0, 0), content);
    opt.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, content, edit);
}

QSize TEditReal::minimumSizeHint() const {
    ensurePolished();
    return lineEditSizeFor(this, format(kWidestBoxValue, decimals_, uiDecimalSeparator()));
}

void TEditReal::setDecimals(int d) {
    decimals_ = d < 0 ? 0 : (d > 17 ? 17 : d);
    updateGeometry();
}

bool TEditReal::tryValue(double& out) const {
    return tryParseNumber(text().toStdString(), out);
}

double TEditReal::value(double fallback) const {
    double v = fallback;
    return tryValue(v) ? v : fallback;
}

void TEditReal::setValue(double v) {
    setText(format(v, decimals_, uiDecimalSeparator()));
}

QString TEditReal::format(double v, int decimals, char sep) {
    if (!std::isfinite(v) || std::fabs(v) >= 1e15)
        return QString::fromStdString(formatGeneral(v, sep));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    QString s = QString::fromLatin1(buf);
    s.replace(QLatin1Char('.'), QLatin1Char(sep));
    return s;
}

} // namespace kestrel
