#pragma once
// Includes QCustomPlot's header, which uses the Qt keywords (signals, slots, emit,
// foreach) that the project switches off with QT_NO_KEYWORDS.

#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef emit
#undef foreach
