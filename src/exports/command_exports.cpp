// Exports of the device commands: fixed frames, data queries, magnetic tracks.
#include "QuarnDll.h"
#include "commands/fixed_commands.h"
#include "commands/track_commands.h"
#include "exports/port_lock.h"

namespace {

using quarn::FixedArgs;
using quarn::FixedCommand;
using quarn::onPort;
namespace cmd = quarn::cmd;

// Numbers a command does not take stay 0: ints(1) gives a = 1, b = 0, c = 0. The values are not
// range-tested here.
FixedArgs ints(int a, int b = 0, int c = 0) {
    FixedArgs args;
    args.a = a;
    args.b = b;
    args.c = c;
    return args;
}

// Carries a string argument instead of numbers; the other members keep the defaults of FixedArgs.
FixedArgs text(const char* value) {
    FixedArgs args;
    args.text = value;
    return args;
}

// onPort takes its arguments by value, so command and args are copied before the wait for the lock
// begins. Of status just the pointer is copied: what it points to must stay valid until the call
// returns. The wait for the lock is not limited by timeout, since PortCall takes no time limit.
int fixed(const FixedCommand& command, const FixedArgs& args, int* status, int timeout) {
    return onPort(quarn::runFixed, command, args, status, timeout);
}

// Queries go out with default FixedArgs and differ from fixed() in handing replyData on. No size
// goes with that pointer, so the caller must know beforehand how much room the reply needs.
int fixedQuery(const FixedCommand& command, unsigned char* replyData, int* status, int timeout) {
    return onPort(quarn::runFixedQuery, command, FixedArgs{}, replyData, status, timeout);
}

}  // namespace

extern "C" {

// The empty braces become a default FixedArgs for a command without parameters. From here to
// Cleaning the exports differ in their command constant alone.
int QUARN_CALL ReSet(int* status, int timeout) { return fixed(cmd::ReSet, {}, status, timeout); }
int QUARN_CALL ClrPrtExpBuf(int* status, int timeout) { return fixed(cmd::ClrPrtExpBuf, {}, status, timeout); }
int QUARN_CALL ClrBuf(int* status, int timeout) { return fixed(cmd::ClrBuf, {}, status, timeout); }
int QUARN_CALL CardFrontSide(int* status, int timeout) { return fixed(cmd::CardFrontSide, {}, status, timeout); }
int QUARN_CALL CardRearSide(int* status, int timeout) { return fixed(cmd::CardRearSide, {}, status, timeout); }
int QUARN_CALL CancelInsertion(int* status, int timeout) { return fixed(cmd::CancelInsertion, {}, status, timeout); }
int QUARN_CALL CancelRemoval(int* status, int timeout) { return fixed(cmd::CancelRemoval, {}, status, timeout); }
int QUARN_CALL Cleaning(int* status, int timeout) { return fixed(cmd::Cleaning, {}, status, timeout); }

// The flags fill a, b and c in this order, so swapping two of them here would change the command
// without a compile error.
int QUARN_CALL ErasePrintDischarge310(int flag1, int flag2, int flag3, int* status, int timeout) {
    return fixed(cmd::ErasePrintDischarge310, ints(flag1, flag2, flag3), status, timeout);
}
// This variant has one flag; b and c reach runFixed as 0.
int QUARN_CALL ErasePrintDischarge300(int flag, int* status, int timeout) {
    return fixed(cmd::ErasePrintDischarge300, ints(flag), status, timeout);
}
int QUARN_CALL PrintDischarge(int flag, int* status, int timeout) {
    return fixed(cmd::PrintDischarge, ints(flag), status, timeout);
}
int QUARN_CALL EraseDischarge(int flag, int* status, int timeout) {
    return fixed(cmd::EraseDischarge, ints(flag), status, timeout);
}
int QUARN_CALL DischargeCard(int flag, int* status, int timeout) {
    return fixed(cmd::DischargeCard, ints(flag), status, timeout);
}
int QUARN_CALL ClrBtnEnableOrDisable(int flag, int* status, int timeout) {
    return fixed(cmd::ClrBtnEnableOrDisable, ints(flag), status, timeout);
}
// The pattern is passed on untested, null included, so what counts as a valid pattern is for
// runFixed to decide.
int QUARN_CALL LEDBuzzerControl(const char* ledPattern, int* status, int timeout) {
    return fixed(cmd::LEDBuzzerControl, text(ledPattern), status, timeout);
}
// The settings travel as a and b, and c stays 0.
int QUARN_CALL CommunicationSetting(int setting1, int setting2, int* status, int timeout) {
    return fixed(cmd::CommunicationSetting, ints(setting1, setting2), status, timeout);
}
int QUARN_CALL VariousSetting(int setting1, int setting2, int* status, int timeout) {
    return fixed(cmd::VariousSetting, ints(setting1, setting2), status, timeout);
}

// The caller picks the command code, so there is no FixedCommand constant to pass and the call
// goes to readCommand instead of through fixedQuery.
int QUARN_CALL Read(int commandCode, unsigned char* replyData, int* status, int timeout) {
    return onPort(quarn::readCommand, commandCode, replyData, status, timeout);
}
int QUARN_CALL RequestStatus(unsigned char* replyData, int* status, int timeout) {
    return fixedQuery(cmd::RequestStatus, replyData, status, timeout);
}
int QUARN_CALL RequestROMStatus(unsigned char* replyData, int* status, int timeout) {
    return fixedQuery(cmd::RequestROMStatus, replyData, status, timeout);
}
int QUARN_CALL RequestTransportCount(unsigned char* replyData, int* status, int timeout) {
    return fixedQuery(cmd::RequestTransportCount, replyData, status, timeout);
}
int QUARN_CALL RequestPrintCount(unsigned char* replyData, int* status, int timeout) {
    return fixedQuery(cmd::RequestPrintCount, replyData, status, timeout);
}

// Length and pointer are not tested here, so a refusal can come from settingTrackBuf alone, after
// the call has waited its turn for the port.
int QUARN_CALL SettingTrackBuf(int commandCode, const unsigned char* trackData, int dataLength, int* status,
                               int timeout) {
    return onPort(quarn::settingTrackBuf, commandCode, trackData, dataLength, status, timeout);
}
// No track bytes are passed here, just the code and the selection.
int QUARN_CALL WriteTrack(int commandCode, int trackSelection, int* status, int timeout) {
    return onPort(quarn::writeTrack, commandCode, trackSelection, status, timeout);
}

}  // extern "C"
