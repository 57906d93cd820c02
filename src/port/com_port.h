// The one serial port the library talks through: its settings, its handle and
// the records of overlapped transfers, with the open, configure and close
// sequences of the two port modes and the byte transfer over the open port.
#pragma once

#include <cstdint>

#include "port/platform.h"

namespace quarn {

// Port numbers up to this one are opened in overlapped mode, the others in
// plain (blocking) mode.
constexpr std::uint8_t kLastOverlappedPort = 2;
constexpr std::uint8_t kLastPortNumber = 10;

class ComPort {
public:
    // Defaults of the object built at load time.
    ComPort();
    // Settings of an OpenCom call; the handle is null and nothing is open.
    ComPort(std::uint8_t portNumber, std::uint8_t byteSize, std::uint8_t stopBits, std::uint8_t parity,
            std::uint32_t baudRate, char eventChar);

    // Each returns nonzero for success and 0 for failure.
    int OpenOverlapped();
    int ConfigureOverlapped();
    int CloseOverlapped();
    int OpenPlain();
    int ConfigurePlain();
    int ClosePlain();
    int IsConnected() const { return connected; }

    bool overlappedMode() const { return portNumber <= kLastOverlappedPort; }

    os::HANDLE hComm;
    std::uint8_t portNumber;
    std::uint8_t byteSize;
    std::uint8_t stopBits;
    std::uint8_t parity;
    std::uint32_t baudRate;
    char eventChar;
    std::int32_t connected;
    std::uint32_t flowFlags;
    os::OVERLAPPED readOverlapped;
    os::OVERLAPPED writeOverlapped;
};

// flowFlags bits.
constexpr std::uint32_t kFlowDtrDsr = 1;
constexpr std::uint32_t kFlowRtsCts = 2;
constexpr std::uint32_t kFlowXonXoff = 4;

// The process-wide port object, built by default construction at load.
ComPort& globalPort();

// The exported open and close (results as the exports return them).
std::int32_t openCom(std::uint32_t portNumber, std::uint32_t byteSize, std::uint32_t stopBits,
                     std::uint32_t parity, std::uint32_t baudRate);
std::int32_t closeCom(std::uint32_t portNumber);

// Byte transfer over the open port, in the mode its number chooses.
// ReadPort returns the count read (0 when none came or the read failed);
// WritePort returns 1 when the bytes were handed to the port, else 0.
std::uint32_t ReadPort(ComPort& port, void* destination, std::uint32_t maxCount);
std::uint32_t WritePort(ComPort& port, const void* bytes, std::uint32_t count);
// The wait for input until a deadline: ReadPort, except that in overlapped
// mode, when nothing is waiting, it blocks in the operating system for up to
// `ms` milliseconds until a byte comes and then returns that one byte. It
// returns 0 when none came in time; nothing stays pending on return. In
// plain mode it is ReadPort, whose read time-out bounds the wait.
std::uint32_t ReadPortWithin(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t ms);

std::uint32_t Tick();
// Returns once `ms` milliseconds have passed on the tick counter, sleeping
// in between.
void Pause(std::uint32_t ms);

}  // namespace quarn
