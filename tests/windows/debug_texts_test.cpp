// QuarnDll.dll's debug texts with QUARN_DEBUG set: beside the debugger, to
// standard error (1) or appended to the file it names, one text a line.
// OpenCom(0) fails on every machine (there is no COM0) and tells why.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "QuarnDll.h"

namespace {

std::string readFile(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[512];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
        std::fclose(file);
    }
    return text;
}

class DebugTexts : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
        ASSERT_NE(GetTempFileNameA(folder, "qdt", 0, file_), 0u);  // made empty
    }
    void TearDown() override {
        SetEnvironmentVariableA("QUARN_DEBUG", nullptr);
        DeleteFileA(file_);
    }
    // The texts of one failed OpenCom(0) with QUARN_DEBUG set to `value`
    // (nullptr: unset), standard error led to the file as well.
    std::string openComZeroWith(const char* value, bool errorToFile) {
        SetEnvironmentVariableA("QUARN_DEBUG", value);
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        HANDLE file = INVALID_HANDLE_VALUE;
        if (errorToFile) {
            file = CreateFileA(file_, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_NE(file, INVALID_HANDLE_VALUE);
            SetStdHandle(STD_ERROR_HANDLE, file);
        }
        EXPECT_EQ(OpenCom(0, 8, 0, 2, 9600), -1);
        if (errorToFile) {
            SetStdHandle(STD_ERROR_HANDLE, error);
            CloseHandle(file);
        }
        return readFile(file_);
    }
    char file_[MAX_PATH] = {};
};

// The reason as one line, without the line break a debugger's texts begin with.
const char kReasonStart[] = "OpenCom: COM0 (";

TEST_F(DebugTexts, GoToTheFileTheVariableNames) {
    const std::string text = openComZeroWith(file_, false);
    ASSERT_EQ(text.rfind(kReasonStart, 0), 0u) << text;
    EXPECT_NE(text.find("as \\\\.\\COM0: CreateFileA failed with error 2"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::string twice = openComZeroWith(file_, false);  // appended, not written over
    EXPECT_EQ(twice, text + text);
}

TEST_F(DebugTexts, GoToStandardErrorWithOne) {
    const std::string text = openComZeroWith("1", true);
    EXPECT_EQ(text.rfind(kReasonStart, 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(DebugTexts, GoNowhereElseUnsetEmptyOrZero) {
    for (const char* value : {static_cast<const char*>(nullptr), "", "0"}) {
        SCOPED_TRACE(value ? value : "unset");
        EXPECT_EQ(openComZeroWith(value, true), "");
    }
}

}  // namespace
