#include "gui/sidepanel.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

using namespace kestrel;

namespace {

void turnWheel(QWidget* w, int delta) {
    const QPointF at = QRectF(w->rect()).center();
    QWheelEvent e(at, w->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

} // namespace

class SidePanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The wheel over a box, list or gauge of the panel scrolls the panel and leaves the
    // control as it was, unless the control has the focus; controls added later too.
    void theWheelScrollsThePanelPastItsControls() {
        auto* content = new QWidget;
        auto* v = new QVBoxLayout(content);
        auto* spin = new QSpinBox(content);
        spin->setRange(0, 100);
        spin->setValue(50);
        auto* combo = new QComboBox(content);
        combo->addItems({"a", "b", "c"});
        combo->setCurrentIndex(1);
        v->addWidget(spin);
        v->addWidget(combo);
        for (int n = 0; n < 30; ++n) v->addWidget(new QSpinBox(content));
        SidePanel panel(content);
        panel.resize(200, 150);
        panel.show();
        panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        auto* added = new QSlider(Qt::Horizontal);
        added->setRange(0, 10);
        added->setValue(5);
        v->insertWidget(2, added);
        QApplication::processEvents();

        QScrollBar* bar = panel.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        struct Case {
            QWidget* control;
            std::function<int()> value;
        } cases[] = {{spin, [&] { return spin->value(); }},
                     {combo, [&] { return combo->currentIndex(); }},
                     {added, [&] { return added->value(); }}};
        for (const Case& c : cases) {
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            bar->setValue(0);
            const int before = c.value();
            turnWheel(c.control, -120);
            QCOMPARE(c.value(), before);
            QVERIFY2(bar->value() > 0, qPrintable(c.control->metaObject()->className()));
            // Clicked or tabbed to, it changes with the wheel.
            QCOMPARE(c.control->focusPolicy(), Qt::StrongFocus);
            c.control->setFocus();
            QVERIFY(c.control->hasFocus());
            bar->setValue(0);
            turnWheel(c.control, -120);
            QVERIFY(c.value() != before);
            QCOMPARE(bar->value(), 0);
        }
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SidePanelTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_sidepanel.moc"
