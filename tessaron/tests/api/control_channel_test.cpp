// The control channel of a connected device: register and memory commands
// against a camera that answers, answers wrongly, late or never; the
// watched restart write; and the heartbeat that keeps control.
#include <gtest/gtest.h>

#include "api/DeviceFixture.h"

namespace tsx {
namespace {

using namespace test;
using namespace std::chrono_literals;
using gvcp::Command;
namespace reg = gvcp::reg;
namespace status = gvcp::status;

constexpr uint32_t kWidth = 0xA000, kHeight = 0xA004;
// Preloaded into status variables. Finding it there after a call shows that the call left the
// caller's status alone.
constexpr int32_t kUntouched = 0x1234;

// A connected camera with short command waits: three tries of 400 ms.
class ControlChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    TSX_REQUIRE_NETNS();
    rig = std::make_unique<DeviceRig>();
    ASSERT_TRUE(rig->found());
    rig->In([&] { ASSERT_TRUE(rig->device().Connect()); });
    // The counts of 3 expected below rest on this ratio: 1.2 s in all at 0.4 s a try gives 3
    // tries. Changing either number changes how many commands and log records a failing call
    // leaves.
    ASSERT_TRUE(rig->api().SetCommandWaitTime(1.2, 0.4));
    // Connecting exchanges commands of its own. They are dropped here so that a test counts from
    // an empty history.
    rig->camera().clearHistory();
  }
  void SetFaults(gigecam::Faults f) { rig->camera().setFaults(f); }
  CDevice& device() { return rig->device(); }
  std::unique_ptr<DeviceRig> rig;
};

TEST_F(ControlChannel, RegistersAndMemoryOnTheWire) {
  rig->In([&] {
    int32_t status = kUntouched;
    ASSERT_TRUE(device().SetRegister(kWidth, 800, &status));
    EXPECT_EQ(status, 0);
    uint32_t value = 0;
    ASSERT_TRUE(device().GetRegister(kWidth, &value, &status));
    EXPECT_EQ(value, 800u);

    // Several registers in one READREG and one WRITEREG.
    const uint32_t addresses[] = {kWidth, kHeight};
    const uint32_t values[] = {1024, 600};
    uint16_t written = 0;
    ASSERT_TRUE(device().SetRegisterMulti(2, addresses, values, &written, &status));
    EXPECT_EQ(written, 2);
    uint32_t read[2] = {};
    ASSERT_TRUE(device().GetRegisterMulti(2, addresses, read, &status));
    EXPECT_EQ(read[0], 1024u);
    EXPECT_EQ(read[1], 600u);
    // The earlier single read also started at kWidth, so the last match is the one with two
    // registers. Its length field at byte 4 counts the payload without the header: 2 addresses of
    // 4 bytes make 8.
    const auto multiRead = rig->Commands(Command::ReadReg, kWidth).back();
    EXPECT_EQ(gvcp::LoadBe16(&multiRead.bytes[4]), 8);

    // Memory: 536 bytes in one READMEM; a length that is no multiple of 4
    // reads the next multiple and returns what was asked for.
    std::vector<uint8_t> block(536);
    ASSERT_TRUE(device().GetMemory(reg::kFirstUrl, 536, block.data(), &status));
    EXPECT_EQ(block, rig->camera().readMemory(reg::kFirstUrl, 536));
    // The buffer holds exactly the 6 bytes asked for, while 8 travel on the wire. The call has to
    // cut the answer down before it copies.
    uint8_t six[6] = {};
    ASSERT_TRUE(device().GetMemory(reg::kManufacturerName, 6, six));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(six), 6), "Olvara");
    const auto memoryReads = rig->Commands(Command::ReadMem);
    // A READMEM command carries its address at bytes 8 to 11, two reserved bytes, and the byte
    // count at 14: here 6 rounded up to 8.
    EXPECT_EQ(gvcp::LoadBe16(&memoryReads.back().bytes[14]), 8);
    EXPECT_EQ(memoryReads.back().bytes[12] | memoryReads.back().bytes[13], 0);  // reserved

    // Seven letters and the terminating null make 8 bytes. Writes are not rounded up as reads are,
    // so the length must itself be a multiple of 4.
    const uint8_t name[8] = {'r', 'i', 'g', '-', 'o', 'n', 'e', 0};
    ASSERT_TRUE(device().SetMemory(reg::kUserDefinedName, 8, name, &status));
    EXPECT_EQ(rig->Commands(Command::WriteMem).size(), 1u);
    EXPECT_EQ(rig->camera().readMemory(reg::kUserDefinedName, 8), std::vector<uint8_t>(name, name + 8));
  });
}

TEST_F(ControlChannel, RequestsThatCannotBeSent) {
  rig->In([&] {
    // The expected status separates two kinds of refusal: calls that report an invalid parameter,
    // and calls that return false without touching the status.
    struct Case {
      const char* what;
      std::function<bool(int32_t*)> call;
      int32_t status;  // after the call
    };
    // Larger than the longest length tried below, so every request has real memory behind it.
    std::vector<uint8_t> buffer(600);
    // One more register than fits: 136 addresses of 4 bytes are 544 bytes, as are 68 address and
    // value pairs of 8. The limit is 540, which a memory answer of 536 bytes plus its 4-byte
    // address just fills.
    const std::vector<uint32_t> many(136, kWidth);
    std::vector<uint32_t> values(136);
    CControlChannel& channel = *device().GetControlChannel();
    // The device and its channel differ on odd lengths. The device rounds a read of 6 up to 8,
    // while the channel refuses it. A read of 537 fails on the device because the next multiple of
    // 4 is 540, already past 536.
    const Case cases[] = {
        {"memory read of 537", [&](int32_t* s) { return device().GetMemory(0, 537, buffer.data(), s); },
         status::kInvalidParameter},
        {"channel read of 540", [&](int32_t* s) { return channel.ReadMemory(0, 540, buffer.data(), s, 0, true); },
         status::kInvalidParameter},
        {"memory write of 6", [&](int32_t* s) { return device().SetMemory(0, 6, buffer.data(), s); },
         status::kInvalidParameter},
        {"channel read of 6", [&](int32_t* s) { return channel.ReadMemory(0, 6, buffer.data(), s, 0, true); },
         kUntouched},
        {"136 registers", [&](int32_t* s) { return device().GetRegisterMulti(136, many.data(), values.data(), s); },
         status::kInvalidParameter},
        {"68 pairs", [&](int32_t* s) { return device().SetRegisterMulti(68, many.data(), values.data(), nullptr, s); },
         status::kInvalidParameter},
        {"no time for a try", [&](int32_t* s) { return device().GetRegister(kWidth, &values[0], s, 0.0004); },
         kUntouched},
        {"negative timeout", [&](int32_t* s) { return device().GetRegister(kWidth, &values[0], s, -1); }, kUntouched},
    };
    for (const Case& c : cases) {
      int32_t s = kUntouched;
      EXPECT_FALSE(c.call(&s)) << c.what;
      EXPECT_EQ(s, c.status) << c.what;
    }
    // Every case must be turned down before anything is sent, so the camera has seen no command at
    // all.
    EXPECT_TRUE(rig->camera().history().empty());
  });
}

TEST_F(ControlChannel, AWriteWithoutAcknowledgeReturnsAtOnceAReadWithoutOneNever) {
  rig->In([&] {
    int32_t status = kUntouched;
    EXPECT_TRUE(device().SetRegister(kWidth, 960, &status, 0, false));
    EXPECT_EQ(status, 0);
    // Success without an acknowledge says only that the command was sent. The camera may not have
    // handled it yet, so the register is polled.
    ASSERT_TRUE(WaitFor([&] { return rig->camera().readRegister(kWidth) == 960; }));
    EXPECT_EQ(rig->Commands(Command::WriteReg, kWidth).front().flags, 0);

    uint32_t value = 0;
    status = kUntouched;
    // With no acknowledge requested there is nothing to carry the value back. The call uses up its
    // tries and fails, and the status stays as it was.
    EXPECT_FALSE(device().GetRegister(kWidth, &value, &status, 0, false));
    EXPECT_EQ(status, kUntouched);
    const auto reads = rig->Commands(Command::ReadReg, kWidth);
    ASSERT_EQ(reads.size(), 3u);  // each try sent, none answered
    EXPECT_EQ(reads[0].flags, 0);
    // Each try is a new request with its own id, so a late answer to one try cannot be taken for
    // the answer to the next.
    EXPECT_NE(reads[0].reqId, reads[1].reqId);
  });
}

// Faulty answers: what the caller sees, how often the camera was asked, and
// how many log records the answers left.
struct AnswerCase {
  const char* name;
  gigecam::Faults faults;
  uint32_t address;
  bool succeeds;
  // kUntouched where no acceptable answer arrived, kError where the camera did answer but gave no
  // value.
  int32_t status;
  std::size_t commands;  // 0: not counted
  const char* log;  // expected once per answer
  std::size_t logs;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// Lets a table entry build its faults within one expression, starting from the defaults and
// changing just the fields that matter.
gigecam::Faults Faults(const std::function<void(gigecam::Faults&)>& set) {
  gigecam::Faults f;
  set(f);
  return f;
}

// The inherited SetUp runs for each case, so every case starts with a new camera, a new connection
// and an empty history.
class ControlChannelAnswers : public ControlChannel, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ControlChannelAnswers, OfASingleRegisterRead) {
  const AnswerCase& c = GetParam();
  // Set after SetUp has connected, so the faults meet the register read and not the connection
  // itself.
  SetFaults(c.faults);
  rig->In([&] {
    // A recognisable value that a failed read must leave in place.
    uint32_t value = 0xDEAD;
    int32_t status = kUntouched;
    EXPECT_EQ(device().GetRegister(c.address, &value, &status), c.succeeds);
    EXPECT_EQ(status, c.status);
    if (!c.succeeds) {
      EXPECT_EQ(value, 0xDEADu);
    }
    if (c.commands) {
      EXPECT_EQ(rig->Commands(Command::ReadReg, c.address).size(), c.commands);
    }
    if (c.log) {
      EXPECT_EQ(rig->LogCount(c.log), c.logs);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlChannelAnswers,
    ::testing::Values(
        // The camera refuses without a value: the read reports a plain error,
        // the log the camera's status.
        AnswerCase{"DeviceErrorIsRetried", {}, 0x0A04, false, status::kError, 3,
                   "TessaronApiCmd: Reading from register failed. Status = GEV_STATUS_INVALID_ADDRESS", 3},
        AnswerCase{"BusyIsRetried", Faults([](gigecam::Faults& f) {
                     // Each of the three tries is answered with busy, which gives three commands
                     // and three log records.
                     f.overrideStatus = true;
                     f.status = status::kBusy;
                   }),
                   kWidth, false, status::kError, 3, "TessaronApiCmd: Reading from register failed. Status = GEV_STATUS_BUSY",
                   3},
        AnswerCase{"ShortAnswerIsNoValue", Faults([](gigecam::Faults& f) {
                     // Eight bytes are the acknowledge header alone. Its status still says
                     // success, which is why the log names GEV_STATUS_SUCCESS although the read
                     // fails for want of a value.
                     f.truncateTo = 8;
                     f.only = {Command::ReadReg};
                   }),
                   kWidth, false, status::kError, 3,
                   "TessaronApiCmd: Reading from register failed. Status = GEV_STATUS_SUCCESS", 3},
        AnswerCase{"AnswerToAnOlderRequestIsIgnored", Faults([](gigecam::Faults& f) { f.ackIdOffset = -1; }), kWidth,
                   false, kUntouched, 3, nullptr, 0},
        AnswerCase{"SilenceTimesOut", Faults([](gigecam::Faults& f) { f.silent = true; }), kWidth, false, kUntouched, 3,
                   nullptr, 0},
        AnswerCase{"LostAnswersAreRetried", Faults([](gigecam::Faults& f) {
                     // With half the answers lost, three tries in a row fail with a chance of 1 in
                     // 8. The read succeeds only while the seed avoids that, and the number of
                     // tries is left unchecked.
                     f.ackLoss = 0.5;
                     f.seed = 3;
                     f.only = {Command::ReadReg};
                   }),
                   kWidth, true, 0, 0, nullptr, 0},
        AnswerCase{"DuplicatedAnswersAreHarmless", Faults([](gigecam::Faults& f) { f.duplicates = 2; }), kWidth, true,
                   0, 1, nullptr, 0},
        AnswerCase{"APendingAcknowledgeIsNoAnswer", Faults([](gigecam::Faults& f) {
                     // The real answer comes after 100 ms, well within the 400 ms of the first
                     // try. One command in the history shows that the pending acknowledge neither
                     // ended the wait nor caused a retry.
                     f.delay = 100ms;
                     f.pendingAck = true;
                     f.only = {Command::ReadReg};
                   }),
                   kWidth, true, 0, 1, nullptr, 0}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(ControlChannel, AShortWriteOfSeveralRegistersReportsHowManyWereWritten) {
  rig->In([&] {
    // The third register is read-only: the camera stops there.
    const uint32_t addresses[] = {kWidth, kHeight, reg::kGvcpCapability};
    const uint32_t values[] = {320, 240, 0};
    uint16_t written = 0;
    int32_t status = kUntouched;
    EXPECT_FALSE(device().SetRegisterMulti(3, addresses, values, &written, &status));
    // Every try writes the first two registers again. The count is that of a single try, so it is
    // 2 and not the 6 that three tries would add up to.
    EXPECT_EQ(written, 2);
    EXPECT_EQ(status, status::kError);
    EXPECT_EQ(rig->LogCount("TessaronApiCmd: Writing to register failed. Status = GEV_STATUS_WRITE_PROTECT"), 3u);
  });
}

TEST_F(ControlChannel, FailedReadsReportAPlainErrorAndLogTheCamerasStatus) {
  // Only kHeight is refused. Both reads below start at the readable kWidth and fail because they
  // also cover 0xA004.
  SetFaults(Faults([](gigecam::Faults& f) { f.registerStatus = {{kHeight, status::kAccessDenied}}; }));
  rig->In([&] {
    struct Case {
      const char* name;
      std::function<bool(int32_t*)> read;
      const char* log;
    } cases[] = {
        {"registers", [&](int32_t* s) {
           const uint32_t addresses[] = {kWidth, kHeight};
           uint32_t values[2];
           return device().GetRegisterMulti(2, addresses, values, s);
         },
         "TessaronApiCmd: Reading from register failed. Status = GEV_STATUS_ACCESS_DENIED"},
        {"memory", [&](int32_t* s) {
           uint8_t bytes[8];
           return device().GetMemory(kWidth, 8, bytes, s);
         },
         "TessaronApiCmd: Reading from memory failed. Status = GEV_STATUS_ACCESS_DENIED"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      int32_t status = kUntouched;
      EXPECT_FALSE(c.read(&status));
      EXPECT_EQ(status, status::kError);
      // The two cases log different texts, register and memory, so each count is 3 even though the
      // sink is shared.
      EXPECT_EQ(rig->LogCount(c.log), 3u);
      // The caller gets just kError. The camera's own code remains available from the channel.
      EXPECT_EQ(device().GetControlChannel()->LastDeviceStatus(), status::kAccessDenied);
    }
  });
}

TEST_F(ControlChannel, AnAcknowledgedRestartWriteEndsTheConnection) {
  rig->In([&] {
    EXPECT_TRUE(device().SetRegister(reg::kDeviceRestart, 1));
    // The disconnect need not be complete when the write returns, so the test waits for it before
    // it looks at the events and the heartbeat.
    ASSERT_TRUE(WaitFor([&] { return !device().IsConnected(); }));
    EXPECT_EQ(rig->sink().Disconnected(), 1);
    EXPECT_FALSE(device().GetControlChannel()->IsHeartbeatRunning());
    EXPECT_EQ(rig->camera().counters().restarts, 1u);
  });
}

TEST(ControlChannelReset, TheRegisterThatDeviceResetWritesIsWatched) {
  TSX_REQUIRE_NETNS();
  // A description whose reset command writes another register than 0xA170.
  DeviceRig rig([](gigecam::CameraConfig& c) {
    // Replaces the first match only, and leaves the description unchanged if the text is not
    // found.
    c.xml = DescriptionWith("<Address>0xA170</Address>", "<Address>0xA040</Address>");
  });
  ASSERT_TRUE(rig.found());
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    // The same address is written twice in this test. Written directly before any reset it is
    // harmless; written by the DeviceReset command it ends the connection, because the command
    // makes it the watched register.
    EXPECT_TRUE(rig.device().SetRegister(0xA040, 1));  // an ordinary write
    EXPECT_TRUE(rig.device().IsConnected());
    EXPECT_TRUE(rig.device().CommandNodeExecute("DeviceReset"));
    ASSERT_TRUE(WaitFor([&] { return !rig.device().IsConnected(); }));
    EXPECT_EQ(rig.device().GetWatchedRegister(), 0xA040u);
    EXPECT_FALSE(rig.device().IsResetPending());
  });
}

TEST(Heartbeat, BeatsKeepControlAndASilentCameraIsLostAfterThreeMore) {
  TSX_REQUIRE_NETNS();
  DeviceRig rig;
  ASSERT_TRUE(rig.found());
  rig.api().SetHeartbeatTime(0.2);  // no device is connected yet: nothing to write
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    // The camera is given four heartbeat periods before it may drop control: 0.2 s is 200 ms, and
    // 4 x 200 = 800.
    EXPECT_EQ(rig.camera().readRegister(reg::kHeartbeatTimeout), 800u);
    // A beat is a write of the timeout to its own register. The address is at byte 8 and the value
    // at byte 12; filtering on 800 leaves out writes of any other value.
    const auto beats = [&] {
      std::vector<gigecam::CommandRecord> out;
      for (const auto& r : rig.Commands(Command::WriteReg, reg::kHeartbeatTimeout))
        if (gvcp::LoadBe32(&r.bytes[12]) == 800) out.push_back(r);
      return out;
    };
    ASSERT_TRUE(WaitFor([&] { return beats().size() >= 6; }));
    // At most one beat a period, each acknowledged, from the control port.
    const auto b = beats();
    // Starts at the second gap, since the first record can be the write made while connecting,
    // which looks like a beat. 80 ms is far below the 200 ms period and leaves room for uneven
    // scheduling.
    for (std::size_t i = 2; i < b.size(); ++i) EXPECT_GT(b[i].at - b[i - 1].at, 80ms);
    EXPECT_EQ(b.back().flags, gvcp::kFlagAckRequired);
    EXPECT_TRUE(b.back().answered);
    EXPECT_TRUE(rig.camera().controller());

    // Two beats go unanswered, then the camera answers again: the budget
    // is refilled and control stays.
    gigecam::Faults lossy;
    // The camera still receives and records the writes, and only its answers are lost. That is why
    // unanswered beats can be counted in its history.
    lossy.ackLoss = 1.0;
    lossy.only = {Command::WriteReg};
    rig.camera().setFaults(lossy);
    const std::size_t before = beats().size();
    ASSERT_TRUE(WaitFor([&] { return beats().size() >= before + 2; }));
    rig.camera().setFaults({});
    ASSERT_TRUE(WaitFor([&] { return beats().size() >= before + 6; }));
    EXPECT_TRUE(rig.device().IsConnected());
    // Losing two beats out of a budget of three would leave 1. Finding at least 2 shows that an
    // answered beat has refilled it.
    EXPECT_GE(rig.device().GetHeartbeatBudget(), 2);

    // Silence: exactly three more beats, then the device is lost, once.
    gigecam::Faults silent;
    silent.silent = true;
    rig.camera().setFaults(silent);
    const std::size_t atSilence = beats().size();
    ASSERT_TRUE(WaitFor([&] { return !rig.device().IsConnected(); }));
    // Three more periods of 200 ms, time enough for an extra beat or a second loss report to show
    // up in the checks that follow.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(beats().size() - atSilence, 3u);
    EXPECT_EQ(rig.LogCount("TessaronApiCmd: Heartbeat Timeout. Lost connection to device."), 1u);
    EXPECT_EQ(rig.sink().Disconnected(), 1);
    EXPECT_FALSE(rig.device().GetControlChannel()->IsHeartbeatRunning());
  });
}

TEST(Heartbeat, FollowsTheHeartbeatTimeAndStopsWithTheConnection) {
  TSX_REQUIRE_NETNS();
  DeviceRig rig;
  ASSERT_TRUE(rig.found());
  rig.api().SetHeartbeatTime(0.2);  // no device is connected yet: nothing to write
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    EXPECT_TRUE(rig.device().GetControlChannel()->IsHeartbeatRunning());
    // A new heartbeat time is written to the camera, and the beats follow it.
    EXPECT_TRUE(rig.api().SetHeartbeatTime(0.3));
    // The new time reaches the connected camera before the call returns: 4 x 300 ms = 1200, while
    // the beats themselves go out every 300 ms.
    EXPECT_EQ(rig.camera().readRegister(reg::kHeartbeatTimeout), 1200u);
    EXPECT_EQ(rig.device().GetControlChannel()->GetHeartbeatPeriod(), 300u);
    // Drops the earlier writes of 800, so that the loop below can demand 1200 of every remaining
    // record.
    rig.camera().clearHistory();
    ASSERT_TRUE(WaitFor([&] { return rig.Commands(Command::WriteReg, reg::kHeartbeatTimeout).size() >= 2; }));
    for (const auto& beat : rig.Commands(Command::WriteReg, reg::kHeartbeatTimeout))
      EXPECT_EQ(gvcp::LoadBe32(&beat.bytes[12]), 1200u);
    EXPECT_TRUE(rig.device().Disconnect());
    // Checked without waiting: the heartbeat has to be stopped by the time Disconnect returns.
    EXPECT_FALSE(rig.device().GetControlChannel()->IsHeartbeatRunning());
    rig.camera().clearHistory();
    // Longer than one period of 300 ms, so a heartbeat still running would send at least one
    // write. The history was cleared after Disconnect, which keeps any write made by disconnecting
    // out of the check.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(rig.Commands(Command::WriteReg).empty());
  });
}

}  // namespace
}  // namespace tsx
