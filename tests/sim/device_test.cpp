#include <gtest/gtest.h>

#include <algorithm>

#include "device/device.h"
#include "sim_bytes.h"

namespace quarn::testing {
namespace {

// A good frame is answered in two parts, the ACK byte and then a reply frame. For payload 53 00
// that is 06, then 02 53 00 03 50, where the check byte 50 is 53 ^ 00 ^ 03.
Bytes okReply(const Bytes& payload) { return cat({{ACK}, framed(payload)}); }

// The name is compared with the text commandName gives for the recorded frame, so it must be
// spelled exactly as that function spells it.
struct CommandCase {
    const char* name;
    Bytes frame;
};

TEST(DeviceTest, AnswersEveryCommandWithAckAndItsEcho) {
    const std::string line80(80, '0');
    const CommandCase cases[] = {
        {"ClrPrtExpBuf", command(0x40)},
        {"ClrBuf", command(0x49)},
        {"ErasePrintDischarge310", command(0x46, "1,0,1")},
        {"ErasePrintDischarge300", command(0x46, "1")},
        {"PrintDischarge", command(0x47, "0")},
        {"EraseDischarge", command(0x48, "1")},
        {"DischargeCard", command(0x50, "0")},
        {"CardFrontSide", command(0x53)},
        {"CardRearSide", command(0x51)},
        {"CancelInsertion", command(0x54)},
        {"CancelRemoval", command(0x55)},
        {"LEDBuzzerControl", command(0x5A, "012")},
        {"ClrBtnEnableOrDisable", command(0x5B, "1")},
        {"Cleaning", command(0x52)},
        {"ReSet", command(0x5F)},
        {"CommunicationSetting", framed({0x90, 0x12, 0x34})},
        {"VariousSetting", framed({0x91, 0x12, 0x34})},
        {"SettingPrintChar", command(0x41, "1,25,300,AB")},
        {"SettingInterImage", command(0x42, "0,10,20,5")},
        {"SettingExternalImage", command(0x43, "12,3," + line80)},
        {"SettingExternalImageExpand", framed({0x4D, '1', '0', '0', ',', '1', ',', 0xAA, 0x55})},
        {"SettingTwoByteExtnChar", framed({0x44, '1', ',', 'M', ',', 0x00, 0xFF})},
        {"SettingSingleByteExtnChar", command(0x45, "0,3,")},
        {"SettingBarData", command(0x4E, "12,456")},
        {"SettingTrackBuf", command(0x31, "ABC")},
        {"WriteTrack", command(0x61, "7")},
    };
    for (const CommandCase& c : cases) {
        // A new device per case makes frames.at(0) the frame just sent, and lets no earlier
        // command change the answer.
        Device device;
        // frame[0] is STX, so frame[1] is the command code, which the reply repeats ahead of a
        // status of 00.
        EXPECT_EQ(answer(device, c.frame), okReply({c.frame[1], 0x00})) << c.name;
        // The recorded frame begins at the code, without STX. The parameters go to classify too,
        // because the code alone does not settle the name: 0x46 with "1,0,1" and 0x46 with "1" are
        // two different commands.
        const Bytes& body = device.state().frames.at(0);
        EXPECT_EQ(commandName(classify(body[0], body.data() + 1, body.size() - 1, {})), std::string(c.name));
    }
}

TEST(DeviceTest, QueriesAnswerWithStatusRomVersionAndCounters) {
    Device device;
    EXPECT_EQ(answer(device, command(0x59)), okReply(cat({{0x59, 0x00}, bytes("0000")})));
    EXPECT_EQ(answer(device, command(0x58)), okReply(cat({{0x58, 0x00}, bytes("QSIM-ROM 1.00")})));

    // Card in, printed, turned, printed, erased: five transports, two prints.
    for (const Bytes& f : {command(0x53), command(0x46, "1,0,1"), command(0x51), command(0x47, "0"), command(0x48, "1"),
                           command(0x52), command(0x5F), command(0x59)})
        feed(device, f);
    EXPECT_EQ(answer(device, command(0x95)), okReply(cat({{0x95, 0x00}, bytes("00000005")})));
    EXPECT_EQ(answer(device, command(0x96)), okReply(cat({{0x96, 0x00}, bytes("00000002")})));

    feed(device, command(0x53));
    EXPECT_EQ(answer(device, command(0x59)), okReply(cat({{0x59, 0x00}, bytes("1000")})));
}

TEST(DeviceTest, StatusByteAndReplyDataAreTheTestsToSet) {
    Device device;
    // The status byte follows the code in a reply, and the data stored under that code follows the
    // status unchanged, bytes above 7F included.
    device.state().statusByte = 0x85;
    device.state().replyData[0x70] = {0x01, 0x80, 0xFF};
    EXPECT_EQ(answer(device, command(0x53)), okReply({0x53, 0x85}));
    // Read of a code of no fixed command.
    EXPECT_EQ(answer(device, command(0x70)), okReply({0x70, 0x85, 0x01, 0x80, 0xFF}));
}

TEST(DeviceTest, KeepsPrintDataUntilItIsCleared) {
    Device device;
    const Bytes image = cat({bytes("12,3,"), Bytes(80, 0x41)});
    for (const Bytes& f : {command(0x41, "1,25,300,AB"), command(0x42, "0,10,20,5"), framed(cat({{0x43}, image})),
                           framed({0x4D, '0', ',', 0x31, ',', 0x02, 0x03}),
                           framed({0x44, '1', ',', 'M', ',', 0x00, 0xFF}), command(0x4E, "12,456"),
                           command(0x5A, "012"), command(0x5B, "2"), framed({0x90, 0x12, 0x34}), command(0x31, "ABC")})
        feed(device, f);

    const State& s = device.state();
    EXPECT_EQ(s.printItems, (std::vector<std::string>{"1,25,300,AB", "0,10,20,5"}));
    EXPECT_EQ(s.imageLines, std::vector<Bytes>{image});
    EXPECT_EQ(s.expandedImages, std::vector<Bytes>{Bytes({'0', ',', 0x31, ',', 0x02, 0x03})});
    EXPECT_EQ(s.externalChars, std::vector<Bytes>{Bytes({'1', ',', 'M', ',', 0x00, 0xFF})});
    EXPECT_EQ(s.barData, std::vector<Bytes>{bytes("12,456")});
    EXPECT_EQ(s.ledPattern, "012");
    EXPECT_EQ(s.clearButton, 2);
    EXPECT_EQ(s.communicationSetting, Bytes({0x12, 0x34}));

    feed(device, command(0x40));  // print and expansion buffers only
    EXPECT_TRUE(s.printItems.empty());
    EXPECT_TRUE(s.imageLines.empty());
    EXPECT_TRUE(s.expandedImages.empty());
    EXPECT_EQ(s.barData.size(), 1u);
    EXPECT_EQ(s.trackBuffers.size(), 1u);

    feed(device, command(0x49));  // every buffer
    EXPECT_TRUE(s.barData.empty());
    EXPECT_TRUE(s.trackBuffers.empty());
    EXPECT_EQ(s.externalChars.size(), 1u);  // character definitions stay
}

TEST(DeviceTest, TellsTrackBuffersFromTrackWrites) {
    Device device;
    const State& s = device.state();
    // Track data may hold STX and ETX; the frame still ends where the piece does.
    feed(device, framed({0x31, 0x41, 0x03, 0x02, 0x42}));
    feed(device, command(0x61, "7"));
    feed(device, command(0x62, "8"));  // not a track selection: data
    feed(device, command(0x41, "7"));  // the code of a fixed command stays that command
    EXPECT_EQ(s.trackBuffers.at(0x31), Bytes({0x41, 0x03, 0x02, 0x42}));
    EXPECT_EQ(s.trackBuffers.at(0x62), bytes("8"));
    ASSERT_EQ(s.trackWrites.size(), 1u);
    EXPECT_EQ(s.trackWrites[0].code, 0x61);
    EXPECT_EQ(s.trackWrites[0].track, 7);
    EXPECT_EQ(s.printItems, std::vector<std::string>{"7"});

    device.state().trackCodes.writeTrack = {0x41};
    device.state().trackCodes.trackBuffer = {0x62};
    feed(device, command(0x41, "3"));
    feed(device, command(0x62, "5"));
    ASSERT_EQ(s.trackWrites.size(), 2u);
    EXPECT_EQ(s.trackWrites[1].code, 0x41);
    EXPECT_EQ(s.trackBuffers.at(0x62), bytes("5"));
}

TEST(DeviceTest, NaksFramesWithAWrongCheckOrNoCode) {
    // In the first frame the check byte should be 53 ^ 03 = 50, not 51. In the second the check is
    // right, 03 for ETX alone, but no code stands between STX and ETX.
    for (const Bytes& bad : {Bytes{0x02, 0x53, 0x03, 0x51}, Bytes{0x02, 0x03, 0x03}}) {
        Device device;
        EXPECT_EQ(answer(device, bad), Bytes{NAK});
        EXPECT_EQ(device.state().counters.badFrames, 1);
        // A frame refused for its content is counted but not recorded, unlike a sound frame that
        // nakNext refuses.
        EXPECT_TRUE(device.state().frames.empty());
        // The host's NAK after the device's NAK asks for no reply.
        EXPECT_TRUE(answer(device, {NAK}).empty());
    }
}

// ETX may also be data, so it ends a frame when it is the last byte but one of what has arrived,
// with the check byte behind it.
TEST(DeviceTest, AFrameEndsWithThePieceThatEndsOneByteBehindEtx) {
    Device device;
    EXPECT_TRUE(answer(device, {0x30, 0x31, 0x02, 0x53}).empty());
    EXPECT_TRUE(answer(device, {0x03}).empty());  // the BCC is still to come
    EXPECT_EQ(answer(device, {0x50}), okReply({0x53, 0x00}));
    // 30 and 31 came before the STX, so they belong to no frame and are counted as stray.
    EXPECT_EQ(device.state().counters.strayBytes, 2);
}

// The last reply is kept for resending until the host's ACK drops it, so a NAK after that ACK gets
// nothing.
TEST(DeviceTest, ResendsTheReplyOnEachHostNakUntilItsAck) {
    Device device;
    const Bytes reply = framed({0x53, 0x00});
    feed(device, command(0x53));
    EXPECT_EQ(answer(device, {NAK}), reply);
    EXPECT_EQ(answer(device, {NAK}), reply);
    EXPECT_TRUE(answer(device, {ACK}).empty());
    EXPECT_TRUE(answer(device, {NAK}).empty());
    // The first reply and its two resends make three.
    EXPECT_EQ(device.state().counters.replyFrames, 3);
    EXPECT_EQ(device.state().transportCount, 1u);  // resending does not repeat the command
}

TEST(DeviceTest, NaksTheNextFramesWithoutDoingThem) {
    Device device;
    device.behaviour().nakNext = 2;
    EXPECT_EQ(answer(device, command(0x53)), Bytes{NAK});
    EXPECT_EQ(answer(device, command(0x53)), Bytes{NAK});
    EXPECT_EQ(answer(device, command(0x53)), okReply({0x53, 0x00}));
    EXPECT_EQ(device.state().transportCount, 1u);
    // The two refused frames were sound, so they are recorded along with the third, but only the
    // third moved a card.
    EXPECT_EQ(device.state().frames.size(), 3u);
}

TEST(DeviceTest, DleAnswersGoodFramesAndNakStillAnswersBadOnes) {
    Device device;
    device.behaviour().dle = true;
    // DLE takes the place of both ACK and reply, and the command is not carried out, as the
    // transport count of 0 shows.
    EXPECT_EQ(answer(device, command(0x53)), Bytes{DLE});
    EXPECT_EQ(answer(device, {0x02, 0x53, 0x03, 0x51}), Bytes{NAK});
    EXPECT_EQ(device.state().transportCount, 0u);
}

TEST(DeviceTest, NoiseComesBeforeEachAnswerByteAndReplyFrame) {
    Device device;
    device.behaviour().noise = true;
    EXPECT_EQ(answer(device, command(0x53)), cat({{kNoiseByte, ACK, kNoiseByte}, framed({0x53, 0x00})}));
    // A resend has no answer byte in front, so it carries one noise byte where the first answer
    // had two.
    EXPECT_EQ(answer(device, {NAK}), cat({{kNoiseByte}, framed({0x53, 0x00})}));
}

TEST(DeviceTest, BadChecksCountDownOverResends) {
    Device device;
    // The count is spent per reply frame sent, resends included: the first reply and the first
    // resend are wrong, the second resend is right.
    device.behaviour().badBccNext = 2;
    const Bytes bad = badFrame({0x53, 0x00});
    EXPECT_EQ(answer(device, command(0x53)), cat({{ACK}, bad}));
    EXPECT_EQ(answer(device, {NAK}), bad);
    EXPECT_EQ(answer(device, {NAK}), framed({0x53, 0x00}));
    EXPECT_EQ(device.behaviour().badBccNext, 0);
}

// An expected chunk. The delay runs from the chunk before it, not from the start of the answer.
struct Timed {
    std::uint32_t delayMs;
    Bytes bytes;
};

void expectChunks(const std::vector<Chunk>& got, const std::vector<Timed>& want) {
    // ASSERT leaves this helper but not the calling test. It has to come first, because the loop
    // indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].delayMs, want[i].delayMs) << "chunk " << i;
        EXPECT_EQ(got[i].bytes, want[i].bytes) << "chunk " << i;
    }
}

TEST(DeviceTest, SplitsReplyFramesIntoPiecesWithGaps) {
    Device device;
    device.behaviour().splitEvery = 2;
    device.behaviour().splitGapMs = 20;
    // The ACK is a chunk of its own and is not counted in the split. The five reply bytes go out
    // as 2 + 2 + 1, with the gap before each piece but the first.
    expectChunks(feed(device, command(0x53)), {{0, {ACK}}, {0, {0x02, 0x53}}, {20, {0x00, 0x03}}, {20, {0x50}}});
}

TEST(DeviceTest, ThinksBeforeTheAnswerAndWaitsBeforeTheReply) {
    Device device;
    device.behaviour().thinkMs = 100;
    device.behaviour().replyDelayMs = 30;
    expectChunks(feed(device, command(0x53)), {{100, {ACK}}, {30, framed({0x53, 0x00})}});
}

TEST(DeviceTest, PacesBytesAsALineOfTheBaudRate) {
    Device slow;
    // The bytes end at 8.33, 16.67, 25, 33.33, 41.67 and 50 ms. Cut to whole milliseconds that is
    // 8, 16, 25, 33, 41 and 50, so the steps are 8, 8, 9, 8, 8 and 9 and the rounding does not add
    // up.
    slow.behaviour().baud = 1200;  // 8.33 ms a byte; each lands at the end of its ten bits
    expectChunks(feed(slow, command(0x53)),
                 {{8, {ACK}}, {8, {0x02}}, {9, {0x53}}, {8, {0x00}}, {8, {0x03}}, {9, {0x50}}});

    Device fast;
    // A byte takes about 0.087 ms and all six about 0.52 ms, so no delay reaches a whole
    // millisecond and the reply stays in one chunk.
    fast.behaviour().baud = 115200;  // six bytes within the first millisecond
    expectChunks(feed(fast, command(0x53)), {{0, {ACK}}, {0, framed({0x53, 0x00})}});

    Device paced;
    paced.behaviour().baud = 9600;
    paced.behaviour().thinkMs = 10;
    std::uint32_t total = 0;
    for (const Chunk& c : feed(paced, command(0x58))) total += c.delayMs;
    // ACK and an 18-byte reply, 1.04 ms a byte after the think time: the
    // last byte lands at 29.8 ms.
    EXPECT_EQ(total, 29u);
}

TEST(DeviceTest, SilentAnswersNothingAndAckOnlySendsNoReply) {
    Device silent;
    silent.behaviour().silent = true;
    EXPECT_TRUE(answer(silent, command(0x53)).empty());
    // A silent device still takes in and records the frame.
    EXPECT_EQ(silent.state().frames.size(), 1u);

    Device ackOnly;
    ackOnly.behaviour().ackOnly = true;
    EXPECT_EQ(answer(ackOnly, command(0x53)), Bytes{ACK});
    // The command was carried out, but no reply was kept, so the NAK has nothing to bring back.
    EXPECT_TRUE(answer(ackOnly, {NAK}).empty());
    EXPECT_EQ(ackOnly.state().transportCount, 1u);
}

TEST(DeviceTest, EmptyAndOverlongReplies) {
    Device empty;
    empty.behaviour().emptyPayload = true;
    // With no payload the check byte covers ETX alone, which makes it 03 as well.
    EXPECT_EQ(answer(empty, command(0x59)), Bytes({ACK, 0x02, 0x03, 0x03}));

    Device overlong;
    overlong.behaviour().overlongReply = 600;
    const Bytes out = answer(overlong, command(0x59));
    // ACK, then 600 payload bytes with STX, ETX and the check byte around them.
    ASSERT_EQ(out.size(), 1u + 603u);
    // Skips ACK and STX in front and ETX and the check byte at the end.
    const Bytes payload(out.begin() + 2, out.end() - 2);
    EXPECT_EQ(payload[0], 0x59);
    // An ETX in the filler could end the frame early for a reader that stops at the first one.
    EXPECT_EQ(std::count(payload.begin(), payload.end(), 0x03), 0);
    EXPECT_EQ(Bytes(out.begin() + 1, out.end()), framed(payload));

    Device endless;
    endless.behaviour().overlongReply = 600;
    endless.behaviour().overlongWithoutEnd = true;
    const Bytes stream = answer(endless, command(0x59));
    // ACK, STX and 600 bytes: the ETX and check byte are left out, so a reader must stop by its
    // own limit.
    ASSERT_EQ(stream.size(), 1u + 601u);
    EXPECT_EQ(std::count(stream.begin(), stream.end(), 0x03), 0);
}

TEST(DeviceTest, GarbageIsRepeatableBySeed) {
    // A new device per call starts the bytes from the seed again, so two calls with one seed can
    // be compared.
    auto garbage = [](std::uint32_t seed) {
        Device device;
        device.behaviour().garbage = 16;
        device.behaviour().garbageSeed = seed;
        return answer(device, command(0x53));
    };
    // The sixteen bytes are the whole answer and replace ACK and reply.
    EXPECT_EQ(garbage(7).size(), 16u);
    EXPECT_EQ(garbage(7), garbage(7));
    EXPECT_NE(garbage(7), garbage(8));
}

TEST(DeviceTest, BehavioursCombine) {
    Device device;
    Behaviour& b = device.behaviour();
    b.nakNext = 1;
    b.noise = true;
    b.badBccNext = 1;
    b.splitEvery = 3;
    b.splitGapMs = 5;
    b.thinkMs = 2;
    // The refused frame uses up nakNext but not badBccNext, since no reply frame was sent for it.
    expectChunks(feed(device, command(0x53)), {{2, {kNoiseByte, NAK}}});
    const Bytes bad = badFrame({0x53, 0x00});
    // Noise stays outside the split: the byte before the reply is a chunk of its own, and the
    // pieces of three are counted from STX.
    expectChunks(feed(device, command(0x53)),
                 {{2, {kNoiseByte, ACK}}, {0, {kNoiseByte}}, {0, {0x02, 0x53, 0x00}}, {5, {0x03, bad.back()}}});
    // A resend skips the think time and the ACK but keeps noise and split. The one bad check is
    // spent, so the frame ends in the right 50.
    expectChunks(feed(device, {NAK}), {{0, {kNoiseByte}}, {0, {0x02, 0x53, 0x00}}, {5, {0x03, 0x50}}});
}

TEST(DeviceTest, KeepsEachPrintedCardsTextsAndCanRunOutOfCards) {
    Device device;
    std::vector<std::string> hooked;
    device.onPrint([&](const std::string& texts) { hooked.push_back(texts); });
    device.behaviour().statusAfterPrints = 2;
    device.behaviour().laterStatus = 0x31;
    // A card's text is what follows the third comma of each 0x41 item, joined with "|"; the 0x42
    // item adds nothing. The 0x49 between the two prints empties the buffers, so the second card
    // holds BO alone.
    for (const Bytes& f : {command(0x41, "0,16,24,ANNA"), command(0x42, "0,10,20,5"), command(0x41, "1,5,5,M-1"),
                           command(0x47, "1"), command(0x49), command(0x41, "0,16,24,BO"), command(0x46, "101")})
        feed(device, f);
    EXPECT_EQ(device.state().printedCards, (std::vector<std::string>{"ANNA|M-1", "BO"}));
    EXPECT_EQ(hooked, device.state().printedCards);
    // The second print's reply already carries the later status.
    EXPECT_EQ(device.state().statusByte, 0x31);
}

TEST(DeviceTest, AnswersThePrintCommandsLate) {
    Device device;
    device.behaviour().replyDelayMs = 5;
    device.behaviour().printDelayMs = 700;
    // For a print command printDelayMs replaces replyDelayMs and is not added to it: 700, not 705.
    // The ACK is not held back.
    expectChunks(feed(device, command(0x47, "1")), {{0, {ACK}}, {700, framed({0x47, 0x00})}});
    expectChunks(feed(device, command(0x53)), {{0, {ACK}}, {5, framed({0x53, 0x00})}});
}

}  // namespace
}  // namespace quarn::testing
