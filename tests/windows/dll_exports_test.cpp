// QuarnDll.dll as an application meets it, run under Wine: linked through
// the import library and loaded with LoadLibrary, every export of the module
// definition found by name and by ordinal, and OpenCom/CloseCom called
// through stdcall pointers on COM1 (overlapped) and COM3 (plain), which lead
// to a native peer on a pty.
#include <windows.h>

#include <gtest/gtest.h>

#include "QuarnDll.h"
#include "exports/export_list.h"
#include "stdcall_check.h"

namespace {

using OpenComFn = decltype(&::OpenCom);
using CloseComFn = decltype(&::CloseCom);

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
    for (const quarn::ListedExport& listed : quarn::kExportList) {
        void* named = byName<void*>(listed.name);
        EXPECT_NE(named, nullptr) << listed.name;
        EXPECT_EQ(named, byOrdinal<void*>(listed.ordinal)) << listed.name << " @" << listed.ordinal;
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
    EXPECT_EQ(callStdcall(closeByOrdinal, 3), 1);                  // another port: its number
    EXPECT_EQ(callStdcall(closeByOrdinal, 1), 0);

    EXPECT_EQ(callStdcall(openByOrdinal, 3, 7, 2, 1, 19200u), 0);
    EXPECT_EQ(callStdcall(closeByName, 3), 0);

    EXPECT_EQ(callStdcall(openByName, 0, 8, 0, 2, 9600u), -1);  // no COM0
    EXPECT_EQ(callStdcall(closeByName, 0), 0);
}

}  // namespace
