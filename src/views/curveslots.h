#pragma once
// The logic of the 1D graph window's four curve slots (A to D): the colour table, the scale
// exponents every 1D window of a workspace shares, drawing a spectrum into its slot's series, the
// curve hint, the integral between the cursors, and the list commands behind the slots.

#include "store/spectlist.h"
#include "views/curveseries.h"
#include "workspace/viewselections.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrel {

constexpr int kMinScaleExponent = 1;
constexpr int kMaxScaleExponent = 31;

// The eight series colours (24-bit, red in the low byte): series k of slot k and its
// imaginary companion k + 4: black, red, blue, dark green, aqua, fuchsia, yellow, dark blue.
inline constexpr std::array<std::uint32_t, 2 * kCurveSlots> kCurveColours = {
    0x000000, 0x0000FF, 0xFF0000, 0x007F00, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x7F0000};

// The scale exponent of slot 1..4, shared by every 1D window of the workspace. Other slots
// read as the unit exponent and are not stored.
int scaleExponent(const ViewSelections& v, int slot);
void setScaleExponent(ViewSelections& v, int slot, int exponent);
// 2^(exponent - 6).
double scaleFactor(int exponent);
// The four-character label of 2^(exponent - 6): "1/32" ... "   1" ... " 32M"; the
// exponent is held to 1..31.
std::string scaleLabel(int exponent);

// Draws s into series slot (and slot + 4 for the imaginary part of a complex spectrum),
// every value times factor. A null s leaves both curves empty; a spectrum without a
// complex part empties the companion, so no other spectrum's imaginary curve stays.
void drawSlot(SeriesSet& series, int slot, const spectre* s, double factor);

// The hint of a curve box: the comment, then "name : value" per condition on new lines.
std::string curveHint(const spectre& s, char decimalSeparator);

// The slot of a letter "A".."D" (1..4), or 0 for any other text.
int slotOfLetter(std::string_view letter);
// Sum of the values of the points with a < x <= b, in X order; 0 when b <= a.
double cursorIntegral(const CurveSeries& curve, double a, double b);

// The names that stay when every other spectrum is deleted: the cuts and projections the
// 2D window keeps, with the fallback text of box A..D first.
inline constexpr std::array<std::string_view, 6> kCutSpectra = {"C1H", "C1V", "C2H",
                                                                "C2V", "PH",  "PV"};

// Deletes every spectrum of list except the cut spectra; a box text that named a deleted
// spectrum becomes the cut name of its slot.
void deleteAllButCuts(spectlist& list, std::array<std::string, kCurveSlots>& boxTexts);

// The spectrum name a reader gives the file at path: its base name without extension.
std::string spectrumNameOfPath(std::string_view path);

// Reads into the spectrum called name: read fills a copy of the existing spectrum (or a
// new reset one of 1 x 1 x 1 points), which replaces the spectrum only once read returned
// true. Exceptions of read leave the list unchanged. Returns the slot, 0 when read returned
// false, or -1 when the list has no free slot for a new spectrum.
int readIntoList(spectlist& list, const std::string& name,
                 const std::function<bool(spectre&)>& read);

} // namespace kestrel
