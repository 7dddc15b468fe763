#pragma once
// The map window's colour scale: the colour bar beside the image, the Z range boxes with
// "AutoScale", "Z Log " and the percentile range of the Scale tab, and the Color tab (the
// palettes, their gauges, "Inverted" and the interpolation of the views). It holds the range
// and the palette the image is drawn with; the window asks for them and redraws when told.

#include "views/colourscale.h"
#include "views/mappalette.h"
#include "views/mapscan.h"
#include "workspace/changes.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QWidget;

namespace kestrel {

class ColourBar;
class NumberBox;
class Workspace;
struct spectre;

class MapColourScale : public QObject {
    Q_OBJECT
public:
    MapColourScale(const Workspace& ws, QWidget* parent);

    // The colour bar, and the controls the window places in its Scale and Color tabs.
    QWidget* bar() const;
    QWidget* buildRangeControls(QWidget* parent);
    QWidget* buildColourPage(QWidget* parent);

    // The Z range and scale the boxes hold, as the bytes are made with it (a diverging palette
    // centres a linear range on 0).
    ByteRange range() const;
    bool automatic() const;
    // With "AutoScale" ticked, the range of s's finite values (or of its percentiles) into the
    // boxes; census: what a scan of s just found, or nullptr. stamp: how s stands, when
    // known: a fit of s as it stood, with the same settings, is not computed again.
    void fitTo(const spectre& s, const ZCensus* census, const SpectrumStamp* stamp = nullptr);
    // "Z Log " changed: an automatic range is taken again from s for the new scale; a range
    // typed by hand gets the documented correction.
    void takeLogScale(const spectre* s);

    // The palettes made again from the gauges and "Inverted", and the 256 colours chosen.
    void rebuildPalettes();
    const PaletteTable& palettes() const { return palettes_; }
    const std::uint32_t* palette() const;
    // The bar shows the range drawn and what the census found beyond the finite values.
    void show(const ZCensus& census);

    // What the user set on the scale (the range, "AutoScale", "Z Log ", the percentiles, the
    // palette, its gauges, "Inverted" and "Interpol.") as named texts, and set again from
    // them without a signal but interpolationToggled: the window draws again after. A name
    // missing or a text that does not read leaves its control as it is.
    using Settings = std::vector<std::pair<std::string, std::string>>;
    Settings settings() const;
    void restoreSettings(const Settings& settings);

Q_SIGNALS:
    // A range typed into a box was committed.
    void rangeCommitted();
    // "AutoScale" was ticked, or the percentiles changed while it is: a range is to be taken.
    void automaticRangeAsked();
    void logScaleToggled();
    // Another palette was chosen (it may move the range the bytes are made with).
    void paletteChosen();
    // The colours of the palettes changed (gauges, "Inverted").
    void coloursChanged();
    void interpolationToggled(bool on);

private:
    bool centredPalette() const;
    QWidget* buildPercentileControls(QWidget* parent);

    // The last automatic range and what it was taken from.
    struct Fit {
        SpectrumStamp stamp;
        bool percentile = false, log = false;
        double low = 0, high = 0;
        std::pair<double, double> range;
        bool operator==(const Fit& o) const {
            return stamp == o.stamp && percentile == o.percentile && log == o.log && low == o.low &&
                   high == o.high;
        }
    };
    std::optional<Fit> lastFit_;

    const Workspace& ws_;
    PaletteTable palettes_{};
    ColourBar* bar_ = nullptr;
    std::array<QLabel*, 5> scaleLabels_{};
    NumberBox* zmin_ = nullptr;
    NumberBox* zmax_ = nullptr;
    QCheckBox* autoScale_ = nullptr;
    QCheckBox* zlog_ = nullptr;
    QCheckBox* percentile_ = nullptr;
    NumberBox* percentileLow_ = nullptr;
    NumberBox* percentileHigh_ = nullptr;
    QComboBox* paletteCombo_ = nullptr;
    QCheckBox* interpolate_ = nullptr;
    QCheckBox* invert_ = nullptr;
    std::array<QSlider*, 6> gauges_{}; // H, S, L, H2, S2, L2
};

} // namespace kestrel
