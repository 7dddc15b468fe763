#pragma once
// Checks that a window's controls fit their text: every visible control is at least its
// minimumSizeHint(), no two visible siblings overlap, a scroll area that cannot scroll in a
// direction holds its content in that direction, and every line edit shows its whole text.
// Each page of a tab widget is checked in turn. The internals of Qt's compound controls
// (combo and spin boxes, scroll areas, tab bars) are theirs and are not looked into.

#include "gui/controls.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>

namespace kestrel::layoutcheck {

// Lets posted layout requests and resizes run until nothing is left.
inline void settle() {
    for (int n = 0; n < 5; ++n) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

inline QString nameOf(const QWidget* w) {
    QStringList path;
    for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
        path.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className())
                                               : p->objectName());
    return path.join(QLatin1Char('/'));
}

inline QString sizeText(QSize s) {
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// The width a line edit has for its text: its contents less the frame and text margins.
inline int textRoom(const QLineEdit* e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->contentsRect();
    opt.lineWidth =
        e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QMargins m = e->textMargins();
    // QLineEdit keeps two pixels free on each side of its text.
    return r.width() - m.left() - m.right() - 4;
}

// Controls whose children belong to Qt and are not looked into.
inline bool isCompound(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QMenuBar*>(w) || qobject_cast<const QLineEdit*>(w);
}

void checkChildren(QWidget* parent, QStringList& problems);

inline void checkWidget(QWidget* w, QStringList& problems) {
    const QSize hint = w->minimumSizeHint();
    if (hint.isValid() && (w->width() < hint.width() || w->height() < hint.height()))
        problems << QStringLiteral("%1 is %2, less than its minimum %3")
                        .arg(nameOf(w), sizeText(w->size()), sizeText(hint));
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        const QString shown = e->displayText();
        const int need = e->fontMetrics().horizontalAdvance(shown);
        if (need > textRoom(e))
            problems << QStringLiteral("%1 cuts its text \"%2\" (%3 px for %4)")
                            .arg(nameOf(w), shown)
                            .arg(textRoom(e))
                            .arg(need);
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        // Every tab's caption in view, none behind the scroll buttons.
        const QTabBar* bar = tabs->tabBar();
        if (bar->isVisible() && bar->sizeHint().width() > bar->width())
            problems << QStringLiteral("%1 shows its tabs in %2 px of the %3 they need")
                            .arg(nameOf(tabs))
                            .arg(bar->width())
                            .arg(bar->sizeHint().width());
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle();
            QWidget* page = tabs->widget(i);
            checkWidget(page, problems);
        }
        tabs->setCurrentIndex(current);
        settle();
        return;
    }
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        if (QWidget* content = scroll->widget()) {
            const QSize room = scroll->viewport()->size();
            const QSize need = content->minimumSizeHint();
            if (scroll->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                need.width() > room.width())
                problems << QStringLiteral("%1 needs %2 px of width, its scroll area shows %3")
                                .arg(nameOf(content))
                                .arg(need.width())
                                .arg(room.width());
            if (scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                need.height() > room.height())
                problems << QStringLiteral("%1 needs %2 px of height, its scroll area shows %3")
                                .arg(nameOf(content))
                                .arg(need.height())
                                .arg(room.height());
            checkWidget(content, problems);
        }
        return;
    }
    if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
        if (QWidget* page = stack->currentWidget()) checkWidget(page, problems);
        return;
    }
    if (!isCompound(w)) checkChildren(w, problems);
}

inline void checkChildren(QWidget* parent, QStringList& problems) {
    QList<QWidget*> shown;
    for (QObject* o : parent->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (!c || c->isWindow() || !c->isVisible()) continue;
        shown << c;
        checkWidget(c, problems);
    }
    for (qsizetype a = 0; a < shown.size(); ++a)
        for (qsizetype b = a + 1; b < shown.size(); ++b) {
            if (isOverlay(shown[a]) || isOverlay(shown[b])) continue;
            if (shown[a]->geometry().intersects(shown[b]->geometry()))
                problems
                    << QStringLiteral("%1 and %2 overlap").arg(nameOf(shown[a]), nameOf(shown[b]));
        }
}

// Every problem of window, one line each; empty when its layout fits.
inline QStringList problemsOf(QWidget* window) {
    settle();
    QStringList problems;
    checkWidget(window, problems);
    return problems;
}

} // namespace kestrel::layoutcheck
