#include "gui/application.h"
#include "gui/numberbox.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrel;

class NumberBoxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void upAndDownStep_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("logarithmic");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("result");
        QTest::newRow("plain up") << 2.0 << false << int(Qt::Key_Up) << 3.0;
        QTest::newRow("plain down") << 2.0 << false << int(Qt::Key_Down) << 1.0;
        QTest::newRow("log up from 50") << 50.0 << true << int(Qt::Key_Up) << 60.0;
        QTest::newRow("log down from 0.3") << 0.3 << true << int(Qt::Key_Down) << 0.2;
        QTest::newRow("log from zero steps by one") << 0.0 << true << int(Qt::Key_Up) << 1.0;
    }
    void upAndDownStep() {
        QFETCH(double, start);
        QFETCH(bool, logarithmic);
        QFETCH(int, key);
        QFETCH(double, result);
        NumberBox box(QStringLiteral("ZmaxBox"), start);
        box.setLogarithmicIncrement(logarithmic);
        QSignalSpy committed(&box, &NumberBox::committed);
        QTest::keyClick(&box, Qt::Key(key));
        QVERIFY(std::fabs(box.value() - result) < 1e-12);
        QCOMPARE(committed.count(), 1);
    }

    void aTextThatIsNoNumberGoesBackOnCommit() {
        NumberBox box(QStringLiteral("Xcen"), 64);
        box.setText(QStringLiteral("6x"));
        QCOMPARE(box.value(), 64.0); // read as the last value until committed
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(box.text(), QStringLiteral("64"));
        box.setText(QStringLiteral("12.5"));
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(box.value(), 12.5);
    }

    void decimalsAndTheLocaleSeparator() {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        NumberBox box(QStringLiteral("Xpos1"), 0);
        box.setDecimals(4);
        box.setValue(1.23456);
        QCOMPARE(box.text(), QStringLiteral("1,2346"));
        box.setDecimals(-1);
        QCOMPARE(box.text(), QStringLiteral("1,23456"));
    }
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    NumberBoxTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_numberbox.moc"
