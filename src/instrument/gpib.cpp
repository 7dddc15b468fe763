#include "instrument/gpib.h"

#include "common/errors.h"
#include "common/notifier.h"
#include "common/settings.h"
#include "instrument/prologix.h"
#include "instrument/simboard.h"

#include <algorithm>

namespace kestrel {

GpibDriver& GpibCec::driver() {
    if (!driver_) {
        const std::string choice = persistedGpibDriver();
        try {
            driver_ = makeGpibDriver(choice);
        } catch (const KestrelError& e) {
            notify(messages_, MessageKind::Warning,
                   std::string(e.what()) + "; the simulated board is used instead.");
            driver_ = std::make_unique<SimulatedBoard>();
        }
    }
    return *driver_;
}

void GpibCec::gpibSetPort(std::int32_t board, std::int32_t port) {
    driver().setPort(board, port);
}

void GpibCec::gpibInitialize(std::int32_t address, std::int32_t level) {
    driver().initialize(address, level);
}

void GpibCec::gpibSetOutputEOS(std::uint8_t first, std::uint8_t second) {
    driver().setOutputEos(first, second);
}

void GpibCec::gpibSetInputEOS(std::uint8_t eos) {
    driver().setInputEos(eos);
}

void GpibCec::gpibSetTimeout(std::uint16_t milliseconds) {
    driver().setTimeout(milliseconds);
}

void GpibCec::gpibTransmit(const std::string& command) {
    commande_ = command;
    std::int32_t status = 0;
    driver().transmit(commande_.data(), std::int32_t(commande_.size()), &status);
    status_ = status;
}

void GpibCec::gpibSend(std::int32_t address, const std::string& text) {
    std::int32_t status = 0;
    driver().send(address, text.data(), std::int32_t(text.size()), &status);
    status_ = status;
}

void GpibCec::gpibEnter(std::int32_t address, std::string& text, std::uint16_t maximum) {
    std::string buffer(enterBufferSize(maximum), ' ');
    std::int32_t received = 0;
    std::int32_t status = 0;
    driver().enter(buffer.data(), maximum, &received, address, &status);
    length_ = std::uint16_t(received);
    // A driver never reports more than it was allowed; the buffer bounds the copy anyway.
    text.assign(buffer.data(), std::min<std::size_t>(length_, buffer.size()));
    status_ = status;
}

void GpibCec::gpibWriteArray(const std::uint32_t* data, std::uint16_t count, std::int32_t eoi,
                             std::int32_t& status) {
    status = 0;
    driver().tarray(data, count, eoi, &status);
}

void GpibCec::gpibReadArray(void* buffer, std::int32_t maximum, std::int32_t& received,
                            std::int32_t& status) {
    received = 0;
    status = 0;
    driver().rarray(buffer, maximum, &received, &status);
}

std::unique_ptr<GpibDriver> makeGpibDriver(const std::string& choice) {
    if (choice == "sim") return std::make_unique<SimulatedBoard>();
    if (choice.rfind("sim:", 0) == 0)
        return std::make_unique<SimulatedBoard>(SimulatedBoard::parseOptions(choice.substr(4)));
    const std::string prefix = "prologix:";
    if (choice.rfind(prefix, 0) == 0) {
        std::string rest = choice.substr(prefix.size());
        std::string host = rest;
        int port = PrologixDriver::kDefaultPort;
        const auto colon = rest.rfind(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            const std::string portText = rest.substr(colon + 1);
            const bool digits = !portText.empty() && portText.size() <= 5 &&
                                std::all_of(portText.begin(), portText.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
            port = digits ? std::stoi(portText) : 0;
            if (port < 1 || port > 65535)
                throw KestrelError("GPIB driver \"" + choice + "\": bad port \"" + portText + "\"");
        }
        if (host.empty()) throw KestrelError("GPIB driver \"" + choice + "\": no host");
        return std::make_unique<PrologixDriver>(host, port);
    }
    throw KestrelError("GPIB driver \"" + choice +
                       "\" is unknown (expected sim, sim:OPTIONS or prologix:HOST:PORT)");
}

std::string persistedGpibDriver() {
    return settingString(QString::fromLatin1(kGpibSettingsGroup),
                         QString::fromLatin1(kGpibDriverKey), "sim");
}

void persistGpibDriver(const std::string& choice) {
    setSettingString(QString::fromLatin1(kGpibSettingsGroup), QString::fromLatin1(kGpibDriverKey),
                     choice);
}

} // namespace kestrel
