#pragma once
// A line edit for one real number. It accepts '.' or the user interface's decimal separator,
// an optional sign and exponent and surrounding blanks, and writes values with a fixed count
// of decimals and that separator.

#include <QLineEdit>
#include <QLocale>
#include <QValidator>

namespace kestrel {

// The decimal separator of a locale as one character ('.' when it is not one).
char decimalSeparatorOf(const QLocale& locale);
// The decimal separator of the numbers the widgets show: that of the application's locale
// (the user's, unless the program or a test sets another with QLocale::setDefault).
inline char uiDecimalSeparator() {
    return decimalSeparatorOf(QLocale());
}

// Accepts the texts a real number passes through while it is typed.
class RealValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The size a line edit needs to show text whole, frame included.
QSize lineEditSizeFor(const QLineEdit* edit, const QString& text);

// A value with as many digits as the number boxes are sized for: three before the point,
// and the decimals (or the 15 significant digits) of the box's format after it.
inline constexpr double kWidestBoxValue = -888.888888888888888;

class TEditReal : public QLineEdit {
    Q_OBJECT
public:
    explicit TEditReal(QWidget* parent = nullptr);

    // Wide enough for kWidestBoxValue with decimals() decimals.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

    // Decimals written by setValue (10 unless told).
    int decimals() const { return decimals_; }
    void setDecimals(int d);

    // The text as a number; false (and out untouched) when it is not one.
    bool tryValue(double& out) const;
    // The text as a number, or fallback when it is not one.
    double value(double fallback = 0) const;
    // Writes v in fixed notation with decimals() decimals (general notation beyond 1e15,
    // where fixed notation would spell out meaningless digits).
    void setValue(double v);

    // The text setValue writes for v with the decimal separator sep.
    static QString format(double v, int decimals, char sep);

private:
    int decimals_ = 10;
};

} // namespace kestrel
