/*
 * Turns bytes the tool holds into the trace decoder's lines: sent bytes go in as they are, a
 * received payload is first put back into a frame.
 */
#include "host_trace.h"

#include "trace.h"

namespace quarnctl {

std::vector<std::string> decodeHostBytes(const std::vector<unsigned char>& bytes, bool fromHost) {
    using quarn::sim::Direction;
    if (fromHost) {
        quarn::sim::TraceDecoder decoder(Direction::HostToDevice);
        std::vector<std::string> lines = decoder.feed(bytes.data(), bytes.size());
        // What finish() gives follows the lines of feed().
        for (std::string& line : decoder.finish()) lines.push_back(line);
        return lines;
    }
    // A reply payload came in a frame with a right BCC; show that frame.
    std::vector<unsigned char> frame{0x02};
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    frame.push_back(0x03);
    unsigned char check = 0;
    // The check is the XOR from index 1, so it leaves out the leading 0x02 and includes the
    // closing 0x03. Payload 41 gives 41 ^ 03 = 42, and the frame 02 41 03 42.
    for (std::size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
    frame.push_back(check);
    quarn::sim::TraceDecoder decoder(Direction::DeviceToHost);
    return decoder.feed(frame.data(), frame.size());
}

}  // namespace quarnctl
