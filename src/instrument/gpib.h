#pragma once
// The GPIB layer: one operation per board library function, converting the program's
// strings and integers to the library's arguments and keeping the status of the last text
// transfer where the acquisition commands read it. It reports nothing and raises nothing:
// bus failures show only in the statuses and the received lengths.

#include "instrument/gpibdriver.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kestrel {

class Notifier;

class GpibCec {
public:
    // Without a driver, the first operation installs the persisted choice; a choice that
    // cannot be made is told to messages and the simulated board is used.
    explicit GpibCec(Notifier& messages) : messages_(messages) {}
    GpibCec(Notifier& messages, std::unique_ptr<GpibDriver> driver)
        : messages_(messages), driver_(std::move(driver)) {}

    void setDriver(std::unique_ptr<GpibDriver> driver) { driver_ = std::move(driver); }
    GpibDriver& driver();

    // Status of the last gpibTransmit, gpibSend or gpibEnter.
    std::int32_t gpibStatus() const { return status_; }
    // Characters received by the last gpibEnter.
    std::uint16_t gpibLength() const { return length_; }
    // The last command text given to gpibTransmit.
    const std::string& gpibCommande() const { return commande_; }

    void gpibSetPort(std::int32_t board, std::int32_t port);
    void gpibInitialize(std::int32_t address, std::int32_t level);
    void gpibSetOutputEOS(std::uint8_t first, std::uint8_t second);
    void gpibSetInputEOS(std::uint8_t eos);
    void gpibSetTimeout(std::uint16_t milliseconds);
    void gpibTransmit(const std::string& command);
    void gpibSend(std::int32_t address, const std::string& text);
    void gpibEnter(std::int32_t address, std::string& text, std::uint16_t maximum);
    // Array transfers give their status to the caller only.
    void gpibWriteArray(const std::uint32_t* data, std::uint16_t count, std::int32_t eoi,
                        std::int32_t& status);
    void gpibReadArray(void* buffer, std::int32_t maximum, std::int32_t& received,
                       std::int32_t& status);

    // The receive buffer gpibEnter hands the library: always longer than the maximum.
    static std::size_t enterBufferSize(std::uint16_t maximum) {
        return 10 * (std::size_t(maximum) / 10 + 2);
    }

private:
    Notifier& messages_;
    std::unique_ptr<GpibDriver> driver_;
    std::int32_t status_ = 0;
    std::uint16_t length_ = 0;
    std::string commande_;
};

} // namespace kestrel
