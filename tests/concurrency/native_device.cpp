#include <gtest/gtest.h>

#include <algorithm>

#include "concurrency_device.h"
#include "sim_pty.h"

namespace quarn::concurrency {

namespace {
quarn::testing::SimPty& device() {
    static quarn::testing::SimPty pty;
    return pty;
}
}  // namespace

void attachDevice() {
    device().exportAs(1);
    device().exportAs(3);
}

void expectPrintItems(const std::string& text, int count) {
    const sim::State state = device().state();
    // Each item carries its parameters ("0,100,200,THREAD-FOUR" and the
    // like): a frame mixed with another would not end with the text.
    const auto items = std::count_if(state.printItems.begin(), state.printItems.end(), [&](const std::string& item) {
        return item.size() >= text.size() && item.compare(item.size() - text.size(), text.size(), text) == 0;
    });
    EXPECT_EQ(items, count);
    device().withDevice([](sim::Device& d) {
        d.state().printItems.clear();
        return 0;
    });
}

}  // namespace quarn::concurrency
