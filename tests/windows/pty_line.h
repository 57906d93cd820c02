// For Windows tests under Wine whose COM port leads to a pty.
//
// A pty carries no parity: Linux keeps the parity bit of its settings clear
// and refuses (EINVAL) a change of settings that asks for nothing but what
// the pty cannot carry. Wine's SetCommState with even parity changes the
// parity check of the input as well, so the first even-parity open of a pty
// works; the second finds that change made already, asks the pty only for
// the parity bit and fails with ERROR_INVALID_PARAMETER. Setting no parity
// in between (a plain-mode open does) makes the next even-parity open work.
#pragma once

#include <cstdio>

#include "platform/platform.h"

namespace quarn::test {

// Opens COM<portNumber> for a moment and sets no parity on it.
inline void clearPtyParity(int portNumber) {
    char name[16];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", portNumber);
    os::HANDLE port = os::CreateFileA(name, os::GENERIC_READ | os::GENERIC_WRITE, 0, nullptr, os::OPEN_EXISTING,
                                      os::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == os::invalidHandle()) return;
    os::DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (os::GetCommState(port, &dcb)) {
        dcb.fParity = 0;
        dcb.Parity = os::NOPARITY;
        os::SetCommState(port, &dcb);
    }
    os::CloseHandle(port);
}

}  // namespace quarn::test
