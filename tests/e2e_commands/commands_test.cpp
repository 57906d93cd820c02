// Every export end to end: the shared library over the POSIX platform, a real
// pty, the simulated device, in both port modes (COM1 overlapped, COM3 plain,
// about 400 ms an exchange). Each group of the pass checks what the calls
// return and write, the frames the device received, and what the device made
// of them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "QuarnDll.h"
#include "command_pass.h"
#include "sim_pty.h"

namespace quarn::e2e {
namespace {

using quarn::testing::SimPty;
using sim::State;

struct Mode {
    const char* name;
    int port;
    int timeoutMs;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

Exports linkedExports() {
    Exports exports;
#define QUARN_E2E_LINKED(ordinal, name) exports.name = &::name;
    QUARN_EXPORT_LIST(QUARN_E2E_LINKED)
#undef QUARN_E2E_LINKED
    return exports;
}

// PImg reads the relative path "d:/45.bmp": a folder "d:" in the working
// folder. Each test works in a folder of its own for as long as it lives.
class ScratchFolder {
public:
    ScratchFolder() : previous_(std::filesystem::current_path()) {
        char templ[] = "/tmp/quarn-e2e-XXXXXX";
        if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    void write(const std::string& folder, const std::string& name, const Bytes& content) const {
        std::filesystem::create_directory(folder);
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// The parameters of the frames sent by the steps of `group` whose
// description begins with `what`, in order.
std::vector<Bytes> sentParams(Group group, const std::string& what) {
    std::vector<Bytes> params;
    for (const Step& step : steps(group))
        if (std::string(step.what).rfind(what, 0) == 0)
            for (const Bytes& frame : step.frames) params.emplace_back(frame.begin() + 1, frame.end());
    return params;
}

std::vector<Bytes> operator+(std::vector<Bytes> a, const std::vector<Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CommandPass : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        sim_ = std::make_unique<SimPty>();
        sim_->withDevice([](sim::Device& d) { d.state().statusByte = kStatusByte; });
        sim_->exportAs(GetParam().port);
        ASSERT_EQ(OpenCom(GetParam().port, 8, 0, 2, 9600), 0) << sim_->path();
    }
    void TearDown() override {
        CloseCom(GetParam().port);
        sim_.reset();
    }

    void run(Group group) { run(steps(group)); }
    void run(const std::vector<Step>& steps) {
        runSteps(exports_, steps, GetParam().timeoutMs, [this] { return sim_->state().frames; });
    }
    State state() { return sim_->state(); }

    Exports exports_ = linkedExports();
    std::unique_ptr<SimPty> sim_;
};

TEST_P(CommandPass, FixedFrames) {
    run(Group::FixedFrames);
    const State s = state();
    EXPECT_EQ(s.resets, 1);
    EXPECT_EQ(s.cleanings, 1);
    EXPECT_EQ(s.ledPattern, "012");
    EXPECT_EQ(s.clearButton, 1);
    EXPECT_EQ(s.communicationSetting, Bytes({0x12, 0x34}));
    EXPECT_EQ(s.variousSetting, Bytes({0x56, 0x78}));
    // Card moves: front side, cancelled removal, the three erase/print
    // discharges, rear side, cancelled insertion, the two discharges.
    EXPECT_EQ(s.transportCount, 9u);
    EXPECT_EQ(s.printCount, 3u);
    EXPECT_FALSE(s.cardInside);
}

TEST_P(CommandPass, QueriesAndTracks) {
    run(Group::QueriesAndTracks);
    // The longest data a query hands over: a 510-byte payload.
    Bytes longest(508);
    for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<std::uint8_t>(0x20 + i % 0x5F);
    sim_->withDevice([&](sim::Device& d) { d.state().replyData[0x70] = longest; });
    run({{"Read 0x70, 508 data bytes",
          [](const Exports& x, Io& io) { return invoke(x.Read, 0x70, io.data, &io.status, io.timeout); },
          508,
          {{0x70}},
          true,
          longest}});

    const State s = state();
    EXPECT_EQ(s.trackBuffers,
              (std::map<std::uint8_t, Bytes>{{0x31, sentParams(Group::QueriesAndTracks, "SettingTrackBuf")[0]},
                                             {0x70, {}}}));  // Read's code is no fixed command's
    ASSERT_EQ(s.trackWrites.size(), 1u);
    EXPECT_EQ(s.trackWrites[0].code, 0x31);
    EXPECT_EQ(s.trackWrites[0].track, 7);
}

TEST_P(CommandPass, CardLayout) {
    ScratchFolder folder;
    folder.write("d:", "45.bmp", imageFile());
    run(Group::CardLayout);

    const State s = state();
    EXPECT_EQ(s.printItems, (std::vector<std::string>{"1,25,300,AB", "0,319,0,No. 0042", "3,479,319,1999"}));
    EXPECT_EQ(s.printItemCodes, Bytes({0x41, 0x41, 0x42}));
    EXPECT_EQ(s.externalCharCodes, Bytes({0x44, 0x45}));
    EXPECT_EQ(s.externalChars, sentParams(Group::CardLayout, "SettingT") + sentParams(Group::CardLayout, "SettingS"));
    EXPECT_EQ(s.barData, std::vector<Bytes>{bytes("490123456789,ABC")});
    // Two lines sent alone, three by PImg.
    EXPECT_EQ(s.imageLines,
              sentParams(Group::CardLayout, "SettingExternalImage ") + sentParams(Group::CardLayout, "PImg"));
    EXPECT_EQ(s.expandedImages, sentParams(Group::CardLayout, "SettingExternalImageExpand"));
}

TEST_P(CommandPass, Link) { run(Group::Link); }

INSTANTIATE_TEST_SUITE_P(Modes, CommandPass, ::testing::Values(Mode{"Overlapped", 1, 1000}, Mode{"Plain", 3, 3000}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::e2e
