// The version resources of QuarnDll.dll, quarnctl.exe and quarn-sim.exe, read back the way
// Windows' file properties read them, against the header's version macros.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnDll.h"

namespace {

// Holds one file's version block in data_, which stays empty when it can't be read. Test present()
// before asking for anything, as the queries below look straight into the buffer.
class VersionResource {
public:
    explicit VersionResource(const std::string& path) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        if (size == 0) return;
        data_.resize(size);
        // A failed read drops the sized buffer, so present() is false for both kinds of failure.
        if (!GetFileVersionInfoA(path.c_str(), 0, size, data_.data())) data_.clear();
    }
    bool present() const { return !data_.empty(); }

    // The pointer leads into data_ and is valid only as long as this object.
    const VS_FIXEDFILEINFO* fixed() {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(data_.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(value);
    }
    // Looks only in the US English, Unicode string table. An absent entry gives "(missing)", so a
    // comparison fails with readable text.
    std::string text(const char* name) {
        const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(data_.data(), key.c_str(), &value, &length) || length == 0) return "(missing)";
        return static_cast<const char*>(value);
    }

private:
    std::vector<char> data_;
};

// GetModuleHandleA finds only a module already loaded. With a null handle GetModuleFileNameA would
// give the path of the test program itself.
std::string loadedDllPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(GetModuleHandleA("QuarnDll.dll"), path, sizeof path);
    return path;
}

// A failed ASSERT leaves only this function, so a caller still goes on to its next file.
void expectVersion(const std::string& path, const char* fileName) {
    SCOPED_TRACE(path);
    VersionResource resource(path);
    ASSERT_TRUE(resource.present()) << "no version resource";
    const VS_FIXEDFILEINFO* fixed = resource.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two numbers, the first in the high word: 1.2.3 would be 0x00010002 here and
    // 0x00030000 below, with the fourth number zero.
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(QUARN_VERSION_MAJOR << 16 | QUARN_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD(QUARN_VERSION_PATCH << 16));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(resource.text("FileVersion"), QUARN_VERSION_STRING);
    EXPECT_EQ(resource.text("ProductVersion"), QUARN_VERSION_STRING);
    EXPECT_EQ(resource.text("ProductName"), "QuarnDll");
    EXPECT_EQ(resource.text("OriginalFilename"), fileName);
    EXPECT_EQ(resource.text("CompanyName"), "The QuarnDll developers");
    // Both bitnesses ship side by side; Explorer's Details tab tells them apart.
    const std::string bitness = sizeof(void*) == 8 ? " (64-bit)" : " (32-bit)";
    const std::string description = resource.text("FileDescription");
    // The size test comes first because the subtraction would wrap round for a shorter text. It
    // also demands some text before the suffix.
    EXPECT_TRUE(description.size() > bitness.size() &&
                description.compare(description.size() - bitness.size(), bitness.size(), bitness) == 0)
        << description;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(resource.text("LegalCopyright").rfind("Copyright (c) ", 0), 0u) << resource.text("LegalCopyright");
}

TEST(VersionResource, DllCarriesTheHeadersVersion) {
    // Linked through the import library, so the DLL is loaded already.
    ASSERT_EQ(OpenCom(0, 8, 0, 2, 9600), -1);
    expectVersion(loadedDllPath(), "QuarnDll.dll");
}

TEST(VersionResource, ProgramsCarryTheSameVersion) {
    expectVersion(QUARNCTL_EXE, "quarnctl.exe");
    expectVersion(QUARN_SIM_EXE, "quarn-sim.exe");
}

}  // namespace
