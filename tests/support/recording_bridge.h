// Puts a simulated device behind the recording stand-in's line: each host
// write goes to the device, and its answer is scheduled on the virtual clock,
// every chunk its delay after the one before. A test that includes this
// links the recording stand-in (quarn_platform_recording) itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/device.h"
#include "platform/platform_recording.h"

namespace quarn::testing {

// The device must outlive its use by the line (until recording::reset()).
inline void attachSimToRecording(sim::Device& device) {
    recording::setDevice([&device](const std::uint8_t* data, std::size_t length) {
        std::uint32_t at = recording::now();
        for (const sim::Chunk& chunk : device.receive(data, length)) {
            at += chunk.delayMs;
            recording::deviceSendsAt(at, chunk.bytes);
        }
    });
}

}  // namespace quarn::testing
