#pragma once
// Reductions of a 2D spectrum to a 1D spectrum or a number, and masks built from it. They
// read the plane k = 0. Except maskSector, which changes A in place, each builds a new
// spectrum that belongs to no list (name as given, reset points, A's typX, no conditions,
// empty comment, moniteur 0) for the caller to insert. None reads or writes outside A.
//
// When A has a variance the results carry theirs by the rules of store/uncertainty.h: the
// cuts copy it, projections and integrals sum it, the averages give the variance of each
// bin's mean, and maskSector sets it to 0 where it sets z to 0.

#include "store/spectlist.h"
#include "store/spectre.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrel {

class ReductionCache;

// One point per column of the row nearest to y (x and z of that row), or per row of the
// column nearest to x (y and z of that column). A value outside the axis range takes the
// first or last row (column); a spectrum without points gives a result of reset points.
std::unique_ptr<spectre> cutAtY(const spectre& a, const std::string& name, double y);
std::unique_ptr<spectre> cutAtX(const spectre& a, const std::string& name, double x);

// For each column i: x of (i, 0) and the sum of z over the rows whose y lies in [ymin, ymax];
// for each row j: y of (0, j) and the sum of z over the columns whose x lies in [xmin, xmax].
std::unique_ptr<spectre> projectOnX(const spectre& a, const std::string& name, double ymin,
                                    double ymax);
std::unique_ptr<spectre> projectOnY(const spectre& a, const std::string& name, double xmin,
                                    double xmax);

// The variances of those sums (the sums of the variances of the same points); empty when a
// has no variance.
std::vector<double> projectVarianceOnX(const spectre& a, double ymin, double ymax);
std::vector<double> projectVarianceOnY(const spectre& a, double xmin, double xmax);

// The sum of z of the 1D spectrum a over x in [xmin, xmax]; of the 2D spectrum a over x in
// [xmin, xmax] and y in [ymin, ymax].
double integral1D(const spectre& a, double xmin, double xmax);
// The 2D sum is formed in blocks added in point order (see spectre::total).
double integral2D(const spectre& a, double xmin, double ymin, double xmax, double ymax);
// The variances of those sums; NaN when a has no variance.
double integral1DVariance(const spectre& a, double xmin, double xmax);
double integral2DVariance(const spectre& a, double xmin, double ymin, double xmax, double ymax);

// What a circular average or a small-angle sum found in each bin of its result: the number of
// points summed into it and the coordinate of its centre (b * step, or the q of b).
struct ReductionBins {
    std::vector<double> counts;
    std::vector<double> centres;
};

// The average of z in rings of width step around (x0, y0): bin b holds the points whose
// distance r rounds to b (r / step rounded), x = the rounded r of the last of them. The bin of
// the farthest points is dropped. A centre outside the axis ranges, or a step that is not
// positive, gives a spectrum of 0 points; points farther than the map's diagonal (axes that
// are not monotonic) are ignored. The averages have the same bits on any number of threads and
// whatever the layout of the coordinates (see binindex.h). With a cache, the ring of every
// point is kept for the next average of a map on the same grid with the same centre and step.
std::unique_ptr<spectre> circularAverage(const spectre& a, const std::string& name, double x0,
                                         double y0, double step, ReductionCache* cache = nullptr,
                                         ReductionBins* counted = nullptr);

// The small-angle scattering sum: the average of z in nbins bins of momentum transfer q up to
// the largest q of the corners, for a detector image whose typX is "raw", the direct beam at
// (X0, Y0), pixel size delta, sample-to-detector distance dist and wavelength lambda. Only the
// points where the mask (looked up by name in masks, the 2D list) holds exactly 1 are
// summed; points outside a mask smaller than a count as masked. nbins below 0 counts as 0.
// The result (typX "q") carries the conditions X0, Y0, "dist Ech/detect", "Masque" (the mask's
// slot or -1), lambda, delta. With a cache, the bin of every pixel is kept for the next sum of
// an image of the same sizes with the same numbers (the mask may change).
std::unique_ptr<spectre> smallAngleSum(const spectre& a, const std::string& name,
                                       const std::string& maskName, double X0, double Y0, int nbins,
                                       double lambda, double delta, double dist,
                                       const spectlist& masks, ReductionCache* cache = nullptr,
                                       ReductionBins* counted = nullptr);

// Masks of a's sizes (nz = 1) with a's x, y, typX, typY. The rectangle covers the indices
// from Trunc(min) to Trunc(max) of the corners, the disc the points at most as far from
// (ic, jc) as (ie, je) is. Exclude masks hold 0 inside and 1 outside, keep masks the reverse.
// Parts of a rectangle outside the map are ignored.
std::unique_ptr<spectre> maskExcludeRect(const spectre& a, const std::string& name, double i1,
                                         double j1, double i2, double j2);
std::unique_ptr<spectre> maskKeepRect(const spectre& a, const std::string& name, double i1,
                                      double j1, double i2, double j2);
std::unique_ptr<spectre> maskExcludeDisc(const spectre& a, const std::string& name, double ic,
                                         double jc, double ie, double je);
std::unique_ptr<spectre> maskKeepDisc(const spectre& a, const std::string& name, double ic,
                                      double jc, double ie, double je);

// Sets z = 0 in place for the points of a inside the angular sector of the given width around
// the centre angle (degrees; 0 points towards decreasing j, 90 towards increasing i, seen from
// (ic, jc)). A sector may cross 0. The centre point itself is kept.
void maskSector(spectre& a, double ic, double jc, double centre, double width);

} // namespace kestrel
