// The node handle over a small description served by a memory port.
#include <GenApi/GenApi.h>
#include <GenApi/PortImpl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tessaron/INodeInterface.h"

namespace tsx {
namespace {

// Runs the node handle against a GenApi node map loaded from this XML, with its registers held in
// one byte array behind the port Device. The fixture loads the map, connects the port and hands
// out nodes by name. Tests then act on either end: they write through a handle and look at the
// bytes, or put bytes in place and read through a handle. That works because the registers are
// NoCache, so a value put straight into the array is seen by the next read. Registers end at 0x44,
// and the array at 0x50, which a new register must not pass.
const char* const kXml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="T" VendorName="T" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="0" SchemaSubMinorVersion="1" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_0">
  <Category Name="Root"><pFeature>Ranged</pFeature><pFeature>Flag</pFeature></Category>
  <Integer Name="Ranged"><ToolTip>A ranged integer</ToolTip><pValue>RangedReg</pValue><Min>-5</Min><Max>100</Max></Integer>
  <IntReg Name="RangedReg"><Address>0x00</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Hex"><pValue>HexReg</pValue><Representation>HexNumber</Representation></Integer>
  <IntReg Name="HexReg"><Address>0x08</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="ReadOnly"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Float Name="Real"><pValue>RealReg</pValue><Min>-10</Min><Max>10</Max><Unit>ms</Unit></Float>
  <FloatReg Name="RealReg"><Address>0x18</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess></FloatReg>
  <Boolean Name="Flag"><pValue>FlagReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="FlagReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Command Name="Cmd"><pValue>CmdReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="CmdReg"><Address>0x24</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Mode"><EnumEntry Name="Low"><Value>0</Value></EnumEntry><EnumEntry Name="High"><Value>5</Value></EnumEntry><pValue>ModeReg</pValue></Enumeration>
  <IntReg Name="ModeReg"><Address>0x28</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="Text"><Address>0x30</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></StringReg>
  <String Name="Fixed"><Value>abc</Value></String>
  <Register Name="Raw"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></Register>
  <Node Name="Plain"/>
  <Port Name="Device"/>
</RegisterDescription>)";

// Serves register addresses as plain offsets into the array, so address plus length has to stay
// within 0x50. Access modes are not looked at here: a refused write is refused before it gets to
// the port.
class CMemoryPort : public GenApi::CPortImpl {
 public:
  void Read(void* buffer, int64_t address, int64_t length) override {
    std::memcpy(buffer, bytes + address, std::size_t(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    std::memcpy(bytes + address, buffer, std::size_t(length));
  }
  // Copies the bytes out instead of casting the pointer, so alignment does not matter. The value
  // comes in host byte order, which agrees with the LittleEndian registers on a little-endian
  // machine.
  template <class T>
  T At(int64_t address) const {
    T v;
    std::memcpy(&v, bytes + address, sizeof v);
    return v;
  }
  template <class T>
  void Put(int64_t address, T v) {
    std::memcpy(bytes + address, &v, sizeof v);
  }
  // Starts at zero for each test, since gtest builds a new fixture every time; a register nobody
  // wrote reads as 0.
  uint8_t bytes[0x50] = {};
};

class NodeInterfaceTest : public ::testing::Test {
 protected:
  // Loading comes first, because the port node Device that _Connect looks for exists only once the
  // XML is in the map.
  void SetUp() override {
    map._LoadXMLFromString(kXml);
    ASSERT_TRUE(map._Connect(&port, "Device"));
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns a handle. After a misspelt name the test goes on with a null handle.
  INodeInterface Node(const char* name) {
    INodeInterface node(map._GetNode(name));
    EXPECT_FALSE(node.IsNull()) << name;
    return node;
  }
  GenApi::CNodeMapRef map{"Device"};
  CMemoryPort port;
};

// A node may offer several interfaces, and the value interface wins over the register one: the
// IntReg ReadOnly gives 3 like the Integer Ranged, and the StringReg Text gives 30 like the String
// Fixed. Only Raw, a bare register, gives 7. GenApi itself builds entry names such as
// EnumEntry_Mode_Low from the enumeration and the entry.
TEST_F(NodeInterfaceTest, TypeCodesFollowTheFirstInterfaceTheNodeOffers) {
  const struct {
    const char* node;
    int32_t code;
  } cases[] = {{"Root", 2},  {"Ranged", 3}, {"ReadOnly", 3}, {"Flag", 20}, {"Real", 9},   {"Text", 30},
               {"Fixed", 30}, {"Raw", 7},   {"Mode", 4},     {"EnumEntry_Mode_Low", 5},   {"Device", 15}, {"Cmd", 21},
               {"Plain", 1}};
  for (const auto& c : cases) EXPECT_EQ(Node(c.node).GetNodeType(), c.code) << c.node;
  // No node gives 0, which is distinct from the 1 of a node with no more special interface, such
  // as Plain.
  EXPECT_EQ(INodeInterface().GetNodeType(), 0);
}

TEST_F(NodeInterfaceTest, ANullHandleGivesTheDefaults) {
  const INodeInterface none;
  // These four numbers are GenApi's own "undefined" enumerators, so callers can tell a missing
  // node from a real mode.
  EXPECT_EQ(none.GetAccessMode(), 5);
  EXPECT_EQ(none.GetVisibility(), 99);
  EXPECT_EQ(none.GetCachingMode(), 3);
  EXPECT_EQ(none.GetNameSpace(), 2);
  EXPECT_EQ(none.GetPollingTime(), 0);
  EXPECT_EQ(none.GetName(), "");
  EXPECT_TRUE(none.GetAlias().IsNull());
  EXPECT_FALSE(none.IsCachable());
  EXPECT_FALSE(none.IsSelector());
  // The increment is the exception among these getters: it reports success and 1.0 even without a
  // node. Starting from 0 shows that the 1.0 was written by the call.
  double inc = 0;
  EXPECT_TRUE(none.GetFloatNodeIncrement(inc));
  EXPECT_EQ(inc, 1.0);
  std::string text = "kept";
  EXPECT_FALSE(none.GetFloatNodeUnit(text));
  EXPECT_FALSE(none.GetStringNodeValue(text));
  EXPECT_EQ(text, "kept");  // untouched without a node
  int64_t v = 9;
  EXPECT_FALSE(none.GetIntegerNodeValue(v));
  EXPECT_FALSE(none.SetStringNodeValue("1"));
  EXPECT_EQ(v, 9);
  // Three elements to begin with, so that an empty list proves the call clears what it was given.
  std::vector<INodeInterface> list(3);
  none.GetSubFeatures(list);
  EXPECT_TRUE(list.empty());
}

// A value out of range is not an error: the write succeeds and stores the nearest limit, so 101
// becomes 100 and -6 becomes -5. The INT64 extremes show that the limits hold at both ends of the
// type without wrapping round.
TEST_F(NodeInterfaceTest, IntegerWritesClampToTheMaximumThenTheMinimum) {
  const INodeInterface ranged = Node("Ranged");
  const struct {
    int64_t written, stored;
  } cases[] = {{50, 50}, {101, 100}, {-6, -5}, {INT64_MAX, 100}, {INT64_MIN, -5}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ranged.SetIntegerNodeValue(c.written)) << c.written;
    EXPECT_EQ(port.At<int64_t>(0x00), c.stored) << c.written;
  }
  // Put goes round the access mode, which lets the test give a read-only register a value and then
  // see that the refused write of 3 left the 7 alone.
  port.Put<uint32_t>(0x10, 7);
  EXPECT_FALSE(Node("ReadOnly").SetIntegerNodeValue(3));
  EXPECT_EQ(port.At<uint32_t>(0x10), 7u);
  // An enumeration is set by number, with no writability test of its own.
  int64_t mode = 0;
  EXPECT_FALSE(Node("Mode").SetIntegerNodeValue(5));  // its register is read-only: GenApi refuses
  port.Put<uint32_t>(0x28, 5);
  ASSERT_TRUE(Node("Mode").GetIntegerNodeValue(mode));
  EXPECT_EQ(mode, 5);
  ASSERT_TRUE(Node("EnumEntry_Mode_High").GetIntegerNodeValue(mode));  // an entry's own number
  EXPECT_EQ(mode, 5);
}

TEST_F(NodeInterfaceTest, FloatWritesClampAndReadOnlyNodesRefuse) {
  const INodeInterface real = Node("Real");
  // All these numbers are exact in binary, so the stored double can be compared with EXPECT_EQ.
  for (const auto& c : {std::pair<double, double>{2.5, 2.5}, {11, 10}, {-11, -10}}) {
    ASSERT_TRUE(real.SetFloatNodeValue(c.first));
    EXPECT_EQ(port.At<double>(0x18), c.second);
  }
  std::string unit;
  ASSERT_TRUE(real.GetFloatNodeUnit(unit));
  EXPECT_EQ(unit, "ms");
  // Set beforehand to make the emptying visible. A null handle behaves differently and leaves the
  // caller's text as it was.
  unit = "x";
  EXPECT_FALSE(Node("Ranged").GetFloatNodeUnit(unit));
  EXPECT_EQ(unit, "");  // emptied for a node of another type
}

// Blanks are normalised before parsing, and only a lower-case 0x selects hex. So " 0x1F " gives
// 31, while "0X1F" is read as decimal, stops at the X and gives 0, still a success. "12   34"
// gives 12 for the same reason. A text with no digits to read, or a number beyond 64 bits, is
// refused. Clamping still applies afterwards: 0xff is 255 and is stored as 100.
TEST_F(NodeInterfaceTest, IntegerTextsAreNormalisedAndReadAsDecimalOrLowerCaseHex) {
  const struct {
    const char* text;
    bool ok;
    int64_t stored;
  } cases[] = {
      {" 0x1F ", true, 31}, {"0X1F", true, 0},    {"12   34", true, 12}, {"-1", true, -1},
      {"\t42\n", true, 42}, {"0x", false, 0},     {"abc", false, 0},     {"", false, 0},
      {"0xff", true, 100},  {"99999999999999999999", false, 0},
  };
  const INodeInterface ranged = Node("Ranged");
  for (const auto& c : cases) {
    // None of the accepted texts stores 77, so finding it afterwards proves that a refused text
    // wrote nothing. The stored column is ignored in those rows.
    port.Put<int64_t>(0x00, 77);
    EXPECT_EQ(ranged.SetStringNodeValue(c.text), c.ok) << c.text;
    EXPECT_EQ(port.At<int64_t>(0x00), c.ok ? c.stored : 77) << c.text;
  }
  EXPECT_EQ(NormalizeNumberText("  12 \t\n 34  "), "12 34");
  EXPECT_EQ(NormalizeNumberText(" \r\v\f"), "");
}

TEST_F(NodeInterfaceTest, TextFormsOfEveryValueNode) {
  // Hex is shown without a 0x prefix because of its HexNumber representation; Ranged has none and
  // shows decimal.
  port.Put<int64_t>(0x08, 255);
  port.Put<int64_t>(0x00, -3);
  port.Put<double>(0x18, 1.5);
  port.Put<uint32_t>(0x20, 1);
  port.Put<uint32_t>(0x28, 5);
  // Six bytes: the five letters and the terminator.
  std::memcpy(port.bytes + 0x30, "hello", 6);
  const struct {
    const char* node;
    bool ok;
    const char* text;
  } cases[] = {{"Hex", true, "ff"},     {"Ranged", true, "-3"}, {"Real", true, "1.500000"}, {"Flag", true, "1"},
               {"Mode", true, "High"},  {"EnumEntry_Mode_Low", true, "Low"},   {"Text", true, "hello"},    {"Fixed", true, "abc"},
               {"Cmd", false, ""},      {"Root", false, ""}};
  for (const auto& c : cases) {
    // Cmd and Root have no text form, and their rows show that failure empties the string instead
    // of keeping "previous".
    std::string text = "previous";
    EXPECT_EQ(Node(c.node).GetStringNodeValue(text), c.ok) << c.node;
    EXPECT_EQ(text, c.text) << c.node;
  }
  // Hex digits come from the 64-bit pattern, not from a sign and magnitude, so -1 gives sixteen
  // f's.
  port.Put<int64_t>(0x08, -1);
  std::string text;
  ASSERT_TRUE(Node("Hex").GetStringNodeValue(text));
  EXPECT_EQ(text, "ffffffffffffffff");
}

// Flag takes numbers, not words: "2" is accepted and "true" is not. Real takes the longest valid
// prefix, so " 2.25e0x" stores 2.25, while "x1" has no number at its start and "1e999" is too
// large for a double. A command runs whatever the text says. The rows run in order, and the checks
// below depend on which write to a node came last.
TEST_F(NodeInterfaceTest, TextWritesByNodeKind) {
  const struct {
    const char* node;
    const char* text;
    bool ok;
  } cases[] = {{"Flag", "2", true},      {"Flag", "true", false}, {"Flag", "0", true},  {"Real", " 2.25e0x", true},
               {"Real", "x1", false},    {"Real", "1e999", false}, {"Text", "abc", true}, {"Cmd", "anything", true},
               {"ReadOnly", "1", false}, {"Mode", "High", false},  {"Plain", "1", false}};
  for (const auto& c : cases) EXPECT_EQ(Node(c.node).SetStringNodeValue(c.text), c.ok) << c.node << " " << c.text;
  EXPECT_EQ(port.At<uint32_t>(0x20), 0u);   // the last Flag write
  // Still 2.25 after the two refused texts that followed, so those did not touch the register.
  EXPECT_EQ(port.At<double>(0x18), 2.25);  // the valid prefix
  EXPECT_STREQ(reinterpret_cast<const char*>(port.bytes + 0x30), "abc");
  EXPECT_EQ(port.At<uint32_t>(0x24), 1u);  // the command ran
}

TEST_F(NodeInterfaceTest, BooleanAndRegisterAccess) {
  const INodeInterface flag = Node("Flag");
  ASSERT_TRUE(flag.SetBooleanNodeValue(true));
  bool value = false;
  ASSERT_TRUE(flag.GetBooleanNodeValue(value));
  EXPECT_TRUE(value);
  const INodeInterface raw = Node("Raw");
  int64_t address = 0, length = 0;
  ASSERT_TRUE(raw.GetRegisterNodeAddress(address));
  ASSERT_TRUE(raw.GetRegisterNodeLength(length));
  EXPECT_EQ(address, 0x40);
  EXPECT_EQ(length, 4);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_TRUE(raw.SetRegisterNodeValue(bytes, 4));
  uint8_t back[4] = {};
  ASSERT_TRUE(raw.GetRegisterNodeValue(back, 4));
  EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
  // Flag is a Boolean that takes its value from FlagReg; the handle does not look through to that
  // register, so there is no address to give.
  EXPECT_FALSE(flag.GetRegisterNodeAddress(address));
}

TEST_F(NodeInterfaceTest, ListsAndProperties) {
  std::vector<std::string> symbolics;
  ASSERT_TRUE(Node("Mode").GetEnumNodeValuesList(symbolics));
  EXPECT_EQ(symbolics, (std::vector<std::string>{"Low", "High"}));
  std::vector<INodeInterface> entries;
  ASSERT_TRUE(Node("Mode").GetEnumNodeEntriesList(entries));
  ASSERT_EQ(entries.size(), 2u);
  std::string symbolic;
  // An entry answers with its own symbolic, not the current one: ModeReg is 0 here, which would be
  // Low.
  ASSERT_TRUE(entries[1].GetStringNodeValue(symbolic));
  EXPECT_EQ(symbolic, "High");
  // A node of the wrong type leaves this list alone, unlike GetFloatNodeUnit, which empties its
  // text.
  symbolics = {"kept"};
  EXPECT_FALSE(Node("Ranged").GetEnumNodeValuesList(symbolics));
  EXPECT_EQ(symbolics, std::vector<std::string>{"kept"});

  std::vector<INodeInterface> features;
  Node("Root").GetSubFeatures(features);
  ASSERT_EQ(features.size(), 2u);
  EXPECT_EQ(features[0].GetName(), "Ranged");
  EXPECT_EQ(features[1].GetName(), "Flag");
  // The same vector still holds the two features of Root, so a size of 1 shows that the result
  // replaces the old content and is not appended.
  Node("Ranged").GetSubFeatures(features);  // not a category: its reading children
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0].GetName(), "RangedReg");
  Node("Ranged").GetSelectedFeatures(features);
  EXPECT_TRUE(features.empty());

  int64_t length = 0;
  ASSERT_TRUE(Node("Text").GetStringNodeMaxLength(length));
  EXPECT_EQ(length, 16);
  EXPECT_FALSE(Node("Fixed").GetStringNodeMaxLength(length));  // no "Length" property
  std::string value, attribute;
  ASSERT_TRUE(Node("Ranged").GetProperty("ToolTip", value, attribute));
  EXPECT_EQ(value, "A ranged integer");
  EXPECT_EQ(Node("Ranged").GetToolTip(), "A ranged integer");
  std::vector<std::string> names;
  Node("Ranged").GetPropertyNames(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "Min"), names.end());
}

// The register behind Ranged stays RW; only the imposed mode makes the number and text writers
// refuse. The map belongs to the fixture, so the mode does not carry over to other tests.
TEST_F(NodeInterfaceTest, ImposedAccessModeIsSeenByTheWriters) {
  const INodeInterface ranged = Node("Ranged");
  ranged.ImposeAccessMode(3);  // RO
  EXPECT_EQ(ranged.GetAccessMode(), 3);
  EXPECT_FALSE(ranged.SetIntegerNodeValue(1));
  EXPECT_FALSE(ranged.SetStringNodeValue("1"));
}

}  // namespace
}  // namespace tsx
