// A station's journal on disk, without a queue: what it reports unsettled
// when opened again, and that a line cut short by a stop while writing it
// leaves the journal usable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "queue/station_journal.h"
#include "issue/journal_file.h"

namespace {

using quarnctl::queue::StationJournal;
using quarnctl::queue::Unsettled;

const char* const kLines = R"({"run":"run1","station":12,"card":1,"step":"claimed"}
{"run":"run1","station":12,"card":2,"step":"claimed"}
{"run":"other","station":12,"card":3,"step":"claimed"}
{"run":"run1","station":12,"card":2,"step":"settled"}
{"run":"run1","station":12,"card":4,"step":"printing"}
)";

class CutJournal : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("station-journal-" + std::to_string(quarnctl::issue::processId()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "station.journal").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
    std::string text() const {
        std::ostringstream all;
        all << std::ifstream(path_, std::ios::binary).rdbuf();
        return all.str();
    }
    // The unsettled cards as "card:step" pairs.
    std::string opened(StationJournal& journal) const {
        std::vector<Unsettled> cards;
        std::string error;
        EXPECT_TRUE(journal.open(path_, "run1", cards, error)) << error;
        std::string listed;
        for (const Unsettled& u : cards) listed += std::to_string(u.card) + ":" + u.step + " ";
        return listed;
    }

    std::filesystem::path folder_;
    std::string path_;
};

// A fragment of any kind, parsed or not, is a step that never happened: it
// is cut off, so the next step starts its own line and the journal opens again.
TEST_F(CutJournal, CutLastLineIsDroppedAndTheNextStepStartsItsOwnLine) {
    for (const char* fragment :
         {R"({"run":"run1","station":12,"card":5,"st)", R"({"run":"run1","station":12,"card":1,"step":"settled"})"}) {
        SCOPED_TRACE(fragment);
        write(std::string(kLines) + fragment);
        {
            StationJournal journal;
            EXPECT_EQ(opened(journal), "1:claimed 4:printing ");
            EXPECT_EQ(text(), kLines);
            std::string error;
            ASSERT_TRUE(journal.step("13", 6, "claimed", error)) << error;
        }
        StationJournal again;
        EXPECT_EQ(opened(again), "1:claimed 4:printing 6:claimed ");
        EXPECT_EQ(text(), std::string(kLines) + R"({"card":6,"run":"run1","station":13,"step":"claimed"})" + "\n");
    }
}

TEST_F(CutJournal, ABadLineBeforeTheLastIsAFault) {
    write(std::string("not json\n") + kLines);
    StationJournal journal;
    std::vector<Unsettled> cards;
    std::string error;
    EXPECT_FALSE(journal.open(path_, "run1", cards, error));
    EXPECT_EQ(error, path_ + " line 1: not a station journal line");
    EXPECT_EQ(text(), std::string("not json\n") + kLines);
}

}  // namespace
