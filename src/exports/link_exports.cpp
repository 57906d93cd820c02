// Exports that enter the serial link and the link protocol directly.
#include "QuarnDll.h"
#include "exports/byte_arguments.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/reception.h"
#include "link/result_codes.h"
#include "port/com_port.h"
#include "exports/port_lock.h"

namespace {

// The caller's numbers as the port's open and close take them.
std::uint32_t u(int value) { return static_cast<std::uint32_t>(value); }

std::int32_t sendFrame(quarn::ComPort& port, const unsigned char* frame, int frameLength, int timeout,
                       unsigned char* reply) {
    // An empty or missing frame is refused before the exchange, so it sends
    // nothing and leaves the line's recovery as it was.
    if (frameLength <= 0 || quarn::missingBytes(frame, frameLength)) return quarn::CMD_ERR_LENGTH;
    return quarn::exchange(port, frame, static_cast<std::size_t>(frameLength), timeout, reply, quarn::kMaxReplyPayload,
                           quarn::ReplyUse::Payload);
}

}  // namespace

extern "C" {

int QUARN_CALL OpenCom(int portNumber, int byteSize, int stopBits, int parity, unsigned int baudRate) {
    return quarn::onPort(quarn::openCom, u(portNumber), u(byteSize), u(stopBits), u(parity), baudRate);
}

int QUARN_CALL CloseCom(int portNumber) { return quarn::onPort(quarn::closeCom, u(portNumber)); }

int QUARN_CALL XorCheck(const unsigned char* data, int length) {
    if (quarn::missingBytes(data, length)) return quarn::CMD_ERR_LENGTH;
    return quarn::xorCheck(data, length);
}

int QUARN_CALL SendCommand(const unsigned char* frame, int frameLength, int timeout, unsigned char* reply) {
    return quarn::onPort(sendFrame, frame, frameLength, timeout, reply);
}

}  // extern "C"
