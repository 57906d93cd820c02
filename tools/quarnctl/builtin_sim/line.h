// The built-in simulator that the tool talks to when no --port is given: a
// simulated device on a pseudo-terminal, served by a thread of the tool. On a
// system without pseudo-terminals there is none; line_none.cpp stands in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/exchange_end.h"

namespace quarnctl {

class SimulatedLine {
public:
    virtual ~SimulatedLine() = default;

    // The device path that the port opens (the pty's far end).
    virtual std::string devicePath() const = 0;

    // The bytes that crossed the line since the last call, decoded, one
    // entry a frame or control byte, prefixed with their direction. Waits
    // until `last`, the last byte of the call just made, is among them (a
    // second at most), so an exchange's last ACK is included. Empty unless
    // the line was started with tracing.
    virtual std::vector<std::string> takeTrace(LastByte last) = 0;

    // Writes the preview of the card the device received (SVG, and a PNG
    // beside it where a converter is installed); `note` tells what was made.
    virtual bool writePreview(const std::string& svgPath, std::string& note) = 0;

    // The same preview as an SVG document, for the console to show.
    virtual std::string previewSvg() const = 0;

    // Counts of what the device holds for the current card, for a summary:
    // "3 text items, 1 stored image, ...".
    virtual std::string cardSummary() const = 0;
};

// The card as a device would build it from the bytes the host wrote: for
// the preview of a real port, where the tool sees only the line trace.
class CardPicture {
public:
    virtual ~CardPicture() = default;
    virtual void hostBytes(const std::vector<std::uint8_t>& bytes) = 0;
    virtual std::string previewSvg() const = 0;
};

// A PNG beside an SVG picture (the same name with .png); false with why in
// `note` where none can be made (no converter, or a build without preview).
bool writePngBeside(const std::string& svgPath, std::string& note);

// nullptr where the build has no preview (Windows).
std::unique_ptr<CardPicture> makeCardPicture();

// Starts the simulator and points every COM port, 0 to `highestPort`, at it
// (through the variables QUARN_COM<n>), so that an OpenCom of any number
// reaches it; nullptr with a message where there is none.
std::unique_ptr<SimulatedLine> startSimulatedLine(int highestPort, bool trace, std::string& error);

}  // namespace quarnctl
