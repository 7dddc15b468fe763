#include "map2d/mapcolourscale.h"

#include "gui/colourbar.h"
#include "gui/controls.h"
#include "gui/numberbox.h"
#include "views/mapimage.h"
#include "views/uniformpalettes.h"
#include "workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace kestrel {

namespace {

// The shortest text that reads back as the same double.
std::string numberText(double v) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return {buffer, r.ptr};
}

const std::string* settingText(const MapColourScale::Settings& settings, const char* name) {
    for (const auto& [key, text] : settings)
        if (key == name) return &text;
    return nullptr;
}

void restoreNumber(const MapColourScale::Settings& settings, const char* name, NumberBox* box) {
    const std::string* text = settingText(settings, name);
    double v = 0;
    if (!text) return;
    const auto r = std::from_chars(text->data(), text->data() + text->size(), v);
    if (r.ec == std::errc() && r.ptr == text->data() + text->size() && std::isfinite(v))
        box->setValue(v);
}

void restoreFlag(const MapColourScale::Settings& settings, const char* name, QCheckBox* box) {
    const std::string* text = settingText(settings, name);
    if (text && (*text == "0" || *text == "1")) box->setChecked(*text == "1");
}

} // namespace

MapColourScale::MapColourScale(const Workspace& ws, QWidget* parent) : QObject(parent), ws_(ws) {
    bar_ = new ColourBar(parent);
    // The five documented labels keep the values a quarter of the range apart; the bar's
    // axis shows the scale, so they are not shown.
    for (int n = 0; n < 5; ++n) {
        auto* l = new QLabel(bar_);
        l->setObjectName(QStringLiteral("scale%1").arg(n + 1));
        l->hide();
        scaleLabels_[n] = l;
    }
}

QWidget* MapColourScale::bar() const {
    return bar_;
}

QWidget* MapColourScale::buildRangeControls(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    zmin_ = new NumberBox(QStringLiteral("ZminBox"), 1, box);
    zmax_ = new NumberBox(QStringLiteral("ZmaxBox"), 2, box);
    for (NumberBox* b : {zmin_, zmax_}) b->setLogarithmicIncrement(true);
    v->addWidget(labelled(QStringLiteral("Z"), zmin_, box));
    v->addWidget(zmax_);
    autoScale_ =
        checkBox(QStringLiteral("AutoScaleCheckBox"), QStringLiteral("AutoScale"), true, box);
    zlog_ = checkBox(QStringLiteral("ZlogCheckBox"), QStringLiteral("Z Log "), false, box);
    v->addWidget(autoScale_);
    v->addWidget(zlog_);
    v->addWidget(buildPercentileControls(box));

    for (NumberBox* b : {zmin_, zmax_}) {
        // A range typed by hand is kept: "AutoScale" goes off.
        connect(b, &NumberBox::entered, this, [this] { autoScale_->setChecked(false); });
        connect(b, &NumberBox::committed, this, &MapColourScale::rangeCommitted);
    }
    connect(autoScale_, &QCheckBox::clicked, this, [this] {
        if (autoScale_->isChecked()) Q_EMIT automaticRangeAsked();
    });
    connect(zlog_, &QCheckBox::clicked, this, &MapColourScale::logScaleToggled);
    auto percentileChanged = [this] {
        if (autoScale_->isChecked()) Q_EMIT automaticRangeAsked();
    };
    connect(percentile_, &QCheckBox::clicked, this, percentileChanged);
    for (NumberBox* b : {percentileLow_, percentileHigh_})
        connect(b, &NumberBox::committed, this, percentileChanged);
    return box;
}

QWidget* MapColourScale::buildPercentileControls(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    percentile_ =
        checkBox(QStringLiteral("PercentileCheckBox"), QStringLiteral("Percentile"), false, box);
    percentile_->setToolTip(
        QStringLiteral("AutoScale from the values at these percentiles of the finite values"));
    percentileLow_ = new NumberBox(QStringLiteral("PercentileLowBox"), 0.5, box);
    percentileHigh_ = new NumberBox(QStringLiteral("PercentileHighBox"), 99.5, box);
    // Percentages need no more than a few decimals, so the two boxes fit side by side.
    percentileLow_->setDecimals(3);
    percentileHigh_->setDecimals(3);
    auto* row = new QHBoxLayout;
    row->addWidget(percentileLow_);
    row->addWidget(percentileHigh_);
    row->addWidget(new QLabel(QStringLiteral("%"), box));
    v->addWidget(percentile_);
    v->addLayout(row);
    return box;
}

QWidget* MapColourScale::buildColourPage(QWidget* parent) {
    auto* col = new QWidget(parent);
    auto* cov = new QVBoxLayout(col);
    paletteCombo_ =
        comboBox(QStringLiteral("palettecombo"),
                 {QStringLiteral("Gray"), QStringLiteral("Rainbow"), QStringLiteral("MultiColor"),
                  QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"),
                  QStringLiteral("Purple"), QStringLiteral("Custom")},
                 3, col);
    for (const char* item : kUniformPaletteItems) paletteCombo_->addItem(QString::fromLatin1(item));
    cov->addWidget(paletteCombo_);
    interpolate_ =
        checkBox(QStringLiteral("ImageInterpolate"), QStringLiteral("Interpol."), false, col);
    invert_ = checkBox(QStringLiteral("InvertCheckBox"), QStringLiteral("Inverted"), false, col);
    cov->addWidget(interpolate_);
    cov->addWidget(invert_);
    const char* gaugeNames[6] = {"HGaugeBar",  "SGaugeBar",  "LGaugeBar",
                                 "H2GaugeBar", "S2GaugeBar", "L2GaugeBar"};
    const char* gaugeLabels[6] = {"H", "S", "L", "", "", ""};
    for (int n = 0; n < 6; ++n) {
        gauges_[n] = gauge(QString::fromLatin1(gaugeNames[n]), 0, 100, 50, col);
        cov->addWidget(labelled(QString::fromLatin1(gaugeLabels[n]), gauges_[n], col));
    }

    connect(paletteCombo_, &QComboBox::currentIndexChanged, this, &MapColourScale::paletteChosen);
    connect(interpolate_, &QCheckBox::toggled, this, &MapColourScale::interpolationToggled);
    auto recolour = [this] {
        rebuildPalettes();
        Q_EMIT coloursChanged();
    };
    for (QSlider* g : gauges_) connect(g, &QSlider::valueChanged, this, recolour);
    connect(invert_, &QCheckBox::clicked, this, recolour);
    return col;
}

ByteRange MapColourScale::range() const {
    const bool log = zlog_->isChecked();
    // A diverging palette has 0 in its middle colour: the linear range is centred on 0.
    const auto [lo, hi] = !log && centredPalette() ? centredOnZero(zmin_->value(), zmax_->value())
                                                   : std::pair{zmin_->value(), zmax_->value()};
    return {lo, hi, log};
}

bool MapColourScale::automatic() const {
    return autoScale_->isChecked();
}

void MapColourScale::fitTo(const spectre& s, const ZCensus* census, const SpectrumStamp* stamp) {
    if (!autoScale_->isChecked()) return;
    Fit fit;
    fit.percentile = percentile_->isChecked();
    fit.log = zlog_->isChecked();
    if (fit.percentile) {
        fit.low = percentileLow_->value();
        fit.high = percentileHigh_->value();
    }
    if (stamp) fit.stamp = *stamp;
    if (stamp && lastFit_ && *lastFit_ == fit) {
        fit.range = lastFit_->range;
    } else if (fit.percentile) {
        // Finite values only: one +Inf would otherwise stretch the range over every value.
        const auto p = percentileZRange(s, fit.low, fit.high);
        fit.range = p ? *p : std::pair{0.0, 0.0};
        if (fit.log) fit.range = positiveLogRange(s, fit.range);
    } else {
        fit.range = finiteZRange(s, census ? *census : zCensus(s), fit.log);
    }
    // Without a stamp, nothing says what the range was taken from.
    if (stamp)
        lastFit_ = fit;
    else
        lastFit_.reset();
    zmin_->setValue(fit.range.first);
    zmax_->setValue(fit.range.second);
}

void MapColourScale::takeLogScale(const spectre* s) {
    if (autoScale_->isChecked() && s)
        fitTo(*s, nullptr);
    else if (!(zmin_->value() > 0 && zmax_->value() > 0))
        zmin_->setValue(zmax_->value() / 100);
}

void MapColourScale::rebuildPalettes() {
    PaletteGauges g{gauges_[0]->value(), gauges_[1]->value(), gauges_[2]->value(),
                    gauges_[3]->value(), gauges_[4]->value(), gauges_[5]->value()};
    palettes_ = buildPalettes(invert_->isChecked(), g);
}

const std::uint32_t* MapColourScale::palette() const {
    const int item = paletteCombo_->currentIndex();
    const int uniform = item - kFirstUniformPaletteItem;
    if (uniform >= 0 && uniform < 2)
        return uniformPalette(uniform == 0 ? UniformPalette::Viridis : UniformPalette::Diverging,
                              invert_->isChecked())
            .data();
    return palettes_.data() + paletteBlockOfItem(item) * kPaletteSize;
}

bool MapColourScale::centredPalette() const {
    return paletteCombo_->currentIndex() == kFirstUniformPaletteItem + 1; // "Diverging"
}

void MapColourScale::show(const ZCensus& census) {
    const bool log = zlog_->isChecked();
    // The bar shows the range the image is drawn with, whatever the boxes hold.
    const auto [lo, hi] = drawnZRange(zmin_->value(), zmax_->value(), log, centredPalette());
    ColourBar::Notes notes;
    notes.nan = census.nan > 0;
    notes.positiveInf = census.positiveInf > 0;
    notes.negativeInf = census.negativeInf > 0;
    notes.nanColour = nanColourFor(palette());
    bar_->setScale(palette(), lo, hi, log, notes);
    const QRect r = bar_->barRect();
    const auto labels =
        log ? colourBarLabels(lo, hi, true, r.top(), r.height(), ws_.decimalSeparator)
            : colourBarLabels(zmin_->value(), zmax_->value(), false, r.top(), r.height(),
                              ws_.decimalSeparator);
    for (int n = 0; n < 5; ++n) {
        scaleLabels_[n]->setText(QString::fromStdString(labels[n].text));
        scaleLabels_[n]->move(0, labels[n].top);
    }
}

MapColourScale::Settings MapColourScale::settings() const {
    Settings out{{"zmin", numberText(zmin_->value())},
                 {"zmax", numberText(zmax_->value())},
                 {"autoscale", autoScale_->isChecked() ? "1" : "0"},
                 {"zlog", zlog_->isChecked() ? "1" : "0"},
                 {"percentile", percentile_->isChecked() ? "1" : "0"},
                 {"percentile_low", numberText(percentileLow_->value())},
                 {"percentile_high", numberText(percentileHigh_->value())},
                 // By its name: a palette added to the list later does not move the choice.
                 {"palette", paletteCombo_->currentText().toStdString()},
                 {"inverted", invert_->isChecked() ? "1" : "0"},
                 {"interpolate", interpolate_->isChecked() ? "1" : "0"}};
    std::string gauges;
    for (const QSlider* g : gauges_) {
        if (!gauges.empty()) gauges += ' ';
        gauges += std::to_string(g->value());
    }
    out.emplace_back("gauges", gauges);
    return out;
}

void MapColourScale::restoreSettings(const Settings& settings) {
    {
        const QSignalBlocker blocks[] = {
            QSignalBlocker(zmin_),           QSignalBlocker(zmax_),
            QSignalBlocker(autoScale_),      QSignalBlocker(zlog_),
            QSignalBlocker(percentile_),     QSignalBlocker(percentileLow_),
            QSignalBlocker(percentileHigh_), QSignalBlocker(paletteCombo_),
            QSignalBlocker(invert_)};
        restoreNumber(settings, "zmin", zmin_);
        restoreNumber(settings, "zmax", zmax_);
        restoreFlag(settings, "autoscale", autoScale_);
        restoreFlag(settings, "zlog", zlog_);
        restoreFlag(settings, "percentile", percentile_);
        restoreNumber(settings, "percentile_low", percentileLow_);
        restoreNumber(settings, "percentile_high", percentileHigh_);
        restoreFlag(settings, "inverted", invert_);
        if (const std::string* name = settingText(settings, "palette")) {
            const int item = paletteCombo_->findText(QString::fromStdString(*name));
            if (item >= 0) paletteCombo_->setCurrentIndex(item);
        }
        if (const std::string* text = settingText(settings, "gauges")) {
            const char* p = text->data();
            const char* end = p + text->size();
            std::array<int, 6> values{};
            bool read = true;
            for (int& v : values) {
                while (p < end && *p == ' ') ++p;
                const auto r = std::from_chars(p, end, v);
                read = read && r.ec == std::errc();
                p = r.ptr;
            }
            if (read && p == end)
                for (int n = 0; n < 6; ++n) {
                    const QSignalBlocker block(gauges_[n]);
                    gauges_[n]->setValue(values[n]);
                }
        }
    }
    // The views follow the interpolation through the signal.
    restoreFlag(settings, "interpolate", interpolate_);
    // Whatever the range was fitted to is no longer what the boxes hold.
    lastFit_.reset();
    rebuildPalettes();
}

} // namespace kestrel
