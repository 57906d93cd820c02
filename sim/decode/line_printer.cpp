#include "decode/line_printer.h"

#include "link/frame.h"

namespace quarn::sim {

namespace {

// Larger than any frame of either side, so that an overlong reply still
// shows as one frame.
constexpr std::size_t kTraceMaxFrame = 4096;

std::string checkText(const LineEvent& frame) {
    if (frame.checkOk()) return "BCC ok";
    return "BCC wrong (got " + hexByte(frame.check) + ", want " + hexByte(frame.expected) + ")";
}

// Every byte: who asks for the bytes wants all of them (a test reading the
// trace compares whole frames).
std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? " " : "") + hexByte(bytes[i]);
    return out;
}

std::string withName(std::uint8_t code, const std::string& name) {
    return hexByte(code) + (name.empty() ? std::string() : " " + name);
}

}  // namespace

LinePrinter::LinePrinter(Direction direction, LinePrinterOptions options)
    : direction_(direction), options_(std::move(options)), scanner_(kTraceMaxFrame) {}

std::vector<std::string> LinePrinter::feed(const std::uint8_t* data, std::size_t length) {
    std::vector<std::string> lines;
    for (const LineEvent& event : scanner_.feed(data, length)) lines.push_back(describe(event));
    return lines;
}

std::vector<std::string> LinePrinter::finish() {
    if (!scanner_.inFrame()) return {};
    const std::string prefix = direction_ == Direction::HostToDevice ? "host> " : "dev>  ";
    return {prefix + "unended frame: " + std::to_string(scanner_.pending()) + " bytes after STX"};
}

std::string LinePrinter::describe(const LineEvent& event) const {
    std::string line = direction_ == Direction::HostToDevice ? "host> " : "dev>  ";
    switch (event.kind) {
        case LineEvent::Kind::Control:
            return line + (event.bytes[0] == ACK ? "ACK" : event.bytes[0] == NAK ? "NAK" : "DLE");
        case LineEvent::Kind::Stray: return line + "stray " + renderBytes(event.bytes.data(), event.bytes.size());
        case LineEvent::Kind::Overflow:
            return line + "unended frame: " + std::to_string(event.bytes.size()) + " bytes without a frame end";
        case LineEvent::Kind::Frame: break;
    }
    line += describeFrame(event) + "; " + checkText(event);
    if (options_.showBytes) {
        std::vector<std::uint8_t> raw{STX};
        raw.insert(raw.end(), event.bytes.begin(), event.bytes.end());
        raw.push_back(ETX);
        raw.push_back(event.check);
        line += " [" + hexBytes(raw) + "]";
    }
    return line;
}

std::string LinePrinter::describeFrame(const LineEvent& event) const {
    const std::vector<std::uint8_t>& body = event.bytes;
    if (direction_ == Direction::HostToDevice) {
        if (body.empty()) return "frame without a command code";
        const Command command = classify(body[0], body.data() + 1, body.size() - 1, options_.trackCodes);
        // A code of no fixed command without parameters is what Read sends.
        if (command == Command::SettingTrackBuf && body.size() == 1 && !options_.trackCodes.trackBuffer.count(body[0]))
            return "frame " + withName(body[0], "Read");
        const std::string fields = describeParams(command, body.data() + 1, body.size() - 1);
        return "frame " + withName(body[0], commandName(command)) + (fields.empty() ? "" : ": " + fields);
    }
    if (body.empty()) return "reply empty";
    std::string text = "reply " + withName(body[0], codeName(body[0]));
    if (body.size() == 1) return text + ": no status";
    text += ": status " + hexByte(body[1]);
    if (body.size() > 2) text += " data " + renderBytes(body.data() + 2, body.size() - 2);
    if (body.size() > kMaxReplyPayload)
        text += " (payload " + std::to_string(body.size()) + " bytes, over " + std::to_string(kMaxReplyPayload) + ")";
    return text;
}

}  // namespace quarn::sim
