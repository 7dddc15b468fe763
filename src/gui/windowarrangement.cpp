#include "gui/windowarrangement.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

// How far each window that fits nowhere is set off from the previous one.
constexpr int kCascadeStep = 28;

} // namespace

std::vector<QPoint> packInColumns(const std::vector<QSize>& sizes, QSize area) {
    std::vector<QPoint> at(sizes.size());
    int columnX = 0, columnY = 0, columnWidth = 0;
    bool columnFull = false;
    int cascaded = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QSize s = sizes[i];
        bool placed = false;
        // Below the last window of the column, else at the top of the next column.
        for (int attempt = 0; attempt < 2 && !placed && !columnFull; ++attempt) {
            if (columnX + s.width() <= area.width() && columnY + s.height() <= area.height()) {
                at[i] = QPoint(columnX, columnY);
                columnY += s.height();
                columnWidth = std::max(columnWidth, s.width());
                placed = true;
            } else if (attempt == 0 && columnY > 0) {
                columnX += columnWidth;
                columnY = 0;
                columnWidth = 0;
                if (columnX >= area.width()) columnFull = true;
            } else {
                break;
            }
        }
        if (placed) continue;
        // Offset from the middle of the area, kept inside it as far as the size allows.
        const int step = kCascadeStep * cascaded++;
        QPoint p((area.width() - s.width()) / 2 + step, (area.height() - s.height()) / 4 + step);
        p.setX(std::clamp(p.x(), 0, std::max(0, area.width() - s.width())));
        p.setY(std::clamp(p.y(), 0, std::max(0, area.height() - s.height())));
        at[i] = p;
    }
    return at;
}

std::vector<QRect> tileWindows(const std::vector<TiledWindow>& windows, QSize area) {
    std::vector<QRect> out(windows.size());
    // The small windows, in columns from the right edge.
    int right = area.width();
    int columnY = 0, columnWidth = 0;
    std::vector<std::size_t> shared;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!windows[i].keepsSize) {
            shared.push_back(i);
            continue;
        }
        const QSize s = windows[i].size;
        if (columnY > 0 && columnY + s.height() > area.height()) {
            right -= columnWidth;
            columnY = 0;
            columnWidth = 0;
        }
        columnWidth = std::max(columnWidth, s.width());
        out[i] = QRect(QPoint(std::max(0, right - s.width()), columnY), s);
        columnY += s.height();
    }
    const int freeWidth = std::max(0, right - columnWidth);
    if (shared.empty()) return out;

    // The others in k columns: the tallest first, each to the column that needs the least
    // height so far; a column is as wide as its widest minimum, and each window at least its
    // minimum. Of the k that fit, the one that lets the windows grow most.
    const int n = static_cast<int>(shared.size());
    std::vector<std::size_t> tallestFirst(shared.size());
    for (std::size_t i = 0; i < tallestFirst.size(); ++i) tallestFirst[i] = i;
    std::stable_sort(tallestFirst.begin(), tallestFirst.end(), [&](std::size_t a, std::size_t b) {
        return windows[shared[a]].minimum.height() > windows[shared[b]].minimum.height();
    });
    std::vector<int> bestColumn;
    double bestGrowth = 0;
    for (int k = 1; k <= n; ++k) {
        std::vector<int> column(shared.size());
        std::vector<int> height(static_cast<std::size_t>(k), 0),
            width(static_cast<std::size_t>(k), 0);
        for (std::size_t i : tallestFirst) {
            const auto c = static_cast<std::size_t>(std::min_element(height.begin(), height.end()) -
                                                    height.begin());
            column[i] = static_cast<int>(c);
            height[c] += std::max(1, windows[shared[i]].minimum.height());
            width[c] = std::max(width[c], windows[shared[i]].minimum.width());
        }
        int widths = 0;
        for (int w : width) widths += w;
        if (widths > freeWidth || *std::max_element(height.begin(), height.end()) > area.height())
            continue;
        // How much the most cramped window grows beyond its minimum, in either direction.
        double growth = 1e9;
        for (std::size_t c = 0; c < width.size(); ++c) {
            if (height[c] == 0) continue;
            const double gx = double(freeWidth) / std::max(1, widths);
            const double gy = double(area.height()) / std::max(1, height[c]);
            growth = std::min(growth, std::min(gx, gy));
        }
        if (growth > bestGrowth) {
            bestGrowth = growth;
            bestColumn = column;
        }
    }
    if (bestColumn.empty()) {
        std::vector<QSize> sizes;
        for (std::size_t i : shared) sizes.push_back(windows[i].size);
        const std::vector<QPoint> at = packInColumns(sizes, QSize(freeWidth, area.height()));
        for (std::size_t k = 0; k < shared.size(); ++k) out[shared[k]] = QRect(at[k], sizes[k]);
        return out;
    }
    // The extra width goes to the columns and the extra height to the windows of each column
    // in proportion to their minimums.
    const int k = *std::max_element(bestColumn.begin(), bestColumn.end()) + 1;
    std::vector<int> width(static_cast<std::size_t>(k), 0), height(static_cast<std::size_t>(k), 0);
    for (std::size_t i = 0; i < shared.size(); ++i) {
        const auto c = static_cast<std::size_t>(bestColumn[i]);
        width[c] = std::max(width[c], windows[shared[i]].minimum.width());
        height[c] += std::max(1, windows[shared[i]].minimum.height());
    }
    int widths = 0;
    for (int w : width) widths += std::max(1, w);
    int x = 0;
    std::vector<int> left(width.size()), columnWidths(width.size());
    for (std::size_t c = 0; c < width.size(); ++c) {
        left[c] = x;
        columnWidths[c] = c + 1 == width.size()
                              ? freeWidth - x
                              : int(double(freeWidth) * std::max(1, width[c]) / widths);
        x += columnWidths[c];
    }
    std::vector<int> y(width.size(), 0), placedHeight(width.size(), 0);
    for (std::size_t i = 0; i < shared.size(); ++i) {
        const auto c = static_cast<std::size_t>(bestColumn[i]);
        const int least = std::max(1, windows[shared[i]].minimum.height());
        placedHeight[c] += least;
        // The last window of a column takes what is left, so the column reaches the bottom.
        const int bottom =
            placedHeight[c] == height[c]
                ? area.height()
                : int(double(area.height()) * placedHeight[c] / std::max(1, height[c]));
        out[shared[i]] = QRect(left[c], y[c], columnWidths[c], bottom - y[c]);
        y[c] = bottom;
    }
    return out;
}

QRect clampToArea(QRect r, QRect area, QSize minimum) {
    if (area.isEmpty()) return r;
    QSize s = r.size().boundedTo(area.size()).expandedTo(minimum);
    r.setSize(s);
    const int x =
        std::clamp(r.x(), area.left(), std::max(area.left(), area.right() + 1 - s.width()));
    const int y =
        std::clamp(r.y(), area.top(), std::max(area.top(), area.bottom() + 1 - s.height()));
    r.moveTo(x, y);
    return r;
}

QRect availableArea(const QWidget* w) {
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    const auto* frame = qobject_cast<const QMdiSubWindow*>(w);
    QMdiArea* area = frame ? frame->mdiArea() : nullptr;
    if (!area) return free;
    const QWidget* viewport = area->viewport();
    const QWidget* top = area->window();
    if (!(top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return viewport->rect();
    // Until the window manager has maximised the main window, its area is estimated from the
    // screen less the main window's title, menu and status bars.
    int around = top->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, top);
    if (const auto* main = qobject_cast<const QMainWindow*>(top)) {
        if (const QWidget* menu = main->menuWidget()) around += menu->sizeHint().height();
        if (const auto* status = main->findChild<QStatusBar*>())
            around += status->sizeHint().height();
    }
    const QSize estimate(free.width(), free.height() - around);
    return QRect(QPoint(0, 0), viewport->size().expandedTo(estimate));
}

} // namespace kestrel
