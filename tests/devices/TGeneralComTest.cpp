/*
 * Tests TSimCom's line assembly and command queue without a port. The fixture points ExternalInput
 * at a string that PollWith appends to before polling, and it records the latitude of each RMC
 * fix. OnPassThrough text ending in CR LF is taken as a written command; any other text is taken
 * as a received line. The tests cover held partial lines, overruns, large inputs, discarded input,
 * NUL bytes, timed and replied commands, the position fitter and info capture.
 */
#include "devices/TFitterStuff.h"
#include "devices/TSimCom.h"
#include "tests/devices/DevicesFixture.h"
#include "tools/gpssim/TNmeaDialect.h"

#include <string>
#include <vector>

namespace {

// An RMC sentence (with CR LF) at `minutes` of latitude past 52 degrees north.
std::string Rmc(double minutes) {
    char body[96];
    // %08.5f pads the minutes to eight characters, so 1.0 gives "5201.00000", which is 52 degrees
    // 1 minute, or 52 + 1/60.
    std::snprintf(body, sizeof body, "GPRMC,120000.00,A,52%08.5f,N,00500.00000,E,0.0,0.0,170524,,",
                  minutes);
    return TNmeaDialect::Sentence(body);
}

// A simulator link fed from a text buffer instead of a port, recording its
// fixes and everything it writes.
class ReceiverPort : public DevicesTest {
protected:
    ReceiverPort() {
        link.ExternalInput = &input;
        link.CreateDecoders();
        link.Decoder()->AddHandler(
            nmRMC, [this](TObject*) { latitudes.push_back(link.Position.Latitude); });
        link.OnPassThrough = [this](const char* text) {
            const std::string s = text;
            // The split relies on written commands arriving with CR LF attached while received
            // lines arrive without it.
            if (s.size() >= 2 && s.substr(s.size() - 2) == "\r\n") {
                written.push_back(s.substr(0, s.size() - 2));
            } else {
                passed.push_back(s);
            }
        };
    }

    void PollWith(const std::string& text) {
        input += text;
        link.Poll();
    }

    TSimCom link{nullptr};
    std::string input;
    std::vector<double> latitudes;
    std::vector<std::string> written; // commands, without CR LF
    std::vector<std::string> passed;  // received lines
};

} // namespace

TEST_F(ReceiverPort, ShortLinesWaitForALongOneAndAreThenDropped) {
    // A line of a few characters is held rather than dispatched, until a longer line arrives
    // behind it.
    PollWith("ABC\r\n");
    EXPECT_EQ(link.HeldText(), "ABC\r\n"); // neither dispatched nor dropped yet
    EXPECT_TRUE(passed.empty());
    PollWith(Rmc(1.0));
    EXPECT_EQ(passed.size(), 1u); // "ABC" dropped as too short
    EXPECT_EQ(latitudes.size(), 1u);
    EXPECT_EQ(link.HeldText(), "");
}

TEST_F(ReceiverPort, ALineSplitOverPollsIsDispatchedOnceWhenComplete) {
    const std::string line = Rmc(2.0);
    // The first RMC is complete and is dispatched. The first 30 bytes of the next one stay held
    // until the rest arrives over two more polls.
    PollWith(Rmc(1.0) + line.substr(0, 30));
    EXPECT_EQ(latitudes.size(), 1u);
    EXPECT_EQ(link.HeldText(), line.substr(0, 30)); // the unfinished part, at the start
    PollWith(line.substr(30, 20));
    EXPECT_EQ(latitudes.size(), 1u);
    PollWith(line.substr(50));
    ASSERT_EQ(latitudes.size(), 2u);
    EXPECT_NEAR(latitudes[1], 52.0 + 2.0 / 60, 1e-9);
}

TEST_F(ReceiverPort, AnOverrunDiscardsTheHeldTextAndResumesAtTheNextLine) {
    // 7200 bytes with no line end are all held.
    PollWith(std::string(7200, 'x')); // a run-away line: no line end yet
    EXPECT_EQ(link.HeldText().size(), 7200u);
    // With fewer than 1024 bytes free, the held text is discarded and reading resumes after the
    // next line end. Only the 3.0-minute RMC decodes: 52 + 3/60 = 52.05.
    PollWith("tail of the run-away line\r\n" + Rmc(3.0)); // fewer than 1024 bytes free
    ASSERT_EQ(latitudes.size(), 1u);
    EXPECT_NEAR(latitudes[0], 52.05, 1e-9);
}

TEST_F(ReceiverPort, ExternalInputBeyondTheBufferIsTakenOverSeveralPollsInOrder) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += Rmc(i * 0.01);
    }
    // 300 sentences of about 70 bytes each go into the buffer at once. The poll limit of 10 keeps
    // the loop finite if input stops being taken.
    input = text; // about 21 KB at once
    int polls = 0;
    while (!input.empty() && polls < 10) {
        link.Poll();
        ++polls;
    }
    EXPECT_GE(polls, 3);
    ASSERT_EQ(latitudes.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_NEAR(latitudes[static_cast<std::size_t>(i)], 52.0 + i * 0.01 / 60, 1e-9);
    }
}

// The held partial line survives the discarded poll, and its remainder later completes it into one
// fix.
TEST_F(ReceiverPort, DiscardedInputIsReadButNeverDecoded) {
    PollWith(Rmc(1.0).substr(0, 20));
    link.DiscardInput = true;
    PollWith(Rmc(2.0));
    EXPECT_TRUE(input.empty());
    EXPECT_EQ(link.HeldText(), Rmc(1.0).substr(0, 20));
    link.DiscardInput = false;
    PollWith(Rmc(1.0).substr(20));
    ASSERT_EQ(latitudes.size(), 1u);
}

TEST_F(ReceiverPort, NulBytesFromTheLineHideNothingBehindThem) {
    // The length is passed explicitly because the literal contains NUL bytes, which would
    // otherwise end the string early.
    PollWith(std::string("\x01\x00\x7f garbage\x00\r\n", 14) + Rmc(4.0));
    ASSERT_EQ(latitudes.size(), 1u);
}

// A command with a 300 ms time-out holds the queue through 300 ms. At 301 ms it is dropped on one
// poll, and the next command is written on the following poll.
TEST_F(ReceiverPort, PlainCommandsArePacedByTheirTimeOuts) {
    link.QueueCommand("FIRST", 300);
    link.QueueCommand("SECOND", 300);
    link.Poll();
    EXPECT_EQ(written, (std::vector<std::string>{"FIRST"}));
    clock.Advance(300);
    link.Poll();
    EXPECT_EQ(written.size(), 1u); // still holding the queue
    clock.Advance(1);
    link.Poll(); // FIRST is dropped now ...
    EXPECT_EQ(written.size(), 1u);
    link.Poll(); // ... and SECOND goes out on the next poll
    EXPECT_EQ(written, (std::vector<std::string>{"FIRST", "SECOND"}));

    clock.Advance(301);
    link.Poll(); // SECOND dropped
    // A time-out of 0 means the command leaves the queue as soon as it is written.
    link.QueueCommand("NOWAIT", 0);
    link.Poll();
    EXPECT_EQ(written.back(), "NOWAIT");
    EXPECT_EQ(link.CommandCount(), 0u); // nothing to wait for: gone once written
}

TEST_F(ReceiverPort, ARepliedCommandRetriesThenTimesOut) {
    std::vector<int32_t> timeOuts;
    // Two tries with a 1000 ms reply time-out: the command is written at 0 and again after 1001
    // ms. After another 1001 ms, OnTimeOut gets the ack message index and the command is removed.
    TPortCommand command;
    command.Decoder = link.Decoder();
    command.AckMessage = nmRMC;
    command.ReplyTimeOut = 1000;
    command.Tries = 2;
    command.Text = "REQUEST";
    command.OnTimeOut = [&](int32_t index) { timeOuts.push_back(index); };
    link.QueueCommandRecord(command);

    link.Poll();
    EXPECT_EQ(written.size(), 1u);
    clock.Advance(1001);
    link.Poll();
    EXPECT_EQ(written.size(), 2u); // the second try, right after the first deadline
    EXPECT_TRUE(timeOuts.empty());
    clock.Advance(1001);
    link.Poll();
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(timeOuts, (std::vector<int32_t>{nmRMC}));
    EXPECT_EQ(link.CommandCount(), 0u);
}

TEST_F(ReceiverPort, OnlyRepliesAfterSendingFromTheCommandsDecoderCount) {
    std::vector<int32_t> acks;
    std::vector<std::string> replies;
    TPortCommand command;
    command.Decoder = link.Decoder();
    command.AckMessage = nmZDA; // not bound: never arrives
    command.ReplyMessage = nmRMC;
    command.ReplyTimeOut = 5000;
    command.Text = "ASK";
    command.OnAck = [&](int32_t index) { acks.push_back(index); };
    command.OnReply = [&](const std::string& text) { replies.push_back(text); };
    link.QueueCommandRecord(command);

    // The command has not been written yet, so this RMC does not count as its reply.
    PollWith(Rmc(1.0)); // arrived before ASK was written: does not count
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(link.CommandCount(), 1u);

    // The same message index from another decoder does not match either.
    auto other = std::make_unique<TNMEADecoding>();
    // A second decoder with its own record, bound only to the RMC latitude. Its RMC index equals
    // the link's, but the RMC arrives through the link's decoder.
    TNmeaRmcRecord record;
    other->RmcRecord = &record;
    other->BindField(nmRMC, &record.Latitude, mfDouble, 3);
    TPortCommand foreign = command;
    foreign.Decoder = other.get();
    link.ClearCommands();
    link.QueueCommandRecord(foreign);
    link.Poll();
    PollWith(Rmc(1.0));
    EXPECT_TRUE(replies.empty());

    link.ClearCommands();
    link.QueueCommandRecord(command);
    link.Poll();
    PollWith(Rmc(2.0));
    // The reply callback receives the command's text. OnAck is never called because the ZDA ack
    // message does not arrive.
    EXPECT_EQ(replies, (std::vector<std::string>{"ASK"}));
    EXPECT_TRUE(acks.empty());
    EXPECT_EQ(link.CommandCount(), 0u);
}

TEST_F(ReceiverPort, FitterFiresFirstThenAtKeyPointsOrEvery15Seconds) {
    EXPECT_FALSE(link.FeedFitter()); // no position yet
    // Same slopes as the fitter tests' straight line, one step per second of virtual time.
    auto fixAt = [&](int s) {
        link.Position.Latitude = 52.0 + 1e-5 * s;
        link.Position.Longitude = 5.0 + 2e-5 * s;
        link.Position.Height = 100;
        link.Position.PositionTime = 45000.0 + s / 86400.0;
    };
    fixAt(0);
    EXPECT_TRUE(link.FeedFitter()); // the force window starts expired
    ASSERT_NE(link.FitterSet(), nullptr);
    int fires = 0;
    for (int s = 1; s <= 16; ++s) {
        clock.Advance(1000);
        fixAt(s);
        if (link.FeedFitter()) {
            ++fires;
            // On a straight line the only fire after the first comes at 16 s, the first step past
            // a 15-second window.
            EXPECT_EQ(s, 16) << "a straight line fires only when forced";
        }
    }
    EXPECT_EQ(fires, 1);
}

TEST_F(ReceiverPort, CaptureCollectsTextForItsWindowOnce) {
    link.StartInfoCapture();
    PollWith("VERSION 1.2 of the receiver\r\n" + Rmc(1.0));
    // While capturing, text is collected instead of decoded.
    EXPECT_TRUE(latitudes.empty()); // captured, not decoded
    EXPECT_FALSE(link.CheckInfoCaptureDone());
    // The window ends after 3500 ms. CheckInfoCaptureDone reports true once, and the captured text
    // comes back in order with nothing left held.
    clock.Advance(3501);
    EXPECT_TRUE(link.CheckInfoCaptureDone());
    EXPECT_FALSE(link.CheckInfoCaptureDone());
    const std::string text = link.TakeCapturedText();
    EXPECT_EQ(text, "VERSION 1.2 of the receiver\r\n" + Rmc(1.0));
    EXPECT_EQ(link.HeldText(), "");
}
