#pragma once
// The HDF helper's work (tools/kestrel-hdf): one request of the program, read from the
// descriptors of helperwire (hdfhelper.h), served with the HDF libraries, answered in the
// result file; what it shows goes to the status pipe as it comes.

namespace kestrel {

// Serves the request and returns the helper's exit status (0 once the status pipe holds
// the end of the work, whether it succeeded or was refused).
int serveHdfRequest();

} // namespace kestrel
