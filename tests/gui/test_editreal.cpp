#include "gui/application.h"
#include "gui/editreal.h"

#include <QtTest>

using namespace kestrel;

// The application's locale with the decimal separator sep ('.' or ',').
void useSeparator(char sep) {
    QLocale::setDefault(sep == ',' ? QLocale(QLocale::French, QLocale::France) : QLocale::c());
}

class EditRealTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { useSeparator('.'); }

    void validatesTyping_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<char>("separator");
        QTest::addColumn<int>("state");
        const int ok = QValidator::Acceptable, mid = QValidator::Intermediate,
                  bad = QValidator::Invalid;
        QTest::newRow("initial text") << "    0.00" << '.' << ok;
        QTest::newRow("empty") << "" << '.' << mid;
        QTest::newRow("sign alone") << "-" << '.' << mid;
        QTest::newRow("point alone") << "." << '.' << mid;
        QTest::newRow("exponent started") << "1.5e" << '.' << mid;
        QTest::newRow("exponent sign") << "1.5E-" << '.' << mid;
        QTest::newRow("scientific") << "-1.5E-3" << '.' << ok;
        QTest::newRow("comma with comma locale") << "2,5" << ',' << ok;
        QTest::newRow("point with comma locale") << "2.5" << ',' << ok;
        QTest::newRow("comma with point locale") << "2,5" << '.' << bad;
        QTest::newRow("letters") << "abc" << '.' << bad;
        QTest::newRow("two points") << "1.2.3" << '.' << bad;
        QTest::newRow("inner blank") << "1 2" << '.' << bad;
    }
    void validatesTyping() {
        QFETCH(QString, text);
        QFETCH(char, separator);
        QFETCH(int, state);
        useSeparator(separator);
        RealValidator v;
        int pos = 0;
        QCOMPARE(int(v.validate(text, pos)), state);
    }

    void readsAndWritesValues() {
        TEditReal e;
        e.setText(QStringLiteral("    0.00"));
        QCOMPARE(e.value(-1), 0.0);
        e.setText(QStringLiteral("not a number"));
        double out = 7;
        QVERIFY(!e.tryValue(out));
        QCOMPARE(out, 7.0);
        QCOMPARE(e.value(-1), -1.0);

        useSeparator(',');
        e.setDecimals(5);
        e.setValue(2.5);
        QCOMPARE(e.text(), QStringLiteral("2,50000"));
        QCOMPARE(e.value(), 2.5);
        e.setValue(1e20);
        QCOMPARE(e.text(), QStringLiteral("1E20"));
    }

    void enterNeedsACompleteNumber() {
        TEditReal e;
        int entered = 0;
        connect(&e, &QLineEdit::returnPressed, [&] { ++entered; });
        e.setText(QStringLiteral("1e"));
        QTest::keyClick(&e, Qt::Key_Return);
        QCOMPARE(entered, 0);
        e.setText(QStringLiteral("1e3"));
        QTest::keyClick(&e, Qt::Key_Return);
        QCOMPARE(entered, 1);
        QCOMPARE(e.value(), 1000.0);
    }
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    EditRealTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_editreal.moc"
