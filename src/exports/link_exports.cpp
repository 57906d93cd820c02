// Exports that enter the serial link and the link protocol directly.
#include "QuarnDll.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/result_codes.h"
#include "port/com_port.h"
#include "port/port_lock.h"

extern "C" {

int QUARN_CALL OpenCom(int portNumber, int byteSize, int stopBits, int parity, unsigned int baudRate) {
    const quarn::PortCall call;
    return quarn::openCom(static_cast<std::uint32_t>(portNumber), static_cast<std::uint32_t>(byteSize),
                          static_cast<std::uint32_t>(stopBits), static_cast<std::uint32_t>(parity), baudRate);
}

int QUARN_CALL CloseCom(int portNumber) {
    const quarn::PortCall call;
    return quarn::closeCom(static_cast<std::uint32_t>(portNumber));
}

int QUARN_CALL XorCheck(const unsigned char* data, int length) { return quarn::xorCheck(data, length); }

int QUARN_CALL SendCommand(const unsigned char* frame, int frameLength, int timeout, unsigned char* reply) {
    const quarn::PortCall call;
    if (frameLength < 0) return quarn::CMD_ERR_LENGTH;
    return quarn::exchange(quarn::globalPort(), frame, static_cast<std::size_t>(frameLength), timeout, reply,
                           quarn::kMaxReplyPayload);
}

}  // extern "C"
