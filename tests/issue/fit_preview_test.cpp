// The fit check and the preview, which draws each text with the
// renderer's character width, side by side.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "check_fixture.h"
#include "preview/preview.h"

namespace quarnctl::issue {
namespace {

// The fit check and the preview measure a text alike: 38 characters from
// x 16 end on the card's last dot in the picture, one more is refused.
TEST(FitCheck, AgreesWithThePreview) {
    for (const std::size_t characters : {38u, 39u}) {
        quarn::sim::State state;
        state.printItems.push_back("0,16,48," + std::string(characters, 'n'));
        state.printItemCodes.push_back(0x41);
        std::smatch m;
        const std::string svg = quarn::sim::renderPreviewSvg(state);
        ASSERT_TRUE(std::regex_search(svg, m, std::regex(R"re(data-x="16" data-y="48"[^>]*><rect width="(\d+)")re")));
        const int right = 16 + std::stoi(m[1]);
        const Checked checked = check("member,name\r\nC001," + std::string(characters, 'n') + "\r\n", "");
        if (characters == 38) {
            EXPECT_EQ(right, 320);
            EXPECT_TRUE(checked.errors.empty());
        } else {
            EXPECT_EQ(right, 328);
            ASSERT_EQ(checked.errors.size(), 1u);
            EXPECT_NE(checked.errors[0].find("runs 8 dots off the card"), std::string::npos) << checked.errors[0];
        }
    }
}

}  // namespace
}  // namespace quarnctl::issue
