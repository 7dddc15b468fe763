#include "gui/xygraph.h"

#include "gui/editreal.h"
#include "gui/messagebox.h"
#include "gui/safesave.h"

#include "gui/xygraphqcp.h"
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSvgGenerator>
#include <QVBoxLayout>

#include <cmath>

namespace kestrel {

namespace {

// One axis's part of the axes dialog.
struct AxisEditor {
    QLineEdit* title;
    TEditReal* min;
    TEditReal* max;
    QCheckBox* autoScale;
    QCheckBox* log;
    QCheckBox* grid;

    AxisEditor(QWidget* parent, const QString& prefix, const XYGraph::AxisSettings& s)
        : title(new QLineEdit(s.title, parent)), min(new TEditReal(parent)),
          max(new TEditReal(parent)), autoScale(new QCheckBox(QStringLiteral("Auto"), parent)),
          log(new QCheckBox(QStringLiteral("Log"), parent)),
          grid(new QCheckBox(QStringLiteral("Grid"), parent)) {
        title->setObjectName(prefix + QStringLiteral("Title"));
        min->setObjectName(prefix + QStringLiteral("Min"));
        max->setObjectName(prefix + QStringLiteral("Max"));
        autoScale->setObjectName(prefix + QStringLiteral("Auto"));
        log->setObjectName(prefix + QStringLiteral("Log"));
        grid->setObjectName(prefix + QStringLiteral("Grid"));
        min->setText(QString::number(s.min, 'g', 15));
        max->setText(QString::number(s.max, 'g', 15));
        autoScale->setChecked(s.autoScale);
        log->setChecked(s.log);
        grid->setChecked(s.grid);
    }
    QGroupBox* box(const QString& caption, QWidget* parent) const {
        auto* g = new QGroupBox(caption, parent);
        auto* f = new QFormLayout(g);
        f->addRow(QStringLiteral("Title"), title);
        f->addRow(QStringLiteral("Minimum"), min);
        f->addRow(QStringLiteral("Maximum"), max);
        f->addRow(autoScale);
        f->addRow(log);
        f->addRow(grid);
        return g;
    }
    // The edited settings; false when the limits are not numbers.
    bool read(XYGraph::AxisSettings& s) const {
        s.title = title->text();
        s.autoScale = autoScale->isChecked();
        s.log = log->isChecked();
        s.grid = grid->isChecked();
        return min->tryValue(s.min) && max->tryValue(s.max);
    }
};

} // namespace

XYGraph::XYGraph(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
    plot_->setObjectName(QStringLiteral("plot"));
    plot_->setMouseTracking(true); // the position readouts follow the mouse without a button
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    errorCaption_ = new QCPItemText(plot_);
    errorCaption_->position->setType(QCPItemPosition::ptAxisRectRatio);
    errorCaption_->position->setCoords(0.5, 0.5);
    errorCaption_->setColor(Qt::red);
    errorCaption_->setVisible(false);
    for (Axis a : {Axis::X, Axis::Y}) {
        state(a).min = axisOf(a)->range().lower;
        state(a).max = axisOf(a)->range().upper;
    }
    // The plot knows the room its axes need only once it has laid them out: the layouts
    // around the chart are told when that changes.
    connect(plot_, &QCustomPlot::afterReplot, this, [this] {
        const QSize need = static_cast<QWidget*>(plot_)->minimumSizeHint();
        if (need != plotMinimum_) {
            plotMinimum_ = need;
            plot_->updateGeometry();
        }
    });
    connect(plot_, &QCustomPlot::mousePress, this, &XYGraph::mousePressed);
    connect(plot_, &QCustomPlot::mouseMove, this, &XYGraph::mouseMoved);
}

QCPAxis* XYGraph::axisOf(Axis a) const {
    return a == Axis::X ? plot_->xAxis : plot_->yAxis;
}

QColor XYGraph::colourOf(std::uint32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

std::uint32_t XYGraph::bgrOf(const QColor& c) {
    return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) |
           (std::uint32_t(c.blue()) << 16);
}

QCPGraph* XYGraph::graphOf(int n) {
    auto it = graphs_.find(n);
    if (it != graphs_.end()) return it->second;
    QCPGraph* g = plot_->addGraph();
    g->setLineStyle(QCPGraph::lsLine);
    g->setScatterStyle(QCPScatterStyle::ssNone);
    graphs_[n] = g;
    return g;
}

void XYGraph::updateSeries(int n) {
    const CurveSeries& s = data_.at(n);
    QCPGraph* g = graphOf(n);
    QVector<double> keys(qsizetype(s.size()));
    QVector<double> values(qsizetype(s.size()));
    for (std::size_t i = 0; i < s.size(); ++i) {
        keys[qsizetype(i)] = s.points()[i].x;
        values[qsizetype(i)] = s.points()[i].y;
    }
    g->setData(keys, values, true);
    g->setName(QString::fromStdString(s.name));
    g->setPen(QPen(colourOf(s.colour), 1, Qt::SolidLine));
    g->setVisible(s.visible);
    updateErrorBars(n, g);
    rescaleAutomaticAxes();
    replot();
}

void XYGraph::updateErrorBars(int n, QCPGraph* g) {
    const CurveSeries& s = data_.at(n);
    auto it = errorBars_.find(n);
    if (!s.hasErrors()) {
        if (it != errorBars_.end()) {
            plot_->removePlottable(it->second);
            errorBars_.erase(it);
        }
        return;
    }
    if (it == errorBars_.end()) {
        auto* bars = new QCPErrorBars(plot_->xAxis, plot_->yAxis);
        bars->removeFromLegend();
        bars->setErrorType(QCPErrorBars::etValueError);
        bars->setDataPlottable(g);
        it = errorBars_.emplace(n, bars).first;
    }
    QVector<double> errors(qsizetype(s.size()));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double e = s.points()[i].error;
        errors[qsizetype(i)] = std::isfinite(e) ? e : 0.0; // no bar where it is unknown
    }
    it->second->setData(errors);
    it->second->setPen(QPen(colourOf(s.colour), 1, Qt::SolidLine));
    it->second->setVisible(s.visible && errorBarsShown_);
}

void XYGraph::setErrorBarsShown(bool shown) {
    errorBarsShown_ = shown;
    for (const auto& [n, bars] : errorBars_) {
        const CurveSeries* s = data_.find(n);
        bars->setVisible(shown && s && s->visible);
    }
    replot();
}

const QCPErrorBars* XYGraph::errorBarsOf(int n) const {
    const auto it = errorBars_.find(n);
    return it == errorBars_.end() ? nullptr : it->second;
}

void XYGraph::setSeriesVisible(int n, bool visible) {
    data_.at(n).visible = visible;
    updateSeries(n);
}

void XYGraph::applySeriesSettings(int n, const SeriesSettings& s) {
    CurveSeries& c = data_.at(n);
    c.name = s.name.toStdString();
    c.colour = s.colour;
    c.visible = s.visible;
    updateSeries(n);
}

XYGraph::AxisSettings XYGraph::axis(Axis a) const {
    const QCPAxis* ax = axisOf(a);
    return {ax->label(),  ax->range().lower, ax->range().upper,
            autoScale(a), logScale(a),       ax->grid()->visible()};
}

void XYGraph::setAxis(Axis a, const AxisSettings& s) {
    AxisState& st = state(a);
    axisOf(a)->setLabel(s.title);
    axisOf(a)->grid()->setVisible(s.grid);
    st.min = s.min;
    st.max = s.max;
    st.autoScale = s.autoScale;
    setLogScale(a, s.log);
    applyRange(a);
    rescaleAutomaticAxes();
    replot();
}

double XYGraph::axisMin(Axis a) const {
    return axisOf(a)->range().lower;
}
double XYGraph::axisMax(Axis a) const {
    return axisOf(a)->range().upper;
}

void XYGraph::setAxisMin(Axis a, double v) {
    state(a).autoScale = false;
    state(a).min = v;
    applyRange(a);
    replot();
}

void XYGraph::setAxisMax(Axis a, double v) {
    state(a).autoScale = false;
    state(a).max = v;
    applyRange(a);
    replot();
}

namespace {

// Both limits must be usable on the axis's scale; otherwise the last valid range stays.
bool usableRange(double min, double max, bool log) {
    return min < max && (!log || min > 0);
}

} // namespace

void XYGraph::applyRange(Axis a) {
    const AxisState& st = state(a);
    if (usableRange(st.min, st.max, st.log)) axisOf(a)->setRange(st.min, st.max);
    updateErrorCaption();
}

void XYGraph::updateErrorCaption() {
    // Only limits asked for can be inconsistent: an axis that scales itself is not.
    const auto wrong = [](const AxisState& st) {
        return !st.autoScale && !usableRange(st.min, st.max, st.log);
    };
    errorCaption_->setVisible(wrong(x_) || wrong(y_));
}

bool XYGraph::showsErrorCaption() const {
    return errorCaption_->visible();
}

void XYGraph::setAutoScale(Axis a, bool on) {
    state(a).autoScale = on;
    rescaleAutomaticAxes();
    updateErrorCaption();
    replot();
}

void XYGraph::setLogScale(Axis a, bool on) {
    state(a).log = on;
    QCPAxis* ax = axisOf(a);
    if (on) {
        ax->setScaleType(QCPAxis::stLogarithmic);
        ax->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    } else {
        ax->setScaleType(QCPAxis::stLinear);
        ax->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    }
    rescaleAutomaticAxes();
    replot();
}

void XYGraph::setAxisTitle(Axis a, const QString& title) {
    axisOf(a)->setLabel(title);
    replot();
}

void XYGraph::setErrorCaption(const QString& caption) {
    errorCaption_->setText(caption);
}

void XYGraph::rescaleAutomaticAxes() {
    for (Axis a : {Axis::X, Axis::Y}) {
        AxisState& st = state(a);
        if (!st.autoScale) continue;
        bool any = false;
        for (const auto& [n, g] : graphs_)
            if (g->visible() && !g->data()->isEmpty()) any = true;
        if (!any) continue;
        axisOf(a)->rescale(true);
        st.min = axisMin(a);
        st.max = axisMax(a);
    }
}

void XYGraph::setMark(int n, const Mark& m) {
    MarkItems& items = marks_[n];
    if (!items.line) {
        items.line = new QCPItemLine(plot_);
        items.text = new QCPItemText(plot_);
        items.text->setRotation(-90);
        items.text->setClipToAxisRect(true);
    }
    items.mark = m;
    placeMark(items);
    replot();
}

std::optional<XYGraph::Mark> XYGraph::mark(int n) const {
    auto it = marks_.find(n);
    if (it == marks_.end()) return std::nullopt;
    return it->second.mark;
}

void XYGraph::moveMark(int n, double x) {
    auto it = marks_.find(n);
    if (it == marks_.end()) return;
    it->second.mark.p1.setX(x);
    it->second.mark.p2.setX(x);
    placeMark(it->second);
    replot();
}

void XYGraph::placeMark(MarkItems& m) {
    m.line->setPen(QPen(m.mark.colour));
    m.line->start->setCoords(m.mark.p1);
    m.line->end->setCoords(m.mark.p2);
    m.text->setText(m.mark.caption);
    m.text->setColor(m.mark.colour);
    m.text->position->setCoords((m.mark.p1 + m.mark.p2) / 2);
}

QPointF XYGraph::pixelToCoords(const QPointF& pixel) const {
    return {plot_->xAxis->pixelToCoord(pixel.x()), plot_->yAxis->pixelToCoord(pixel.y())};
}

std::optional<CurvePoint> XYGraph::nearestPoint(int n, const QPointF& pixel) const {
    const CurveSeries* s = data_.find(n);
    if (!s) return std::nullopt;
    return s->nearest(pixelToCoords(pixel).x(), axisMin(Axis::X), axisMax(Axis::X));
}

bool XYGraph::execAxesDialog() {
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("AxesDialog"));
    dlg.setWindowTitle(QStringLiteral("Axes"));
    AxisEditor xEdit(&dlg, QStringLiteral("X"), axis(Axis::X));
    AxisEditor yEdit(&dlg, QStringLiteral("Y"), axis(Axis::Y));
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(xEdit.box(QStringLiteral("X axis"), &dlg));
    layout->addWidget(yEdit.box(QStringLiteral("Y axis"), &dlg));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    layout->addWidget(buttons);
    AxisSettings xs, ys;
    connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        if (!xEdit.read(xs) || !yEdit.read(ys) || !(xs.min < xs.max) || !(ys.min < ys.max)) {
            showMessageBox(&dlg, QMessageBox::Warning, QStringLiteral("Axes"),
                           errorCaption_->text());
            return;
        }
        dlg.accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (dlg.exec() != QDialog::Accepted) return false;
    setAxis(Axis::X, xs);
    setAxis(Axis::Y, ys);
    return true;
}

bool XYGraph::execSeriesDialog() {
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("SeriesDialog"));
    dlg.setWindowTitle(QStringLiteral("Series"));
    auto* layout = new QVBoxLayout(&dlg);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    struct Row {
        int n;
        QLineEdit* name;
        QPushButton* colour;
        QCheckBox* visible;
        std::uint32_t bgr;
    };
    std::vector<Row> rows;
    for (const auto& [n, s] : data_.all()) {
        Row r{n, new QLineEdit(QString::fromStdString(s.name), &dlg),
              new QPushButton(QStringLiteral("Colour"), &dlg),
              new QCheckBox(QStringLiteral("Visible"), &dlg), s.colour};
        r.name->setObjectName(QStringLiteral("Name%1").arg(n));
        r.colour->setObjectName(QStringLiteral("Colour%1").arg(n));
        r.visible->setObjectName(QStringLiteral("Visible%1").arg(n));
        r.visible->setChecked(s.visible);
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QString::number(n), &dlg), row, 0);
        grid->addWidget(r.name, row, 1);
        grid->addWidget(r.colour, row, 2);
        grid->addWidget(r.visible, row, 3);
        rows.push_back(r);
    }
    for (Row& r : rows) {
        connect(r.colour, &QPushButton::clicked, &dlg, [&dlg, &r] {
            const QColor c = QColorDialog::getColor(colourOf(r.bgr), &dlg);
            if (c.isValid()) r.bgr = bgrOf(c);
        });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (dlg.exec() != QDialog::Accepted) return false;
    for (const Row& r : rows)
        applySeriesSettings(r.n, {r.name->text(), r.bgr, r.visible->isChecked()});
    return true;
}

bool XYGraph::print(QPrinter& printer) {
    // The chart measures its tick labels and titles with the screen's font metrics: laid out
    // at a printer's higher resolution they would stand past the page's edges. At the
    // screen's resolution they fit, and the page is drawn as vectors all the same.
    printer.setResolution(plot_->logicalDpiX());
    QCPPainter painter;
    if (!painter.begin(&printer)) return false;
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    plot_->toPainter(&painter, page.width(), page.height());
    return painter.end();
}

void XYGraph::copyToClipboard() {
    QApplication::clipboard()->setPixmap(plot_->toPixmap());
}

bool XYGraph::savePng(const QString& path, std::string* reason,
                      const std::optional<PngSize>& size) {
    QImage image;
    int dpi = 96;
    if (size && !size->pixels.isEmpty() && size->dpi > 0) {
        dpi = size->dpi;
        const double scale = dpi / 96.0;
        const QSize layout(std::max(1, int(std::lround(size->pixels.width() / scale))),
                           std::max(1, int(std::lround(size->pixels.height() / scale))));
        image = plot_->toPixmap(layout.width(), layout.height(), scale).toImage();
        // The rounding of the layout may leave a pixel more or less than asked.
        if (image.size() != size->pixels)
            image = image.scaled(size->pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        image = plot_->toPixmap(0, 0, plot_->devicePixelRatioF()).toImage();
    }
    // The chart's own PNG export marks its images with 96 dots per inch.
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return saveEncoded(
        path, [&](QIODevice& out) { return !image.isNull() && image.save(&out, "PNG"); }, reason);
}

bool XYGraph::savePdf(const QString& path, std::string* reason) {
    return saveByName(
        path, [&](const QString& temp) { return plot_->savePdf(temp); }, reason);
}

bool XYGraph::saveSvg(const QString& path, std::string* reason) {
    return saveEncoded(
        path, [&](QIODevice& out) { return paintSvg(out); }, reason);
}

bool XYGraph::paintSvg(QIODevice& out) {
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(plot_->size());
    svg.setViewBox(QRect(QPoint(0, 0), plot_->size()));
    svg.setTitle(windowTitle());
    QCPPainter painter;
    if (!painter.begin(&svg)) return false;
    plot_->toPainter(&painter, plot_->width(), plot_->height());
    return painter.end();
}

void XYGraph::replot() {
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace kestrel
