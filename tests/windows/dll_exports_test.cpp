// QuarnDll.dll as an application meets it, run under Wine: linked through
// the import library and loaded with LoadLibrary, every export of the module
// definition found by name and by ordinal, and OpenCom/CloseCom called
// through stdcall pointers on COM1 (overlapped) and COM3 (plain), which lead
// to a native peer on a pty.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "QuarnDll.h"
#include "stdcall_check.h"

namespace {

using OpenComFn = int(WINAPI*)(int, int, int, int, unsigned int);
using CloseComFn = int(WINAPI*)(int);

// The module definition: (name, ordinal) of every export.
std::vector<std::pair<std::string, int>> definedExports() {
    std::ifstream def(QUARN_DEF_FILE);
    std::vector<std::pair<std::string, int>> exports;
    const std::regex entry(R"(^\s+([A-Za-z0-9_]+)\s+@([0-9]+))");
    std::smatch m;
    for (std::string line; std::getline(def, line);)
        if (std::regex_search(line, m, entry)) exports.emplace_back(m[1], std::stoi(m[2]));
    return exports;
}

using quarn::test::callStdcall;

class Dll : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("QuarnDll.dll");
        ASSERT_NE(module_, nullptr) << "LoadLibrary failed: " << GetLastError();
    }
    void TearDown() override { FreeLibrary(module_); }

    template <typename Fn>
    Fn byName(const char* name) {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }
    template <typename Fn>
    Fn byOrdinal(int ordinal) {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal))));
    }

    HMODULE module_ = nullptr;
};

TEST_F(Dll, EveryExportIsFoundByNameAndByItsOrdinal) {
    const auto exports = definedExports();
    ASSERT_FALSE(exports.empty()) << "no exports read from " << QUARN_DEF_FILE;
    for (const auto& [name, ordinal] : exports) {
        void* named = byName<void*>(name.c_str());
        EXPECT_NE(named, nullptr) << name;
        EXPECT_EQ(named, byOrdinal<void*>(ordinal)) << name << " @" << ordinal;
    }
    // The decorated names are not exported.
    EXPECT_EQ(byName<void*>("OpenCom@20"), nullptr);
    EXPECT_EQ(byName<void*>("_OpenCom@20"), nullptr);
}

TEST_F(Dll, ImportLibraryBindsToTheSameFunctions) {
    EXPECT_EQ(reinterpret_cast<void*>(&OpenCom), byName<void*>("OpenCom"));
    EXPECT_EQ(reinterpret_cast<void*>(&CloseCom), byOrdinal<void*>(2));
    EXPECT_EQ(callStdcall(&OpenCom, 11, 8, 0, 2, 9600u), -1);
    EXPECT_EQ(callStdcall(&CloseCom, 11), 0);
}

TEST_F(Dll, OpensAndClosesThroughPointersByNameAndByOrdinal) {
    const auto openByName = byName<OpenComFn>("OpenCom");
    const auto closeByName = byName<CloseComFn>("CloseCom");
    const auto openByOrdinal = byOrdinal<OpenComFn>(1);
    const auto closeByOrdinal = byOrdinal<CloseComFn>(2);
    ASSERT_TRUE(openByName && closeByName && openByOrdinal && closeByOrdinal);

    EXPECT_EQ(callStdcall(openByName, 1, 8, 0, 2, 9600u), 0);
    EXPECT_EQ(callStdcall(openByOrdinal, 3, 8, 0, 0, 9600u), -1);  // one port at a time
    EXPECT_EQ(callStdcall(closeByOrdinal, 3), 1);                   // another port: its number
    EXPECT_EQ(callStdcall(closeByOrdinal, 1), 0);

    EXPECT_EQ(callStdcall(openByOrdinal, 3, 7, 2, 1, 19200u), 0);
    EXPECT_EQ(callStdcall(closeByName, 3), 0);

    EXPECT_EQ(callStdcall(openByName, 0, 8, 0, 2, 9600u), -1);  // no COM0
    EXPECT_EQ(callStdcall(closeByName, 0), 0);
}

}  // namespace
