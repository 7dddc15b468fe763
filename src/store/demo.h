#pragma once
// The demonstration spectra put into the three lists at start-up, so that every window
// and sequence finds data before anything is measured or read.

namespace kestrel {

class spectlist;
struct SpectrumLists;

void fillDemo2D(spectlist& list);
void fillDemo1D(spectlist& list);
void fillDemo3D(spectlist& list);

// Fills liste2D, liste1D and liste3D, in that order.
void fillDemonstrationSpectra(SpectrumLists& lists);

} // namespace kestrel
