// Exports of the device commands: fixed frames, data queries, magnetic tracks.
#include "QuarnDll.h"
#include "commands/fixed_commands.h"
#include "commands/track_commands.h"
#include "port/port_lock.h"

namespace {

using quarn::FixedArgs;
using quarn::runFixed;
using quarn::runFixedQuery;
namespace cmd = quarn::cmd;

FixedArgs ints(int a, int b = 0, int c = 0) {
    FixedArgs args;
    args.a = a;
    args.b = b;
    args.c = c;
    return args;
}

FixedArgs text(const char* value) {
    FixedArgs args;
    args.text = value;
    return args;
}

}  // namespace

extern "C" {

int QUARN_CALL ReSet(int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::ReSet, {}, status, timeout);
}
int QUARN_CALL ClrPrtExpBuf(int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::ClrPrtExpBuf, {}, status, timeout);
}
int QUARN_CALL ClrBuf(int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::ClrBuf, {}, status, timeout);
}
int QUARN_CALL CardFrontSide(int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::CardFrontSide, {}, status, timeout);
}
int QUARN_CALL CardRearSide(int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::CardRearSide, {}, status, timeout);
}
int QUARN_CALL CancelInsertion(int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::CancelInsertion, {}, status, timeout);
}
int QUARN_CALL CancelRemoval(int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::CancelRemoval, {}, status, timeout);
}
int QUARN_CALL Cleaning(int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::Cleaning, {}, status, timeout);
}

int QUARN_CALL ErasePrintDischarge310(int flag1, int flag2, int flag3, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::ErasePrintDischarge310, ints(flag1, flag2, flag3), status, timeout);
}
int QUARN_CALL ErasePrintDischarge300(int flag, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::ErasePrintDischarge300, ints(flag), status, timeout);
}
int QUARN_CALL PrintDischarge(int flag, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::PrintDischarge, ints(flag), status, timeout);
}
int QUARN_CALL EraseDischarge(int flag, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::EraseDischarge, ints(flag), status, timeout);
}
int QUARN_CALL DischargeCard(int flag, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::DischargeCard, ints(flag), status, timeout);
}
int QUARN_CALL ClrBtnEnableOrDisable(int flag, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::ClrBtnEnableOrDisable, ints(flag), status, timeout);
}
int QUARN_CALL LEDBuzzerControl(const char* ledPattern, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::LEDBuzzerControl, text(ledPattern), status, timeout);
}
int QUARN_CALL CommunicationSetting(int setting1, int setting2, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::CommunicationSetting, ints(setting1, setting2), status, timeout);
}
int QUARN_CALL VariousSetting(int setting1, int setting2, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixed(cmd::VariousSetting, ints(setting1, setting2), status, timeout);
}

int QUARN_CALL Read(int commandCode, unsigned char* replyData, int* status, int timeout) {
    const quarn::PortCall call;
    return quarn::readCommand(commandCode, replyData, status, timeout);
}
int QUARN_CALL RequestStatus(unsigned char* replyData, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixedQuery(cmd::RequestStatus, {}, replyData, status, timeout);
}
int QUARN_CALL RequestROMStatus(unsigned char* replyData, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixedQuery(cmd::RequestROMStatus, {}, replyData, status, timeout);
}
int QUARN_CALL RequestTransportCount(unsigned char* replyData, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixedQuery(cmd::RequestTransportCount, {}, replyData, status, timeout);
}
int QUARN_CALL RequestPrintCount(unsigned char* replyData, int* status, int timeout) {
    const quarn::PortCall call;
    return runFixedQuery(cmd::RequestPrintCount, {}, replyData, status, timeout);
}

int QUARN_CALL SettingTrackBuf(int commandCode, const unsigned char* trackData, int dataLength, int* status,
                               int timeout) {
    const quarn::PortCall call;
    return quarn::settingTrackBuf(commandCode, trackData, dataLength, status, timeout);
}
int QUARN_CALL WriteTrack(int commandCode, int trackSelection, int* status, int timeout) {
    const quarn::PortCall call;
    return quarn::writeTrack(commandCode, trackSelection, status, timeout);
}

}  // extern "C"
