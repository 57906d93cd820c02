// The image file transfer: lines of 40 file bytes as hexadecimal text,
// numbered from 0, with a zero-filled short last line.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "recording_line.h"

namespace quarn::testing {
namespace {

// The transfer reads the fixed relative path "d:/45.bmp"; on Linux that is
// the file 45.bmp in a folder "d:" of the working folder, which the fixture
// makes in a temporary folder of its own. On Windows the path names drive
// D:, which this program cannot own, so these cases are built natively only;
// under Wine, QuarnDll.dll's PImg runs with drive D: led to a folder of the
// build (tests/windows). They are left out rather than skipped: under load,
// 32-bit Wine at times crashes at the exit of a test program that reported
// a test as skipped.
#ifndef _WIN32
namespace fs = std::filesystem;

class ImageFile : public OnTheLine {
protected:
    void SetUp() override {
        OnTheLine::SetUp();
        previous_ = fs::current_path();
        folder_ = fs::temp_directory_path() /
                  ("quarn-image-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "d:");
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(folder_);
        OnTheLine::TearDown();
    }

    static void writeFile(std::size_t size) {
        std::ofstream file("d:/45.bmp", std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) file.put(static_cast<char>(i));
    }

    // The line frame for `number` carrying file bytes [first, first + count),
    // zeros after them up to 40.
    static Bytes lineFrame(int number, std::size_t first, std::size_t count) {
        Bytes fileBytes(40, 0x00);
        for (std::size_t i = 0; i < count; ++i) fileBytes[i] = static_cast<std::uint8_t>(first + i);
        return framed(hex("43 2F 2C") + bytes(std::to_string(number) + "," + hexDigits(fileBytes)));
    }

private:
    fs::path previous_;
    fs::path folder_;
};

TEST_F(ImageFile, SendsAShortLastLineZeroFilled) {
    writeFile(100);
    EXPECT_EQ(PImg(), 0);
    EXPECT_EQ(framesSent(), (std::vector<Bytes>{lineFrame(0, 0, 40), lineFrame(1, 40, 40), lineFrame(2, 80, 20)}));
}

TEST_F(ImageFile, SendsNoLineAfterAnEmptyRead) {
    writeFile(80);
    EXPECT_EQ(PImg(), 0);
    EXPECT_EQ(framesSent(), (std::vector<Bytes>{lineFrame(0, 0, 40), lineFrame(1, 40, 40)}));
}

TEST_F(ImageFile, EmptyFileSendsNothing) {
    writeFile(0);
    EXPECT_EQ(PImg(), 0);
    EXPECT_TRUE(recording::hostBytes().empty());
}

TEST_F(ImageFile, GoesOnPastFailedLines) {
    writeFile(100);
    device.answerOnly(0x10);
    EXPECT_EQ(PImg(), 0);
    EXPECT_EQ(framesSent().size(), 3u);
}

TEST_F(ImageFile, MissingFileSendsNothingAndGivesMinusOne) {
    EXPECT_EQ(PImg(), -1);
    EXPECT_TRUE(nothingSent());
}

// Only a regular file of at most 10000 lines is read; anything else at the
// path gives -1 at once with nothing sent. A FIFO without a writer would
// block a reading open, and /dev/zero would never end.
TEST_F(ImageFile, RefusesAnythingButARegularFileOfAnImagesSize) {
    struct Row {
        const char* what;
        void (*make)();
    };
    const Row rows[] = {
        {"a FIFO without a writer", [] { ASSERT_EQ(::mkfifo("d:/45.bmp", 0600), 0); }},
        {"/dev/zero", [] { fs::create_symlink("/dev/zero", "d:/45.bmp"); }},
        {"a directory", [] { fs::create_directory("d:/45.bmp"); }},
        {"a file one byte larger than 10000 lines",
         [] {
             std::ofstream("d:/45.bmp", std::ios::binary).put('x');
             fs::resize_file("d:/45.bmp", 10000 * 40 + 1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all("d:/45.bmp");
        row.make();
        recording::clearCalls();
        EXPECT_EQ(PImg(), -1);
        EXPECT_TRUE(nothingSent());
    }
}
#endif

}  // namespace
}  // namespace quarn::testing
