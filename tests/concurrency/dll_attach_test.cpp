// The exports called from another DLL's entry point at process attach.
#include <gtest/gtest.h>
#include <windows.h>

#include "QuarnDll.h"

TEST(ProcessAttach, ExportsWorkFromAnotherDllsEntryPoint) {
    HMODULE probe = LoadLibraryA("attach_probe.dll");
    ASSERT_NE(probe, nullptr) << GetLastError();
    const auto* closeResult = reinterpret_cast<const int*>(GetProcAddress(probe, "g_closeResult"));
    const auto* commandResult = reinterpret_cast<const int*>(GetProcAddress(probe, "g_commandResult"));
    ASSERT_NE(closeResult, nullptr);
    ASSERT_NE(commandResult, nullptr);
    EXPECT_EQ(*closeResult, 0);                      // nothing open
    EXPECT_EQ(*commandResult, QUARN_LINK_ERR_PORT);  // no port: the usual answer
    EXPECT_TRUE(FreeLibrary(probe));
}
