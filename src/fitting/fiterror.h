#pragma once

#include "common/errors.h"

namespace kestrel {

// A fit that cannot start or run: a model the parser rejects, bad bounds or options, too
// few points, a spectrum or weight that does not fit. The message says what to change.
class FitError : public KestrelError {
public:
    using KestrelError::KestrelError;
};

} // namespace kestrel
