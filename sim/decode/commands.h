// The device's command set as the simulator knows it: which command a frame
// is, by its code and (where codes are shared or caller-chosen) by its
// parameters, and readable renderings of a frame's fields for the trace.
// The table is the simulator's own, written from the device's side and not
// taken from the library's: a frame the library builds wrong is then seen
// by the device as wrong, so the end-to-end tests check the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quarn::sim {

enum class Command {
    ClrPrtExpBuf,
    ClrBuf,
    ErasePrintDischarge310,
    ErasePrintDischarge300,
    PrintDischarge,
    EraseDischarge,
    DischargeCard,
    CardFrontSide,
    CardRearSide,
    CancelInsertion,
    CancelRemoval,
    LEDBuzzerControl,
    ClrBtnEnableOrDisable,
    Cleaning,
    ReSet,
    CommunicationSetting,
    VariousSetting,
    RequestStatus,
    RequestROMStatus,
    RequestTransportCount,
    RequestPrintCount,
    SettingPrintChar,
    SettingInterImage,
    SettingExternalImage,
    SettingExternalImageExpand,
    SettingTwoByteExtnChar,
    SettingSingleByteExtnChar,
    SettingBarData,
    // The two track commands have no code of their own: the caller chooses it.
    SettingTrackBuf,
    WriteTrack,
};

// Codes declared as track codes. They win over every other reading of the
// code, so that a caller may use a code of a fixed command for a track.
struct TrackCodes {
    std::set<std::uint8_t> trackBuffer;
    std::set<std::uint8_t> writeTrack;
};

// The command a frame stands for. A code declared in `codes` is that track
// command. Otherwise a fixed command's code is that command (0x46 is
// ErasePrintDischarge310 with its five parameter bytes "d,d,d", otherwise
// ErasePrintDischarge300). Any other code is a WriteTrack when its
// parameters are the single digit '1' to '7', and a SettingTrackBuf
// otherwise (also with no parameters, as `Read` of such a code sends).
Command classify(std::uint8_t code, const std::uint8_t* params, std::size_t length, const TrackCodes& codes);

const char* commandName(Command command);

// The name of a fixed command's code ("CardFrontSide"); 0x46 gives
// "ErasePrintDischarge310/300"; "" for a code without a fixed command.
std::string codeName(std::uint8_t code);

// The parameter fields of a command frame as text, "" when it has none:
// "flags 1,0,1", "direction 1 x 25 y 300 text \"AB\"", ...
std::string describeParams(Command command, const std::uint8_t* params, std::size_t length);

// Bytes as a quoted text when all are printable ASCII, else as hex; long
// runs are cut with a count of what was left out.
std::string renderBytes(const std::uint8_t* data, std::size_t length);

std::string hexByte(std::uint8_t byte);

}  // namespace quarn::sim
