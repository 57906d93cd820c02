// The serial ports of a Windows machine: the COM names the registry lists
// under HARDWARE\DEVICEMAP\SERIALCOMM and the ones QueryDosDevice knows
// (Wine's mapped ports among them), each with the system's device behind
// it, and the USB identity SetupAPI gives for the ports' device class.
// Only quarnctl.exe links advapi32 and setupapi; the DLL imports neither.
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "os/comm_settings_win32.h"
#include "platform/port_numbers.h"
#include "ports/ports.h"
#include "windows/system_message.h"

namespace quarnctl {

namespace {

// COM<n> as its number, -1 for any other name.
int comNumber(const std::string& name) {
    if (name.size() < 4 || _strnicmp(name.c_str(), "COM", 3) != 0) return -1;
    char* end = nullptr;
    const long number = std::strtol(name.c_str() + 3, &end, 10);
    return *end == '\0' && number >= 0 && number <= 255 ? static_cast<int>(number) : -1;
}

// The built-in UARTs' driver names its devices \Device\Serial<n>.
std::string kindOfDevice(const std::string& target) {
    if (target.find("\\Device\\Serial") == 0) return "built-in UART";
    if (target.find("USBSER") != std::string::npos) return "ACM";
    return "serial";
}

// SERIALCOMM: value names are the system's devices, data the COM names.
void fromRegistry(std::map<std::string, SerialPort>& ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        char device[256];
        DWORD deviceSize = sizeof device;
        char name[64];
        DWORD nameSize = sizeof name;
        DWORD type = 0;
        const LONG got = RegEnumValueA(key, index, device, &deviceSize, nullptr, &type, reinterpret_cast<BYTE*>(name),
                                       &nameSize);
        if (got == ERROR_NO_MORE_ITEMS) break;
        if (got != ERROR_SUCCESS || type != REG_SZ) continue;
        name[std::min<DWORD>(nameSize, sizeof name - 1)] = '\0';
        if (comNumber(name) < 0) continue;
        SerialPort& port = ports[name];
        port.device = name;
        port.stableName = device;
    }
    RegCloseKey(key);
}

// Every DOS device name COM<n>, with what it stands for.
void fromDosDevices(std::map<std::string, SerialPort>& ports) {
    std::string names(65536, '\0');
    const DWORD length = QueryDosDeviceA(nullptr, &names[0], static_cast<DWORD>(names.size()));
    for (std::size_t at = 0; at < length && names[at] != '\0'; at += std::strlen(&names[at]) + 1) {
        const std::string name = &names[at];
        if (comNumber(name) < 0) continue;
        SerialPort& port = ports[name];
        port.device = name;
        if (!port.stableName.empty()) continue;
        char target[512] = "";
        if (QueryDosDeviceA(name.c_str(), target, sizeof target)) port.stableName = target;
    }
}

std::string deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    char text[512] = "";
    if (!SetupDiGetDeviceRegistryPropertyA(set, &info, property, nullptr, reinterpret_cast<BYTE*>(text),
                                           sizeof text - 1, nullptr))
        return "";
    return text;
}

// "USB\VID_0403&PID_6001\A10K3XYZ": the vendor, product and serial number.
void usbIdentity(const std::string& instance, SerialPort& port) {
    if (instance.compare(0, 4, "USB\\") != 0) return;
    const std::size_t vid = instance.find("VID_");
    const std::size_t pid = instance.find("PID_");
    if (vid != std::string::npos) port.vid = instance.substr(vid + 4, 4);
    if (pid != std::string::npos) port.pid = instance.substr(pid + 4, 4);
    const std::size_t last = instance.find_last_of('\\');
    // An instance id with '&' in its last part is one Windows made up.
    if (last != std::string::npos && instance.find('&', last) == std::string::npos)
        port.serial = instance.substr(last + 1);
}

// The ports' device class: each device's PortName and its USB identity.
void fromSetupApi(std::map<std::string, SerialPort>& ports) {
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        char name[64] = "";
        DWORD size = sizeof name - 1;
        DWORD type = 0;
        const LONG got = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
        RegCloseKey(key);
        if (got != ERROR_SUCCESS || comNumber(name) < 0) continue;
        auto found = ports.find(name);
        if (found == ports.end()) continue;  // not present as a COM name
        SerialPort& port = found->second;
        char instance[512] = "";
        if (SetupDiGetDeviceInstanceIdA(set, &info, instance, sizeof instance, nullptr)) usbIdentity(instance, port);
        if (!port.vid.empty() && port.kind != "ACM") port.kind = "USB";
        port.maker = deviceProperty(set, info, SPDRP_MFG);
        port.product = deviceProperty(set, info, SPDRP_DEVICEDESC);
    }
    SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

std::string portsFilePath() { return ""; }

bool namesPort(const SerialPort& port, const std::string& device) {
    return _stricmp(device.c_str(), port.device.c_str()) == 0;
}

std::string mapRefusal(const std::string& device) { return "no serial port " + device; }

bool systemOpenRefusal(int comPort, std::uint32_t baud, std::string& reason, bool& opens) {
    const std::string path = "\\\\.\\COM" + std::to_string(comPort);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = path + ": " + quarn::sim::systemMessage(GetLastError());
        return true;
    }
    // It opens: the library must have failed at the line settings.
    opens = true;
    const SettingsCheck settings = checkSettings(h, baud, comPort > quarn::kLastOverlappedPort);
    CloseHandle(h);
    if (settings.kind == SettingsCheck::Kind::Taken) return false;
    reason = settings.text;
    if (settings.kind == SettingsCheck::Kind::ParityRefused)
        reason += " (under Wine on a pty: see \"Even parity under Wine\" in docs/troubleshooting.md)";
    return true;
}

std::vector<SerialPort> findSerialPorts(std::ostream& /*warnings*/) {
    std::map<std::string, SerialPort> byName;
    fromRegistry(byName);
    fromDosDevices(byName);
    for (auto& [name, port] : byName) {
        port.kind = kindOfDevice(port.stableName);
        const int number = comNumber(name);
        if (number <= 10) port.routes.push_back({number, "system name"});
    }
    fromSetupApi(byName);
    std::vector<SerialPort> ports;
    for (auto& entry : byName) ports.push_back(entry.second);
    // COM2 before COM10.
    std::sort(ports.begin(), ports.end(),
              [](const SerialPort& a, const SerialPort& b) { return comNumber(a.device) < comNumber(b.device); });
    return ports;
}

}  // namespace quarnctl
