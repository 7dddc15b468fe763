#include "gui/editreal.h"

#include "common/numbers.h"

#include <cmath>
#include <cstdio>

namespace kestrel {

namespace {

bool isSeparator(QChar c) {
    return c == QLatin1Char('.') || c == QLatin1Char(decimalSeparator());
}

} // namespace

QValidator::State RealValidator::validate(QString& input, int&) const {
    // A small state machine: blanks, sign, digits, separator, digits, exponent, blanks.
    const QString t = input.trimmed();
    if (t.isEmpty()) return Intermediate;
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')) ++i;
    int mantissaDigits = 0;
    while (i < n && t[i].isDigit()) ++i, ++mantissaDigits;
    if (i < n && isSeparator(t[i])) {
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

void TEditReal::setDecimals(int d) {
    decimals_ = d < 0 ? 0 : (d > 17 ? 17 : d);
}

bool TEditReal::tryValue(double& out) const {
    return tryParseNumber(text().toStdString(), out);
}

double TEditReal::value(double fallback) const {
    double v = fallback;
    return tryValue(v) ? v : fallback;
}

void TEditReal::setValue(double v) {
    setText(format(v, decimals_));
}

QString TEditReal::format(double v, int decimals) {
    if (!std::isfinite(v) || std::fabs(v) >= 1e15) return QString::fromStdString(formatGeneral(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    QString s = QString::fromLatin1(buf);
    s.replace(QLatin1Char('.'), QLatin1Char(decimalSeparator()));
    return s;
}

} // namespace kestrel
