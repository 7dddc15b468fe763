#include "gui/windowarrangement.h"

#include <QtTest>

using namespace kestrel;

namespace {

bool overlapping(const std::vector<QRect>& rects) {
    for (std::size_t a = 0; a < rects.size(); ++a)
        for (std::size_t b = a + 1; b < rects.size(); ++b)
            if (rects[a].intersects(rects[b])) return true;
    return false;
}

} // namespace

class WindowArrangementTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Columns from the left, each window below the previous one while it fits; what fits
    // nowhere is set off from the middle, one step further each, never at the top left.
    void packInColumnsFillsColumnsThenSetsOff() {
        const std::vector<QSize> sizes{{520, 400}, {520, 270}, {495, 670}, {468, 387},
                                       {523, 250}, {523, 250}, {468, 387}, {600, 600}};
        const std::vector<QPoint> at = packInColumns(sizes, QSize(1920, 1000));
        const std::vector<QPoint> expected{{0, 0},    {0, 400},    {520, 0},
                                           {1015, 0}, {1015, 387}, {1015, 637}};
        for (std::size_t i = 0; i < expected.size(); ++i) QCOMPARE(at[i], expected[i]);
        std::vector<QRect> placed;
        for (std::size_t i = 0; i < expected.size(); ++i) placed.emplace_back(at[i], sizes[i]);
        QVERIFY(!overlapping(placed));
        // The last two fit in no column: set off from each other, inside the area.
        QVERIFY(at[6] != at[7]);
        for (std::size_t i : {6, 7}) {
            QVERIFY(at[i] != QPoint(0, 0));
            QVERIFY(QRect(QPoint(), QSize(1920, 1000)).contains(QRect(at[i], sizes[i])));
        }
    }

    void packInColumnsSetsOffEachWindowThatFitsNowhere() {
        const std::vector<QSize> sizes{{500, 500}, {500, 500}, {500, 500}};
        const std::vector<QPoint> at = packInColumns(sizes, QSize(600, 400));
        QVERIFY(at[0] != at[1] && at[1] != at[2] && at[0] != at[2]);
        for (const QPoint& p : at) QVERIFY(p.x() >= 0 && p.y() >= 0);
    }

    // Small windows keep their size at the right edge; the others share the rest, each at
    // least its minimum, none over another; when they cannot all have their minimum, they
    // keep their sizes and are packed, inside the area.
    void tileKeepsSmallWindowsAndMinimums_data() {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<bool>("fits");
        QTest::newRow("wide screen") << QSize(1920, 1000) << true;
        QTest::newRow("small screen") << QSize(900, 500) << false;
    }
    void tileKeepsSmallWindowsAndMinimums() {
        QFETCH(QSize, area);
        QFETCH(bool, fits);
        const std::vector<TiledWindow> windows{
            {{520, 400}, {400, 300}, false}, {{495, 670}, {470, 600}, false},
            {{230, 228}, {200, 200}, true},  {{520, 270}, {350, 200}, false},
            {{147, 182}, {140, 170}, true},  {{468, 387}, {300, 250}, false}};
        const std::vector<QRect> rects = tileWindows(windows, area);
        const QRect whole(QPoint(), area);
        QCOMPARE(rects[2].size(), windows[2].size);
        QCOMPARE(rects[4].size(), windows[4].size);
        QCOMPARE(rects[2].right(), area.width() - 1);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            QVERIFY(whole.contains(rects[i].topLeft()));
            if (!windows[i].keepsSize && fits) {
                QVERIFY(rects[i].width() >= windows[i].minimum.width());
                QVERIFY(rects[i].height() >= windows[i].minimum.height());
            }
            if (!fits && !windows[i].keepsSize) QCOMPARE(rects[i].size(), windows[i].size);
        }
        if (fits) {
            QVERIFY(!overlapping(rects));
            for (const QRect& r : rects) QVERIFY(whole.contains(r));
        }
    }

    // One wide window among tall ones: the columns are found by height, so all of them get
    // their minimum without overlapping (the windows of a full session).
    void tileFindsColumnsForAWideWindowAmongTallOnes() {
        const std::vector<TiledWindow> windows{
            {{495, 1037}, {417, 240}, false}, {{520, 270}, {396, 205}, false},
            {{468, 387}, {411, 267}, false},  {{925, 477}, {925, 458}, false},
            {{520, 437}, {444, 418}, false},  {{523, 371}, {230, 352}, false},
            {{230, 249}, {120, 249}, true}};
        const QSize area(1916, 1033);
        const std::vector<QRect> rects = tileWindows(windows, area);
        QVERIFY(!overlapping(rects));
        for (std::size_t i = 0; i < rects.size(); ++i) {
            QVERIFY(QRect(QPoint(), area).contains(rects[i]));
            QVERIFY(rects[i].width() >= windows[i].minimum.width());
            QVERIFY(rects[i].height() >= windows[i].minimum.height());
        }
    }

    void clampToAreaMovesAndShrinksDownToTheMinimum_data() {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("inside") << QRect(10, 10, 100, 100) << QSize() << QRect(10, 10, 100, 100);
        QTest::newRow("past the right")
            << QRect(950, 10, 100, 100) << QSize() << QRect(900, 10, 100, 100);
        QTest::newRow("above the top")
            << QRect(10, -40, 100, 100) << QSize() << QRect(10, 0, 100, 100);
        QTest::newRow("taller") << QRect(40, 30, 495, 1504) << QSize(300, 400)
                                << QRect(40, 0, 495, 600);
        QTest::newRow("minimum taller")
            << QRect(40, 30, 495, 1504) << QSize(300, 800) << QRect(40, 0, 495, 800);
    }
    void clampToAreaMovesAndShrinksDownToTheMinimum() {
        QFETCH(QRect, rect);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        QCOMPARE(clampToArea(rect, QRect(0, 0, 1000, 600), minimum), expected);
    }
};

QTEST_MAIN(WindowArrangementTest)
#include "test_windowarrangement.moc"
