#include "script/commands_acquisition.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "instrument/gpib.h"
#include "script/commandfamilies.h"
#include "script/commandsupport.h"
#include "script/commandtable.h"
#include "script/interpreteur.h"
#include "store/uncertainty.h"

#include <QTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace kestrel {

using commands::logLine;

namespace {

constexpr std::int64_t kBlockBytes = std::int64_t(kBlockWords) * 4;
// "Settab" grows an array at most to this many elements.
constexpr double kMaxTab = 1 << 24;

double systemSecondsOfDay() {
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

// An integer argument given as text; a text that is not one is a conversion error.
std::int32_t integerArgument(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    std::size_t last = text.find_last_not_of(' ');
    const std::string t = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    std::size_t digits = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    bool ok = t.size() > digits && t.size() - digits <= 10;
    for (std::size_t i = digits; ok && i < t.size(); ++i) ok = t[i] >= '0' && t[i] <= '9';
    const long long v = ok ? std::stoll(t) : 0;
    if (!ok || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        throw ConvertError("'" + text + "' n'est pas une valeur entière correcte");
    return std::int32_t(v);
}

void setStatusVariable(Interpreteur& it, std::int32_t status) {
    it.parser().setVariable("IEStatus", status);
}

// The statuses of one block command's steps before its final "UNL UNT".
struct BlockSteps {
    std::int32_t request = 0;
    std::int32_t addressing = 0;
    std::int32_t transfer = 0;
};

// Ends a block command: "UNL UNT", then the length and status lines and "IEStatus". The
// status is that of "UNL UNT", unless it succeeded after an earlier step failed: then the
// first failure is reported, so that a lost block never shows as a success.
void blockTail(Interpreteur& it, const BlockSteps& steps, std::int64_t length) {
    GpibCec& bus = it.workspace().gpib;
    bus.gpibTransmit("UNL UNT");
    std::int32_t status = bus.gpibStatus();
    for (std::int32_t s : {steps.request, steps.addressing, steps.transfer})
        if (status == kGpibOk && s != kGpibOk) status = s;
    logLine(it, "IElength = " + std::to_string(length));
    logLine(it, "IEstatus = " + std::to_string(status));
    setStatusVariable(it, status);
}

// Sends the request, addresses the instrument as talker and reads at most count bytes
// into a zeroed buffer of kBlockWords words. Returns the bytes received (0..count); words
// not received completely stay 0. An answer longer than count, or not framed as a block,
// is a failure of the command: its block is not the one asked for.
std::int64_t readBlock(Interpreteur& it, const char* command, std::int32_t address,
                       const std::string& request, std::int64_t count,
                       std::vector<std::uint32_t>& buffer, bool logRequest) {
    GpibCec& bus = it.workspace().gpib;
    BlockSteps steps;
    bus.gpibSend(address, utf8ToCp1252(request));
    steps.request = bus.gpibStatus();
    if (logRequest) logLine(it, request);
    bus.gpibTransmit("UNL UNT MLA TALK0" + std::to_string(address));
    steps.addressing = bus.gpibStatus();
    buffer.assign(kBlockWords, 0);
    std::int32_t received = 0;
    bus.gpibReadArray(buffer.data(), std::int32_t(count), received, steps.transfer);
    const std::int64_t got = std::clamp<std::int64_t>(received, 0, count);
    std::fill(buffer.begin() + got / 4, buffer.end(), 0u);
    blockTail(it, steps, got);
    if (steps.transfer == kGpibBadAnswer)
        logLine(it, std::string("!! echec ") + command +
                        " : réponse de l'instrument plus longue que les " + std::to_string(count) +
                        " octets demandés, ou mal formée");
    return got;
}

// A byte count the buffer cannot hold is refused with a log line.
bool countFits(Interpreteur& it, const char* command, std::int64_t count) {
    if (count >= 0 && count <= kBlockBytes) return true;
    logLine(it, std::string("!! echec ") + command + " : " + std::to_string(count) +
                    " octets demandés, le tampon en contient " + std::to_string(kBlockBytes));
    return false;
}

// Puts the first words of a block into a new 1D spectrum: x = i, z = word i; counts of the
// detector get their Poisson variance.
void blockTo1D(Interpreteur& it, const char* command, const std::string& name,
               const std::vector<std::uint32_t>& buffer, std::int64_t words, bool counts) {
    spectlist& curves = it.workspace().liste1D;
    spectre* s = curves.at(curves.create(name, int(words), 1, 1));
    if (!s) {
        logLine(it, std::string("!! echec ") + command + " : " + name + " non créé");
        return;
    }
    s->x.indexAxis();
    double* z = s->z.write();
    for (std::int64_t i = 0; i < words; ++i) z[i] = double(buffer[i]);
    if (counts) setPoissonVariance(*s);
}

void IEInit(Interpreteur& it) {
    GpibCec& bus = it.workspace().gpib;
    bus.gpibSetPort(0, 0x1400);
    bus.gpibInitialize(21, 0);
    bus.gpibSetOutputEOS(13, 0);
    bus.gpibSetInputEOS(13);
    bus.gpibSetTimeout(1000);
}

void IELaunch(Interpreteur& it) {
    const std::int32_t address = integerArgument(it.argtxt[1]);
    GpibCec& bus = it.workspace().gpib;
    bus.gpibSend(address, utf8ToCp1252(it.argtxt[2]));
    const std::int32_t sent = bus.gpibStatus();
    std::string answer;
    bus.gpibEnter(address, answer, 255);
    // The first failure, as the block commands report it: an answer read after the message
    // was lost (a connection that dropped on it) does not show that it arrived.
    const std::int32_t status = sent != kGpibOk ? sent : bus.gpibStatus();
    logLine(it, "IEAnswer = " + cp1252ToUtf8(answer));
    logLine(it, "IEStatus = " + std::to_string(status));
    setStatusVariable(it, status);
}

void IEGetLongArray(Interpreteur& it) {
    const std::int32_t count = integerArgument(it.argtxt[3]);
    const std::int32_t address = integerArgument(it.argtxt[1]);
    if (!countFits(it, "IEGetLongArray", count)) return;
    std::vector<std::uint32_t> buffer;
    const std::int64_t got =
        readBlock(it, "IEGetLongArray", address, it.argtxt[2], count, buffer, false);
    blockTo1D(it, "IEGetLongArray", it.argtxt[4], buffer, got / 4, false);
}

void IEGetArray1D(Interpreteur& it) {
    const std::int64_t count =
        (std::int64_t(integerArgument(it.argtxt[3])) - integerArgument(it.argtxt[2]) + 1) * 4;
    logLine(it, std::to_string(count));
    const std::int32_t address = integerArgument(it.argtxt[1]);
    if (!countFits(it, "IEGetArray1D", count)) return;
    std::vector<std::uint32_t> buffer;
    const std::string request = "T" + it.argtxt[2] + "," + it.argtxt[3];
    const std::int64_t got = readBlock(it, "IEGetArray1D", address, request, count, buffer, true);
    blockTo1D(it, "IEGetArray1D", it.argtxt[4], buffer, got / 4, true);
}

void IEGetArray2D(Interpreteur& it) {
    const std::int32_t nx = integerArgument(it.argtxt[4]);
    const std::int32_t ny = integerArgument(it.argtxt[5]);
    const std::int64_t count =
        (std::int64_t(integerArgument(it.argtxt[3])) - integerArgument(it.argtxt[2]) + 1) * 4;
    logLine(it, std::to_string(count));
    const std::int32_t address = integerArgument(it.argtxt[1]);
    if (!countFits(it, "IEGetArray2D", count)) return;
    if (nx < 0 || ny < 0 || std::int64_t(nx) * ny > kBlockWords) {
        logLine(it, "!! echec IEGetArray2D : " + std::to_string(nx) + " x " + std::to_string(ny) +
                        " points demandés, le tampon en contient " + std::to_string(kBlockWords));
        return;
    }
    std::vector<std::uint32_t> buffer;
    const std::string request = "T" + it.argtxt[2] + "," + it.argtxt[3];
    readBlock(it, "IEGetArray2D", address, request, count, buffer, true);
    const std::string& name = it.argtxt[6];
    spectlist& maps = it.workspace().liste2D;
    spectre* s = maps.at(maps.create(name, nx, ny, 1));
    if (!s) {
        logLine(it, "!! echec IEGetArray2D : " + name + " non créé");
        return;
    }
    // With nz = 1 point (i, j) is index i * ny + j: word w lands at (w div ny, w mod ny);
    // x = i and y = j as axes.
    s->x.indexAxis();
    s->y.indexAxis();
    double* z = s->z.write();
    for (std::size_t w = 0; w < s->size(); ++w) z[w] = double(buffer[w]);
    setPoissonVariance(*s);
}

// A point's z as the 32-bit word sent: rounded half to even; NaN gives 0, values beyond
// the signed and unsigned 32-bit ranges are clamped; negative values keep their
// two's-complement pattern.
std::uint32_t wordOf(double z) {
    if (std::isnan(z)) return 0;
    const double r = std::clamp(roundEvenD(z), double(std::numeric_limits<std::int32_t>::min()),
                                double(std::numeric_limits<std::uint32_t>::max()));
    return std::uint32_t(std::int64_t(r));
}

void IESendLongArray(Interpreteur& it) {
    const std::int32_t count = integerArgument(it.argtxt[3]);
    const std::int32_t address = integerArgument(it.argtxt[1]);
    const std::string& name = it.argtxt[4];
    const spectre* s = it.workspace().liste1D.find(name);
    if (!s) {
        logLine(it, "!! echec IESendLongArray : " + name + " non trouvé");
        return;
    }
    // The array write takes a 16-bit byte count.
    if (count < 0 || count > 0xFFFF) {
        logLine(it, "!! echec IESendLongArray : " + std::to_string(count) +
                        " octets demandés, 65535 au plus");
        return;
    }
    const std::int64_t words = std::min<std::int64_t>(
        {std::int64_t(s->z.size()), std::int64_t(kBlockWords), std::int64_t(count / 4)});
    std::vector<std::uint32_t> buffer(kBlockWords, 0);
    for (std::int64_t i = 0; i < words; ++i) buffer[i] = wordOf(s->z[i]);

    GpibCec& bus = it.workspace().gpib;
    BlockSteps steps;
    bus.gpibSend(address, utf8ToCp1252(it.argtxt[2]));
    steps.request = bus.gpibStatus();
    // For a write the instrument listens and the board talks.
    bus.gpibTransmit("UNL UNT MTA LISTEN0" + std::to_string(address));
    steps.addressing = bus.gpibStatus();
    bus.gpibWriteArray(buffer.data(), std::uint16_t(words * 4), 1, steps.transfer);
    blockTail(it, steps, words);
}

void addpt(Interpreteur& it) {
    const long double dim = it.argnum[1];
    Workspace& ws = it.workspace();
    spectlist* list = dim == 1   ? &ws.liste1D
                      : dim == 2 ? &ws.liste2D
                      : dim == 3 ? &ws.liste3D
                                 : nullptr;
    if (!list) return;
    list->addPoint(it.argtxt[2], double(it.argnum[3]), double(it.argnum[4]), double(it.argnum[5]),
                   double(it.argnum[6]), double(it.argnum[7]));
}

void addpoint1D(Interpreteur& it) {
    it.workspace().liste1D.addPoint(it.argtxt[1], double(it.argnum[2]), 0, 0, double(it.argnum[3]),
                                    double(it.argnum[4]));
}

void Settab(Interpreteur& it) {
    tvaripar* entry = it.findRegistered(it.argtxt[1]);
    if (!entry) return;
    const double start = roundEvenD(double(it.argnum[2]));
    if (!(start >= 0 && start + 8 <= kMaxTab)) {
        const char sep = it.workspace().decimalSeparator;
        logLine(it, "!! echec Settab : indice de départ " +
                        formatGeneral(double(it.argnum[2]), sep) + " hors de 0.." +
                        formatGeneral(kMaxTab - 8, sep));
        return;
    }
    const std::size_t b = std::size_t(start);
    for (int k = 0; k < 8; ++k) {
        if (it.argtxt[k + 3].empty()) continue;
        if (entry->tab.size() < b + k + 1) entry->tab.resize(b + k + 1, 0.0);
        entry->tab[b + k] = double(it.argnum[k + 3]);
    }
}

// Waits d seconds of the time of day, which may pass midnight, handling events in short
// slices; "STOP" during the wait ends the wait at once (the next tick then ends the run).
void delay(Interpreteur& it) {
    const DelayClock& clock = it.workspace().delayClock;
    auto secondsOfDay = clock.secondsOfDay ? clock.secondsOfDay : systemSecondsOfDay;
    auto sleep = clock.sleep ? clock.sleep : [](int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    const double d = std::isnan(double(it.argnum[1])) ? 0 : double(it.argnum[1]);
    ScriptHost& host = it.host();
    host.stopTimer();
    const bool running = it.enCours > 0;
    // Elapsed time summed step by step, a step back in the time of day being a midnight.
    double previous = secondsOfDay();
    double elapsed = 0;
    for (;;) {
        const double now = secondsOfDay();
        double step = now - previous;
        if (step < 0) step += 86400;
        elapsed += step;
        previous = now;
        host.processEvents();
        if (elapsed > d) break;
        if (running && it.enCours <= 0) break;
        sleep(int(std::clamp((d - elapsed) * 1000, 1.0, 10.0)));
    }
    host.startTimer();
}

} // namespace

void bindAcquisitionCommands(CommandTable& t) {
    t.bind({"addpt"}, addpt);
    t.bind({"addpoint1D"}, addpoint1D);
    t.bind({"delay"}, delay);
    t.bind({"Settab"}, Settab);
    t.bind({"IEInit"}, IEInit);
    t.bind({"IELaunch"}, IELaunch);
    t.bind({"IEGetLongArray"}, IEGetLongArray);
    t.bind({"IEGetArray1D"}, IEGetArray1D);
    t.bind({"IEGetArray2D"}, IEGetArray2D);
    t.bind({"IESendLongArray"}, IESendLongArray);
}

} // namespace kestrel
