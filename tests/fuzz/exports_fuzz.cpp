// libFuzzer target: every export called with fuzzed arguments, one call after
// another, against the simulated device on the recording line, with the
// device's misbehaviour fuzzed as well. Caller memory is allocated at its
// exact size, so that the address sanitizer sees any access past it. After
// each call the result must be one the export can give, outputs must be
// written on success only, the call must end within its timeout's bound on
// the virtual clock, and the line must carry only the command's own frame
// (well formed, at most five times) and the host's ACK and NAK, or nothing
// for a refused call.
//
// Input layout (missing bytes read as 0):
//   0       bit 0 plain mode (COM3, else COM1); bits 1-4 tick step - 1
//   1..10   the device: NAKs and bad BCCs to give, flags, split, gap, baud,
//           think time, reply delay, overlong payload, garbage, status byte
//   then    up to kMaxCalls calls: an export number (0..36) and the
//           arguments as that export's reader takes them (Runner::call)
//
// QUARN_FUZZ_TRACE=1 prints each call's result and virtual time.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "QuarnDll.h"
#include "device/device.h"
#include "port/com_port.h"
#include "platform/platform_recording.h"
#include "guarded.h"
#include "recording_bridge.h"

namespace {

using namespace quarn;
using Bytes = std::vector<std::uint8_t>;

// Input left over after this many calls is not read.
constexpr int kMaxCalls = 8;
constexpr std::uint8_t kFill = quarn::testing::Guarded::kFill;
constexpr int kUnwritten = quarn::testing::kUntouched;

// The abort is what libFuzzer takes for a crash, so it keeps the input that led here.
[[noreturn]] void fault(const char* export_, const char* what, long value) {
    std::fprintf(stderr, "exports fuzz: %s: %s (%ld)\n", export_, what, value);
    std::abort();
}

// A cursor over the fuzzer's bytes, which it borrows and doesn't copy. Every argument is drawn
// through it in a fixed order, so the same input gives the same run. Past the end it goes on
// yielding zeros, so a call begun on the last bytes still gets all its arguments.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        // Lowest byte first: 01 02 00 00 gives 0x0201, which is 513.
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }
    // An integer argument: mostly the extremes and the bounds the exports
    // test against, else small or arbitrary values.
    int number() {
        static const int interesting[] = {INT_MIN, -1,   0,    1,    2,    3,    4,    7,    8,    15,   16,
                                          39,      40,   72,   73,   255,  256,  319,  320,  479,  480,  1014,
                                          1015,    1018, 1019, 1024, 1025, 1035, 1040, 1041, 1999, 2000, INT_MAX};
        const std::uint8_t s = byte();
        // Half of the byte values pick from the 33 entries, wrapping round: 0, 33, 66 and 99 all
        // give INT_MIN. That is also what an exhausted input yields.
        if (s < 0x80) return interesting[s % (sizeof interesting / sizeof interesting[0])];
        // 0x80 to 0xBF give -8 to 55; from 0xC0 on, four more bytes are read as the value.
        if (s < 0xC0) return static_cast<int>(s & 0x3F) - 8;
        return static_cast<int>(u32());
    }
    // A timeout that ends: negative and extreme-low values included, but
    // none so long that a silent device keeps the run waiting.
    int timeout() {
        // Byte 2 gives 0 ms, 127 gives 1000 and 255 gives 2024. The two values below 2 stand for
        // the negative timeouts, which the time bound in Runner::one counts as 0.
        const std::uint8_t s = byte();
        if (s == 0) return INT_MIN;
        if (s == 1) return -1;
        return (static_cast<int>(s) - 2) * 8;  // 0 to 2016 ms
    }
    Bytes bytes(std::size_t n) {
        Bytes out(n, 0);
        // The result has n bytes even when the input runs out; the rest stay 0.
        for (std::size_t i = 0; i < n && !done(); ++i) out[i] = byte();
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Caller memory of an exact size, filled with a pattern; null when asked.
class Area {
public:
    // A size of 0 still allocates one byte, so the pointer is null only when that was asked for.
    Area(std::size_t size, bool null) : size_(size), null_(null) {
        if (!null) {
            bytes_ = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
            std::memset(bytes_.get(), kFill, size == 0 ? 1 : size);
        }
    }
    std::uint8_t* get() { return null_ ? nullptr : bytes_.get(); }
    // True for a null area, which has nothing to write to, and when from is at or past the end.
    bool untouchedFrom(std::size_t from) const {
        if (null_) return true;
        for (std::size_t i = from; i < size_; ++i)
            if (bytes_[i] != kFill) return false;
        return true;
    }

private:
    std::size_t size_;
    bool null_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// Caller bytes of the length the call is given (clamped; the library must
// refuse lengths past its areas before it reads them), exactly allocated.
struct CallerBytes {
    // Owns the bytes, so it has to live until the call has returned. The null flag hides them from
    // the call without changing how much input was read.
    Bytes bytes;
    bool null = false;
    const std::uint8_t* get() const { return null ? nullptr : bytes.data(); }
};

CallerBytes callerBytes(Input& in, int length) {
    CallerBytes b;
    // Null for 16 of the 256 byte values. The bytes are drawn in either case, so the arguments
    // that follow come from the same place in the input.
    b.null = (in.byte() & 0x0F) == 0;
    // Only the memory is clamped; the caller still passes the original length to the export. A
    // length of 1019 gets 1019 bytes, a negative one none, and INT_MAX gets 4096.
    const std::size_t n = length <= 0 ? 0 : (length > 4096 ? 4096 : static_cast<std::size_t>(length));
    b.bytes = in.bytes(n);
    b.bytes.shrink_to_fit();
    return b;
}

// A NUL-terminated text of up to 2100 bytes (NULs inside end it early).
std::vector<char> callerText(Input& in) {
    // Two input bytes make a twelve-bit number, 0 to 4095, and the remainder brings it into 0 to
    // 2100: 4095 becomes 1994.
    const std::size_t n = (static_cast<std::size_t>(in.byte()) << 4 | in.byte() >> 4) % 2101;
    // The filler is a letter, not NUL, and the loop stops with the input, so a text whose bytes
    // run out keeps its full length instead of ending early.
    std::vector<char> text(n + 1, 'a');
    for (std::size_t i = 0; i < n && !in.done(); ++i) text[i] = static_cast<char>(in.byte());
    text[n] = '\0';
    return text;
}

// Link: SendCommand, whose frame is the caller's own.
enum class Kind { Command, Query, Link, Helper, Port };

// What a finished call leaves for checkResult and checkLine. The kind decides which rules apply.
// The data pointer is borrowed from an Area that lives only inside Runner::query, so it must be
// null once that returns.
struct CallResult {
    const char* name;
    Kind kind;
    int result;
    int timeout;               // as the exchange was given it
    std::size_t dataArea = 0;  // query: bytes of replyData
    bool statusWritten = false;
    Area* data = nullptr;
};

// Relies on the refusal codes lying side by side, from the direction error to the length error.
bool isArgumentRefusal(int r) { return r >= QUARN_CMD_ERR_DIRECTION && r <= QUARN_CMD_ERR_LENGTH; }
// Tells a code from a count. The link and argument codes are taken as one unbroken range, with
// QUARN_LINK_DONE apart from it.
bool isCode(int r) { return r == QUARN_LINK_DONE || (r >= QUARN_LINK_ERR_PORT && r <= QUARN_CMD_ERR_LENGTH); }

// Every host write is the command frame, the same each time and with a
// right BCC, or one ACK or NAK.
void checkLine(const CallResult& c) {
    // A copy of what was written since Runner::one cleared the line, so the frame pointer taken
    // below stays valid to the end.
    const auto writes = recording::hostWrites();
    // A refusal must come before anything is sent, so even one byte on the line is a fault here.
    if (c.kind == Kind::Helper || isArgumentRefusal(c.result)) {
        if (!writes.empty()) fault(c.name, "bytes sent by a refused or local call", static_cast<long>(writes.size()));
        return;
    }
    // Opening and closing have no frame to compare, so their writes are not judged.
    if (c.kind == Kind::Port) return;
    // The frame holds arbitrary caller bytes and may itself look like an ACK or NAK, so only the
    // number of writes is checked.
    if (c.kind == Kind::Link) {
        // Five sendings, five NAKs and one ACK at most.
        if (writes.size() > 11) fault(c.name, "host writes", static_cast<long>(writes.size()));
        return;
    }
    const Bytes* frame = nullptr;
    long frames = 0, acks = 0, naks = 0;
    for (const Bytes& w : writes) {
        if (w.size() == 1 && w[0] == 0x06) {
            ++acks;
        } else if (w.size() == 1 && w[0] == 0x15) {
            // Anything but a lone ACK or NAK counts as the frame. It must therefore go out in a
            // single write: a frame sent in pieces would be reported as a different frame sent
            // again.
            ++naks;
        } else {
            if (frame != nullptr && w != *frame) fault(c.name, "a different frame sent again", frames);
            frame = &w;
            ++frames;
        }
    }
    if (frames > 5) fault(c.name, "frame sent more than five times", frames);
    if (acks > 1) fault(c.name, "ACKs sent", acks);
    if (naks > 5) fault(c.name, "NAKs sent", naks);
    // A command may fail before it sends, for instance with no port open, and then there is no
    // frame to examine.
    if (frame == nullptr) return;
    const Bytes& f = *frame;
    // Four bytes are the least: STX, code, ETX and BCC. Checking this first keeps the indexing
    // from the end valid below.
    if (f.size() < 4 || f.size() > 1048) fault(c.name, "frame length", static_cast<long>(f.size()));
    std::uint8_t bcc = 0;
    // Runs from the code through ETX, leaving out STX and the BCC: for 02 53 03 50 it gives 53 ^
    // 03 = 50.
    for (std::size_t i = 1; i + 1 < f.size(); ++i) bcc ^= f[i];
    if (f[0] != 0x02 || f[f.size() - 2] != 0x03 || f.back() != bcc) fault(c.name, "malformed frame", 0);
}

// Holds the rules common to commands and to queries. The other kinds are checked in Runner::call,
// next to the call itself. A query passes through twice: first in Runner::query with its data
// area, then in Runner::one without it.
void checkResult(const CallResult& c) {
    const int r = c.result;
    switch (c.kind) {
        case Kind::Command:
            if (r != 0 && !isCode(r)) fault(c.name, "command result", r);
            // The status counts as output, so it may change only together with a result of 0.
            if (c.statusWritten && r != 0) fault(c.name, "status written on failure", r);
            break;
        case Kind::Query: {
            const int most = static_cast<int>(c.dataArea);
            // A result that isn't a code is a byte count and may not exceed the area the caller
            // gave.
            if (!isCode(r) && (r < 0 || r > most)) fault(c.name, "query result", r);
            const bool ok = !isCode(r);
            if (c.statusWritten && !ok) fault(c.name, "status written on failure", r);
            // After a success the bytes from the count on must still hold the fill, after a
            // failure all of them. With a result of 4 in a 6-byte area, bytes 4 and 5 are checked.
            if (c.data && !c.data->untouchedFrom(ok ? static_cast<std::size_t>(r) : 0))
                fault(c.name, "data written past the count or on failure", r);
            break;
        }
        default: break;
    }
}

// Runs `calls` with the device; each call is checked as it ends.
class Runner {
public:
    // Shares the input with the caller, so each call goes on reading where the one before stopped.
    explicit Runner(Input& in) : in_(in) {}

    void one() {
        // Cleared before each call, so that checkLine sees the writes of this call alone.
        recording::clearHostBytes();
        const std::uint32_t start = recording::now();
        CallResult c = call(in_.byte() % 37);
        // Unsigned subtraction gives the right span even if the clock wraps during the call.
        const std::uint32_t passed = recording::now() - start;
        if (c.kind == Kind::Command || c.kind == Kind::Query || c.kind == Kind::Link) {
            const std::int64_t t = c.timeout < 0 ? 0 : c.timeout;
            // Grows with the timeout and the tick step: a timeout of 1000 ms at step 1 allows 6 *
            // 1300 + 64 = 7864 ms. Helpers and port calls take no timeout and are exempt.
            const std::int64_t bound = 6 * (t + 300) + 64 * static_cast<std::int64_t>(recording::tickStep());
            if (passed > bound) fault(c.name, "virtual time passed", static_cast<long>(passed));
        }
        if (std::getenv("QUARN_FUZZ_TRACE"))
            std::fprintf(stderr, "%s -> %d (0x%X), %u ms\n", c.name, c.result, static_cast<unsigned>(c.result),
                         static_cast<unsigned>(passed));
        checkResult(c);
        checkLine(c);
        // What the device still has to say arrives before the next call.
        recording::advance(3000);
    }

private:
    int* status() {
        // The marker is set again before each call, so a changed value means that this call wrote
        // it. If the call is given null, the marker stays and the status counts as not written.
        // Null comes up for 8 of the 256 byte values.
        status_ = kUnwritten;
        return (in_.byte() & 0x1F) == 0 ? nullptr : &status_;
    }

    // The export has already run when the body starts, because its result is an argument. That is
    // why status_ can be read here for what the call wrote.
    CallResult command(const char* name, int r, int timeout) {
        return {name, Kind::Command, r, timeout, 0, status_ != kUnwritten};
    }

    // Maps 0 to 36 onto the exports: 0 to 7 and 8 to 12 through the tables, the rest through the
    // switch. Arguments go into locals first, one after another, because C++ leaves the order of
    // evaluation inside a call's argument list open. Drawing them there could make one input mean
    // different calls under different compilers.
    CallResult call(int which) {
        using F1 = int (*)(int, int*, int);
        using F0 = int (*)(int*, int);
        static const F0 plain[] = {ReSet,        ClrPrtExpBuf,    ClrBuf,        CardFrontSide,
                                   CardRearSide, CancelInsertion, CancelRemoval, Cleaning};
        // Must keep the order of the function table above, or a fault would be reported under
        // another export's name.
        static const char* const plainNames[] = {"ReSet",        "ClrPrtExpBuf",    "ClrBuf",        "CardFrontSide",
                                                 "CardRearSide", "CancelInsertion", "CancelRemoval", "Cleaning"};
        static const F1 flagged[] = {ErasePrintDischarge300, PrintDischarge, EraseDischarge, DischargeCard,
                                     ClrBtnEnableOrDisable};
        static const char* const flaggedNames[] = {"ErasePrintDischarge300", "PrintDischarge", "EraseDischarge",
                                                   "DischargeCard", "ClrBtnEnableOrDisable"};
        // The bounds here and below are the table sizes: 8 entries, then 5. An export added to a
        // table shifts every number after it.
        if (which < 8) {
            int* s = status();
            const int t = in_.timeout();
            return command(plainNames[which], plain[which](s, t), t);
        }
        if (which < 13) {
            const int flag = in_.number();
            int* s = status();
            const int t = in_.timeout();
            // Number 8 is entry 0, ErasePrintDischarge300, and number 12 is entry 4,
            // ClrBtnEnableOrDisable.
            return command(flaggedNames[which - 8], flagged[which - 8](flag, s, t), t);
        }
        switch (which) {
            case 13: {
                const int a = in_.number(), b = in_.number(), c = in_.number();
                int* s = status();
                const int t = in_.timeout();
                return command("ErasePrintDischarge310", ErasePrintDischarge310(a, b, c, s, t), t);
            }
            case 14: {
                const bool null = (in_.byte() & 0x0F) == 0;
                // Drawn even when null is passed, so the status and timeout come from the same
                // input bytes either way.
                std::vector<char> text = callerText(in_);
                int* s = status();
                const int t = in_.timeout();
                return command("LEDBuzzerControl", LEDBuzzerControl(null ? nullptr : text.data(), s, t), t);
            }
            case 15:
            case 16: {
                const int a = in_.number(), b = in_.number();
                int* s = status();
                const int t = in_.timeout();
                return which == 15 ? command("CommunicationSetting", CommunicationSetting(a, b, s, t), t)
                                   : command("VariousSetting", VariousSetting(a, b, s, t), t);
            }
            case 17:
            case 18:
            case 19:
            case 20:
            case 21: return query(which);
            case 22: {
                const int code = in_.number(), length = in_.number();
                // The export gets the unclamped length. A length above 4096 must thus be refused
                // before the data is read, or the read leaves the allocation.
                CallerBytes data = callerBytes(in_, length);
                int* s = status();
                const int t = in_.timeout();
                return command("SettingTrackBuf", SettingTrackBuf(code, data.get(), length, s, t), t);
            }
            case 23: {
                const int code = in_.number(), track = in_.number();
                int* s = status();
                const int t = in_.timeout();
                return command("WriteTrack", WriteTrack(code, track, s, t), t);
            }
            case 24: {
                const int d = in_.number(), x = in_.number(), y = in_.number();
                const bool null = (in_.byte() & 0x0F) == 0;
                std::vector<char> text = callerText(in_);
                int* s = status();
                const int t = in_.timeout();
                return command("SettingPrintChar", SettingPrintChar(d, x, y, null ? nullptr : text.data(), s, t), t);
            }
            case 25: {
                const int d = in_.number(), x = in_.number(), y = in_.number(), n = in_.number();
                int* s = status();
                const int t = in_.timeout();
                return command("SettingInterImage", SettingInterImage(d, x, y, n, s, t), t);
            }
            case 26:
            case 27: {
                const int kind = in_.number(), code = in_.number(), length = in_.number();
                CallerBytes pattern = callerBytes(in_, length);
                int* s = status();
                const int t = in_.timeout();
                return which == 26 ? command("SettingTwoByteExtnChar",
                                             SettingTwoByteExtnChar(kind, code, pattern.get(), length, s, t), t)
                                   : command("SettingSingleByteExtnChar",
                                             SettingSingleByteExtnChar(kind, code, pattern.get(), length, s, t), t);
            }
            case 28: {
                const int firstLength = in_.number();
                CallerBytes first = callerBytes(in_, firstLength);
                // Drawn after the first part's bytes, so in the input each length stands directly
                // before its own data.
                const int secondLength = in_.number();
                CallerBytes second = callerBytes(in_, secondLength);
                int* s = status();
                const int t = in_.timeout();
                return command("SettingBarData",
                               SettingBarData(first.get(), firstLength, second.get(), secondLength, s, t), t);
            }
            case 29: {
                const int first = in_.number(), second = in_.number();
                // The export takes no length, so the line always has 80 bytes, and a read beyond
                // them leaves the allocation.
                CallerBytes line = callerBytes(in_, 80);
                int* s = status();
                const int t = in_.timeout();
                return command("SettingExternalImage", SettingExternalImage(first, second, line.get(), s, t), t);
            }
            case 30: {
                const int x = in_.number(), y = in_.number(), option = in_.number(), length = in_.number();
                CallerBytes data = callerBytes(in_, length);
                int* s = status();
                const int t = in_.timeout();
                return command("SettingExternalImageExpand",
                               SettingExternalImageExpand(x, y, option, length, data.get(), s, t), t);
            }
            case 31: {
                // The library reads `length` caller bytes: give it that many.
                int length = in_.number();
                // Stays below the clamp in callerBytes, so the buffer really holds as many bytes
                // as the call is told. Negative lengths go through unchanged, with an empty
                // buffer.
                if (length > 2048) length = 2048;
                CallerBytes data = callerBytes(in_, length);
                data.null = false;
                const int r = XorCheck(data.get(), length);
                if (r < 0 || r > 255) fault("XorCheck", "result", r);
                return {"XorCheck", Kind::Helper, r, 0};
            }
            case 32: {
                int length = in_.number();
                if (length > 2048) length = 2048;
                CallerBytes data = callerBytes(in_, length);
                data.null = false;
                // Two characters for each byte and no room for a terminator. For a length of 0 or
                // less one byte remains, to show whether anything was written.
                Area out(length > 0 ? 2 * static_cast<std::size_t>(length) : 1, false);
                const int r = BCDToString(data.get(), length, reinterpret_cast<char*>(out.get()));
                // Computed unsigned, so extreme lengths wrap instead of overflowing: for -1 the
                // result must be -2, for INT_MIN it must be 0.
                if (r != static_cast<int>(2u * static_cast<unsigned>(length))) fault("BCDToString", "result", r);
                if (length <= 0 && !out.untouchedFrom(0)) fault("BCDToString", "wrote for a length of", length);
                return {"BCDToString", Kind::Helper, r, 0};
            }
            case 33: {
                const int length = in_.number();
                CallerBytes frame = callerBytes(in_, length);
                frame.null = false;
                // True for lengths above 4096, where callerBytes has clamped the memory. The
                // export is then not called, and the Helper kind makes checkLine expect an empty
                // line.
                if (length > 0 && static_cast<std::size_t>(length) > frame.bytes.size()) {
                    // The library sends `length` bytes: refuse lengths the caller has not got.
                    return {"SendCommand", Kind::Helper, 0, 0};
                }
                const int t = in_.timeout();
                Area reply(510, false);
                const int r = SendCommand(frame.get(), length, t, reply.get());
                // A reply holds at least one byte, so 0 is no success here, unlike in a query.
                const bool ok = r > 0 && r <= 510;
                // Narrower than isCode: of the argument errors only the length error is allowed,
                // since this export has no other argument to refuse.
                if (!ok && r != QUARN_CMD_ERR_LENGTH &&
                    !(r == QUARN_LINK_DONE || (r >= QUARN_LINK_ERR_PORT && r <= QUARN_LINK_ERR_DLE)))
                    fault("SendCommand", "result", r);
                // An empty frame is refused: there is nothing to send.
                if (r == QUARN_CMD_ERR_LENGTH && length > 0) fault("SendCommand", "refused length", length);
                if (ok && !reply.untouchedFrom(static_cast<std::size_t>(r)))
                    fault("SendCommand", "reply past count", r);
                return {"SendCommand", Kind::Link, r, t};
            }
            case 34: {
                const int p = in_.number(), b = in_.number(), s = in_.number(), y = in_.number();
                // A baud rate of 0 for 16 of the 256 byte values, else 9600. The open is fuzzed in
                // the middle of a run, so later calls meet whatever port state it leaves.
                const unsigned baud = in_.byte() < 0x10 ? 0u : 9600u;
                const int r = OpenCom(p, b, s, y, baud);
                if (r != 0 && r != -1) fault("OpenCom", "result", r);
                return {"OpenCom", Kind::Port, r, 0};
            }
            case 35: {
                // The number may be that of the open port. The calls after it may then end with
                // QUARN_LINK_ERR_PORT, which the checks accept.
                const int r = CloseCom(in_.number());
                if (r < 0 || r > 255) fault("CloseCom", "result", r);
                return {"CloseCom", Kind::Port, r, 0};
            }
            default: {
                const int r = PImg();  // its file is not there
                if (r != -1) fault("PImg", "result", r);
                return {"PImg", Kind::Helper, r, 0};
            }
        }
    }

    CallResult query(int which) {
        // Only Read takes a code; for the other queries no input is used up here.
        const int code = which == 17 ? in_.number() : 0;
        // RequestStatus gets an area of 6 bytes, the others 508. The same number is the upper
        // limit checkResult sets for the count.
        const std::size_t area = which == 18 ? 6 : 508;
        Area data(area, (in_.byte() & 0x0F) == 0);
        int* s = status();
        const int t = in_.timeout();
        int r = 0;
        const char* name = "";
        switch (which) {
            case 17:
                name = "Read";
                r = Read(code, data.get(), s, t);
                break;
            case 18:
                name = "RequestStatus";
                r = RequestStatus(data.get(), s, t);
                break;
            case 19:
                name = "RequestROMStatus";
                r = RequestROMStatus(data.get(), s, t);
                break;
            case 20:
                name = "RequestTransportCount";
                r = RequestTransportCount(data.get(), s, t);
                break;
            default:
                name = "RequestPrintCount";
                r = RequestPrintCount(data.get(), s, t);
                break;
        }
        // For Read, a timeout below 500 is entered as 500, so that the time bound fits: a timeout
        // of 0 at step 1 allows 6 * 800 + 64 = 4864 ms, not 1864.
        CallResult c{name, Kind::Query, r, which == 17 && t < 500 ? 500 : t, area, status_ != kUnwritten, &data};
        checkResult(c);
        c.data = nullptr;  // checked while the area lives
        return c;
    }

    Input& in_;
    int status_ = kUnwritten;
};

// Reads exactly ten bytes whatever the flags say, so the first call starts at the same place in
// every input. The status byte goes straight into the device's state, the rest into the returned
// behaviour.
sim::Behaviour behaviourFrom(Input& in, sim::State& state) {
    sim::Behaviour b;
    const std::uint8_t counts = in.byte();
    // Bits 0 to 2 count the NAKs, bits 3 to 5 the bad BCCs, and the top two must both be set for
    // DLE. 0xC9 gives one NAK, one bad BCC and DLE.
    b.nakNext = counts & 7;
    b.badBccNext = (counts >> 3) & 7;
    b.dle = (counts & 0xC0) == 0xC0;
    const std::uint8_t flags = in.byte();
    b.noise = flags & 1;
    // Bits 1 and 2 together choose: both set is silent, bit 2 alone is ACK only, and the other two
    // values leave both off.
    b.silent = (flags & 6) == 6;
    b.ackOnly = (flags & 6) == 4;
    b.emptyPayload = flags & 8;
    b.splitEvery = (flags >> 4) & 7;
    const bool garbage = flags & 0x80;
    b.splitGapMs = in.byte();
    // Half of the entries are 0, so the low three bits pick a real rate in only half of the cases.
    static const std::uint32_t bauds[] = {0, 0, 0, 0, 1200, 9600, 19200, 115200};
    b.baud = bauds[in.byte() & 7];
    b.thinkMs = in.byte() * 8u;
    b.replyDelayMs = in.byte() * 8u;
    const std::uint8_t overlong = in.byte();
    // The low seven bits give 0 to 1016 in steps of 8. The top bit matters only if that length
    // isn't 0.
    b.overlongReply = (overlong & 0x7F) * 8u;
    b.overlongWithoutEnd = b.overlongReply > 0 && (overlong & 0x80);
    // The byte is used up even without garbage, which keeps the seed and the status byte in their
    // places.
    b.garbage = garbage ? in.byte() : (in.byte(), 0);
    // Gives 1 to 256, so the seed is never 0.
    b.garbageSeed = in.byte() + 1u;
    state.statusByte = in.byte();
    return b;
}

}  // namespace

// Runs one input from a fresh state to a fresh state. libFuzzer calls this many times in one
// process, so the line and the global port are reset at both ends; otherwise a fault could depend
// on earlier inputs and not repeat from its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t head = in.byte();
    const bool plainMode = head & 1;
    // A head byte of 0x07 selects plain mode and a step of 4; the step ranges from 1 to 16.
    const std::uint32_t step = ((head >> 1) & 0x0F) + 1;

    recording::reset();
    recording::keepCalls(false);
    globalPort() = ComPort();
    sim::Device device;
    device.behaviour() = behaviourFrom(in, device.state());
    quarn::testing::attachSimToRecording(device);
    // Opened with fixed valid settings, so a failure is a fault whatever the input was. The fuzzed
    // tick step is set only afterwards.
    if (OpenCom(plainMode ? 3 : 1, 8, 0, 2, 9600) != 0) fault("OpenCom", "the first open failed", 0);
    recording::setTickStep(step);

    Runner runner(in);
    // The input is tested between calls only, so the last call may run out of bytes and finish on
    // zeros.
    for (int i = 0; i < kMaxCalls && !in.done(); ++i) runner.one();

    // The device is a local of this function, so it is taken off the line before it goes out of
    // scope.
    recording::setDevice(nullptr);
    // Asks for the current number, because a fuzzed OpenCom may have moved to a port other than
    // the first one.
    CloseCom(globalPort().settings().portNumber);
    recording::reset();
    globalPort() = ComPort();
    return 0;
}
