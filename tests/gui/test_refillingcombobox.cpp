#include "gui/application.h"
#include "gui/refillingcombobox.h"
#include "store/spectlist.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrel;

class RefillingComboBoxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anEditableBoxKeepsItsTypedTextWithoutChangeSignals() {
        RefillingComboBox box(QStringLiteral("choixspectre"));
        QCOMPARE(box.objectName(), QStringLiteral("choixspectre"));
        QVERIFY(box.isEditable());
        box.setEditText(QStringLiteral("new name"));
        QSignalSpy changes(&box, &QComboBox::currentTextChanged);
        box.refill({QStringLiteral("A"), QStringLiteral("B")});
        QCOMPARE(box.count(), 2);
        QCOMPARE(box.currentText(), QStringLiteral("new name"));
        QCOMPARE(changes.count(), 0);
    }

    void aFixedBoxSelectsTheItemOfItsTextOrNone() {
        RefillingComboBox box(QStringLiteral("ComboBox1"));
        box.setEditable(false);
        box.refill({QStringLiteral("A"), QStringLiteral("B")});
        box.setCurrentIndex(1);
        box.refill({QStringLiteral("C"), QStringLiteral("B")});
        QCOMPARE(box.currentIndex(), 1);
        box.refill({QStringLiteral("b"), QStringLiteral("C")});
        QCOMPARE(box.currentIndex(), -1);
    }

    void openingTheListAsksForARefillFirst() {
        RefillingComboBox box(QStringLiteral("spectre1"));
        int asked = 0;
        connect(&box, &RefillingComboBox::aboutToOpen, this, [&] {
            ++asked;
            QCOMPARE(box.count(), 0);
            box.refill({QStringLiteral("ACUP")});
        });
        box.show();
        box.showPopup();
        QCOMPARE(asked, 1);
        QCOMPARE(box.count(), 1);
        box.hidePopup();
    }

    void spectrumNamesAreInSlotOrder() {
        spectlist list;
        list.create("second", 1, 1, 1);
        list.create("first", 1, 1, 1);
        list.removeByName("second");
        list.create("third", 1, 1, 1); // takes slot 1 again
        QCOMPARE(spectrumNames(list), (QStringList{"third", "first"}));
    }
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    RefillingComboBoxTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_refillingcombobox.moc"
