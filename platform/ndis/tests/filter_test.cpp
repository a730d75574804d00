// Filter registration, the module state machine, and the receive and send
// paths through the feeder, with a small filter driver on top.
#include "sieve.h"
#include "support.h"

namespace {

using Packet = ndis::Feeder::Packet;

// Builds a frame of 14 bytes Ethernet, 20 IPv4 and 8 UDP header, hence the 42. Only the bytes set
// below are filled; lengths and checksums stay zero. An ihl of 6 changes the header length field
// alone, and the ports do not move.
std::vector<uint8_t> Udp(USHORT dstPort, size_t payload, uint8_t ihl = 5) {
  std::vector<uint8_t> f(42 + payload, 0);
  f[12] = 0x08;
  f[14] = static_cast<uint8_t>(0x40 | ihl);
  f[23] = 17;
  f[34] = 0x13;
  f[35] = 0x88;
  // Network byte order, high byte first: port 53 becomes 0x00, 0x35.
  f[36] = static_cast<uint8_t>(dstPort >> 8);
  f[37] = static_cast<uint8_t>(dstPort);
  // Since 7 is odd, the pattern repeats only after 256 bytes, so a lost or misplaced segment shows
  // up in a comparison.
  for (size_t i = 0; i < payload; ++i) f[42 + i] = static_cast<uint8_t>(i * 7);
  return f;
}
// The frame cut into MDL segments at the given offsets.
Packet Split(const std::vector<uint8_t>& f, std::vector<size_t> cuts = {}) {
  Packet p;
  size_t from = 0;
  // The frame's end is the last cut, so no cuts give one segment. Offsets must rise and stay
  // within the frame: {42, 60, 99} on 142 bytes gives segments of 42, 18, 39 and 43.
  cuts.push_back(f.size());
  for (size_t c : cuts) {
    p.emplace_back(f.begin() + from, f.begin() + c);
    from = c;
  }
  return p;
}

struct Loaded : ::testing::Test {
  std::unique_ptr<ndis::Driver> driver;
  void SetUp() override {
    // A global that one test switches on, so it has to be reset for the next.
    sieve::gReplies = false;
    NTSTATUS st;
    driver = ndis::Driver::Load(sieve::DriverEntry, &st);
    ASSERT_EQ(st, STATUS_SUCCESS);
  }
  void TearDown() override {
    if (driver) {
      EXPECT_EQ(driver->Unload(), "");
    }
  }
};

TEST_F(Loaded, LifecycleFromAttachToDetachLeavesNoPool) {
  {
    // The inner scope destroys the feeder before TearDown unloads the driver.
    ndis::Feeder feeder;
    ASSERT_EQ(feeder.Attach(), NDIS_STATUS_SUCCESS);
    feeder.ReceiveOne(Split(Udp(sieve::kPort, 10)));  // paused: returned unseen
    EXPECT_EQ(sieve::gStats.consumed, 0);
    // Even a paused filter has to give the list back; it just does not look at the frame.
    EXPECT_EQ(feeder.returnedLists(), 1u);
    EXPECT_TRUE(feeder.passedUp().empty());
    ASSERT_EQ(feeder.Restart(), NDIS_STATUS_SUCCESS);
    feeder.ReceiveOne(Split(Udp(sieve::kPort, 10)));
    EXPECT_EQ(sieve::gStats.consumed, 1);
    ASSERT_EQ(feeder.Pause(), NDIS_STATUS_SUCCESS);
    feeder.ReceiveOne(Split(Udp(sieve::kPort, 10)));
    EXPECT_EQ(sieve::gStats.consumed, 1);
    // A second round shows that a paused filter can be restarted and paused again before the
    // detach.
    ASSERT_EQ(feeder.Restart(), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(feeder.Pause(), NDIS_STATUS_SUCCESS);
    feeder.Detach();
    EXPECT_FALSE(feeder.attached());
  }
}

struct MediumCase {
  NDIS_MEDIUM medium;
  NDIS_STATUS status;
};
class AttachMedium : public Loaded, public ::testing::WithParamInterface<MediumCase> {};
// The attach status has to come through unchanged, and a refused attach must not leave the feeder
// attached.
TEST_P(AttachMedium, OnlyEthernetAndWanAttach) {
  ndis::Feeder::Options o;
  o.medium = GetParam().medium;
  ndis::Feeder feeder(o);
  EXPECT_EQ(feeder.Attach(), GetParam().status);
  EXPECT_EQ(feeder.attached(), GetParam().status == NDIS_STATUS_SUCCESS);
}
INSTANTIATE_TEST_SUITE_P(Media, AttachMedium,
                         ::testing::Values(MediumCase{NdisMedium802_3, NDIS_STATUS_SUCCESS},
                                           MediumCase{NdisMediumWan, NDIS_STATUS_SUCCESS},
                                           MediumCase{NdisMediumWirelessWan, NDIS_STATUS_SUCCESS},
                                           MediumCase{NdisMediumNative802_11, STATUS_INVALID_PARAMETER}));

// What becomes of one indication: passed up, given back, consumed.
struct ReceiveCase {
  const char* name;
  // Three levels: a chain of lists, the packets of each list, and the MDL segments of each packet.
  std::vector<std::vector<Packet>> lists;
  ULONG flags;
  size_t up;        // frames the protocols saw
  size_t returned;  // lists the filter gave back
  // Counts frames, while returned counts lists, so the two differ when a list holds several
  // frames.
  int consumed;
};
void PrintTo(const ReceiveCase& c, std::ostream* o) { *o << c.name; }
class ReceivePath : public Loaded, public ::testing::WithParamInterface<ReceiveCase> {};

// Attach and Restart come first because a filter that has not been restarted hands lists back
// without looking at them.
TEST_P(ReceivePath, ConsumesPassesUpAndReturns) {
  const ReceiveCase& c = GetParam();
  ndis::Feeder feeder;
  ASSERT_EQ(feeder.Attach(), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(feeder.Restart(), NDIS_STATUS_SUCCESS);
  feeder.Receive(c.lists, c.flags);
  EXPECT_EQ(feeder.passedUp().size(), c.up);
  EXPECT_EQ(feeder.returnedLists(), c.returned);
  EXPECT_EQ(sieve::gStats.consumed, c.consumed);
}
// The two frames are both 142 bytes and differ only in the destination port.
const Packet kOurs = Split(Udp(sieve::kPort, 100));
const Packet kOther = Split(Udp(53, 100));
// A mixed list is not taken apart: one frame is consumed, yet both go up. In the chain of three,
// two lists are consumed and one goes up, and all three come back. With the resources flag the
// lists stay with the sender of the indication, so none are returned. A cut at 20 falls inside the
// IP header and sends the frame up, while a first cut at 42 leaves the headers in one piece.
INSTANTIATE_TEST_SUITE_P(
    Receive, ReceivePath,
    ::testing::Values(
        ReceiveCase{"ConsumedListIsReturned", {{kOurs}}, 0, 0, 1, 1},
        ReceiveCase{"OtherPortGoesUp", {{kOther}}, 0, 1, 1, 0},
        ReceiveCase{"IpOptionsGoUp", {{Split(Udp(sieve::kPort, 100, 6))}}, 0, 1, 1, 0},
        // The up list comes back through the filter's return handler.
        ReceiveCase{"MixedListGoesUpWhole", {{kOurs, kOther}}, 0, 2, 1, 1},
        ReceiveCase{"ChainOfThree", {{kOurs}, {kOther}, {kOurs}}, 0, 1, 3, 2},
        ReceiveCase{"HeaderSplitIsNotContiguous", {{Split(Udp(sieve::kPort, 100), {20})}}, 0, 1, 1, 0},
        ReceiveCase{"PayloadSplitIsConsumed", {{Split(Udp(sieve::kPort, 100), {42, 60, 99})}}, 0, 0, 1, 1},
        ReceiveCase{"ResourcesFlagReturnsNothing", {{kOurs}, {kOther}}, NDIS_RECEIVE_FLAGS_RESOURCES, 1, 0, 1}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Loaded, PayloadSplitOverMdlsIsCopiedWhole) {
  ndis::Feeder feeder;
  feeder.Attach();
  feeder.Restart();
  std::vector<uint8_t> f = Udp(sieve::kPort, 1440);
  // The 1440 payload bytes arrive in segments of 1, 657, 700 and 82, so the copy has to cross
  // three boundaries.
  feeder.ReceiveOne(Split(f, {42, 43, 700, 1400}));
  ASSERT_EQ(sieve::gStats.payloads.size(), 1u);
  EXPECT_EQ(sieve::gStats.payloads[0], std::vector<uint8_t>(f.begin() + 42, f.end()));
}

TEST_F(Loaded, ReceivesBelowDispatchTakeTheRaisingLockPath) {
  ndis::Feeder feeder;
  feeder.Attach();
  feeder.Restart();
  // The same outcome is expected as at dispatch level: one frame consumed, one passed up.
  feeder.Receive({{kOurs}, {kOther}}, 0, /*atDispatch=*/false);
  EXPECT_EQ(sieve::gStats.consumed, 1);
  EXPECT_EQ(feeder.passedUp().size(), 1u);
}

TEST_F(Loaded, ProtocolSendsPassDownAndCompleteInOrder) {
  ndis::Feeder feeder;
  feeder.Attach();
  feeder.Restart();
  feeder.Send({Split(Udp(1, 10)), Split(Udp(2, 20))});
  ASSERT_EQ(feeder.sent().size(), 2u);
  // Compares the whole frame, which checks both the order of the sends and that the filter left
  // the bytes alone.
  EXPECT_EQ(feeder.sent()[1], Udp(2, 20));
  EXPECT_EQ(feeder.completedSends(), (std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS, NDIS_STATUS_SUCCESS}));
}

TEST_F(Loaded, OwnFramesAreFreedAndProtocolSendsCompletedFromOneMixedCompletion) {
  ndis::Feeder::Options o;
  // Holds the completions back, so that the filter's own frame and the protocols' frames pile up
  // for one call.
  o.completeSendsAtOnce = false;
  ndis::Feeder feeder(o);
  feeder.Attach();
  feeder.Restart();
  sieve::gReplies = true;
  feeder.Send({Split(Udp(1, 10))});
  feeder.ReceiveOne(kOurs);  // the filter answers with a frame of its own
  feeder.Send({Split(Udp(2, 10))});
  ASSERT_EQ(feeder.sent().size(), 3u);
  // Protocol frames here are 42 + 10 = 52 bytes, so one of 62 can only be the filter's own.
  EXPECT_EQ(feeder.sent()[1].size(), 62u);
  EXPECT_TRUE(feeder.completedSends().empty());
  feeder.CompleteSends();  // one completion call: protocol, own, protocol
  EXPECT_EQ(sieve::gStats.ownCompleted, 1);
  // Two of the three: the filter has to keep its own frame out of what it reports to the
  // protocols.
  EXPECT_EQ(feeder.completedSends().size(), 2u);
  feeder.Pause();
}

// Uses the frame for another port because it goes up and can be held there; a consumed one would
// be back before the pause.
TEST_F(Loaded, PauseWhileProtocolsHoldReceivedListsStops) {
  EXPECT_STOP(
      {
        ndis::Feeder feeder;
        feeder.Attach();
        feeder.Restart();
        feeder.setHoldReceives(true);
        feeder.ReceiveOne(kOther);
        feeder.Pause();
      },
      "pause completed with lists outstanding");
}

// Registration refuses characteristics the layer cannot use.
struct RegisterCase {
  const char* name;
  // Damages one field of otherwise valid characteristics. The lambdas capture nothing, so they
  // convert to this plain function pointer.
  void (*spoil)(NDIS_FILTER_DRIVER_CHARACTERISTICS&);
  NDIS_STATUS status;
};
void PrintTo(const RegisterCase& c, std::ostream* o) { *o << c.name; }
// Nothing is attached in the registration test, so these handlers only have to be present.
NDIS_STATUS NoAttach(NDIS_HANDLE, NDIS_HANDLE, NDIS_FILTER_ATTACH_PARAMETERS*) { return NDIS_STATUS_FAILURE; }
void NoDetach(NDIS_HANDLE) {}
NDIS_STATUS NoRestart(NDIS_HANDLE, NDIS_FILTER_RESTART_PARAMETERS*) { return NDIS_STATUS_SUCCESS; }
NDIS_STATUS NoPause(NDIS_HANDLE, NDIS_FILTER_PAUSE_PARAMETERS*) { return NDIS_STATUS_SUCCESS; }
// Registration is expected to fail with the very status this handler returns.
NDIS_STATUS RefuseOptions(NDIS_HANDLE, NDIS_HANDLE) { return STATUS_INVALID_PARAMETER; }

// Does not build on Loaded, because the test registers directly with a driver object of its own.
class Register : public ::testing::TestWithParam<RegisterCase> {};
TEST_P(Register, ChecksTheCharacteristics) {
  NDIS_FILTER_DRIVER_CHARACTERISTICS c{};
  c.Header = {NDIS_OBJECT_TYPE_FILTER_DRIVER_CHARACTERISTICS, 1, sizeof c};
  c.MajorNdisVersion = 6;
  c.AttachHandler = NoAttach;
  c.DetachHandler = NoDetach;
  c.RestartHandler = NoRestart;
  c.PauseHandler = NoPause;
  GetParam().spoil(c);
  DRIVER_OBJECT d{};
  NDIS_HANDLE h = nullptr;
  NDIS_STATUS st = NdisFRegisterFilterDriver(&d, &d, &c, &h);
  EXPECT_EQ(st, GetParam().status);
  if (st == NDIS_STATUS_SUCCESS) {
    NDIS_HANDLE second;
    // One driver object can hold one registration at a time; the first is then removed so that it
    // does not outlive d.
    EXPECT_EQ(NdisFRegisterFilterDriver(&d, &d, &c, &second), NDIS_STATUS_FAILURE);
    NdisFDeregisterFilterDriver(h);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Characteristics, Register,
    ::testing::Values(
        RegisterCase{"Valid", [](auto&) {}, NDIS_STATUS_SUCCESS},
        RegisterCase{"WrongHeader", [](auto& c) { c.Header.Type = NDIS_OBJECT_TYPE_DEFAULT; },
                     NDIS_STATUS_BAD_CHARACTERISTICS},
        RegisterCase{"WrongVersion", [](auto& c) { c.MajorNdisVersion = 5; }, NDIS_STATUS_BAD_VERSION},
        RegisterCase{"NoPauseHandler", [](auto& c) { c.PauseHandler = nullptr; },
                     NDIS_STATUS_BAD_CHARACTERISTICS},
        RegisterCase{"OptionsRefused", [](auto& c) { c.SetOptionsHandler = RefuseOptions; },
                     STATUS_INVALID_PARAMETER}),
    [](const auto& i) { return std::string(i.param.name); });

// OID requests through the filter's clone-and-pass-down path.
struct OidCase {
  const char* name;
  NDIS_REQUEST_TYPE type;
  NDIS_OID oid;
  ULONG length;
  bool pend;
  NDIS_STATUS status;
  ULONG bytes;      // written (query) or read (set)
  // Stays at 128 except after a successful set, which writes the 256 held in value.
  ULONG lookahead;  // the adapter's value afterwards
};
void PrintTo(const OidCase& c, std::ostream* o) { *o << c.name; }
class OidPath : public Loaded, public ::testing::WithParamInterface<OidCase> {};

// Follows one request through the filter. Whether the adapter answers at once or later, the caller
// must see a single completion, for its own request and not for the filter's clone.
TEST_P(OidPath, CompletesOnceWithTheAdaptersAnswer) {
  const OidCase& c = GetParam();
  ndis::Feeder feeder;
  feeder.Attach();
  feeder.Restart();
  feeder.setPendOids(c.pend);
  // Serves as the input of a set and as the output buffer of a query.
  ULONG value = 256;
  NDIS_OID_REQUEST r{};
  r.Header = {NDIS_OBJECT_TYPE_OID_REQUEST, 1, sizeof r};
  r.RequestType = c.type;
  // The query and set members of the union begin with the same fields, so filling the query side
  // also prepares a set.
  r.DATA.QUERY_INFORMATION.Oid = c.oid;
  r.DATA.QUERY_INFORMATION.InformationBuffer = &value;
  r.DATA.QUERY_INFORMATION.InformationBufferLength = c.length;
  EXPECT_EQ(feeder.Request(&r), NDIS_STATUS_PENDING);  // the filter always pends
  // An adapter that answers at once has completed the request before Request returns; a pended one
  // has completed nothing yet.
  EXPECT_EQ(feeder.completedOids().empty(), c.pend);
  // Finishes a pended request. For one already answered it must add nothing, which the size check
  // below confirms.
  feeder.CompleteOids();
  auto done = feeder.completedOids();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].first, &r);
  EXPECT_EQ(done[0].second, c.status);
  ULONG bytes = c.type == NdisRequestSetInformation ? r.DATA.SET_INFORMATION.BytesRead
                                                    : r.DATA.QUERY_INFORMATION.BytesWritten;
  EXPECT_EQ(bytes, c.bytes);
  EXPECT_EQ(feeder.lookahead(), c.lookahead);
  // The two-byte buffer cannot hold the four-byte value, so nothing is written and the needed size
  // is reported instead.
  if (c.status == NDIS_STATUS_INVALID_LENGTH) {
    EXPECT_EQ(r.DATA.QUERY_INFORMATION.BytesNeeded, 4u);
  }
  feeder.Pause();
}
// Success and failure each occur with and without pending across these cases, so an error has to
// travel back along both ways.
INSTANTIATE_TEST_SUITE_P(
    Oids, OidPath,
    ::testing::Values(
        OidCase{"QueryAtOnce", NdisRequestQueryInformation, OID_GEN_MAXIMUM_FRAME_SIZE, 4, false, NDIS_STATUS_SUCCESS, 4, 128},
        OidCase{"SetPended", NdisRequestSetInformation, OID_GEN_CURRENT_LOOKAHEAD, 4, true, NDIS_STATUS_SUCCESS, 4, 256},
        OidCase{"ShortBuffer", NdisRequestQueryInformation, OID_GEN_CURRENT_LOOKAHEAD, 2, false, NDIS_STATUS_INVALID_LENGTH, 0, 128},
        OidCase{"Unsupported", NdisRequestQueryInformation, 0x00FFFFFF, 4, true, NDIS_STATUS_NOT_SUPPORTED, 0, 128}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
