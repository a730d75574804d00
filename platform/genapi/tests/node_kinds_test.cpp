// Every node kind, each loaded from a small description of its own and
// exercised over a memory port.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "test_port.h"

namespace {

using namespace GenApi;
using genapi_test::Device;

// The arguments have to be string literals, because the pieces are joined by placing literals side
// by side. The result joins in the same way with a raw string that follows it. What is passed as
// extra goes inside the register element, after its port.
#define REG(name, address, length, extra)                                                                  \
  "<IntReg Name=\"" name "\"><Address>" address "</Address><Length>" length                                \
  "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>" extra "</IntReg>"

// One row of the table below. Each check gets a newly loaded device, so no row sees memory or
// values left by another.
struct KindCase {
  // Also the source of the test's name, which keeps its letters and digits alone, so two rows must
  // still differ without blanks and punctuation.
  const char* kind;
  const char* nodes;
  // Called after the nodes have loaded. It drives them from the node side and looks at the port's
  // memory from the device side.
  std::function<void(Device&)> check;
};

const KindCase kKinds[] = {
    {"Integer with its own value and limits",
     R"(<Integer Name="N"><Value>20</Value><Min>10</Min><Max>100</Max><Inc>5</Inc><Unit>px</Unit>
          <Representation>Linear</Representation></Integer>)",
     [](Device& d) {
       CIntegerPtr n = d.Node("N");
       EXPECT_EQ(n->GetValue(), 20);
       // 35 is allowed: it lies between 10 and 100 and is five steps of 5 above the minimum.
       n->SetValue(35);
       EXPECT_EQ(n->GetValue(), 35);
       EXPECT_EQ(n->GetMin(), 10);
       EXPECT_EQ(n->GetMax(), 100);
       EXPECT_EQ(n->GetInc(), 5);
       EXPECT_EQ(n->GetUnit(), "px");
       EXPECT_EQ(n->GetRepresentation(), Linear);
       // 5 and 105 are both on the 5-step grid, so the limits alone refuse them.
       EXPECT_THROW(n->SetValue(5), OutOfRangeException);
       EXPECT_THROW(n->SetValue(105), OutOfRangeException);
       EXPECT_THROW(n->SetValue(36), OutOfRangeException);  // off the increment
       n->SetValue(36, false);                                // Verify off: no range check
       EXPECT_EQ(n->GetValue(), 36);
       // The unverified write has left 36 in the node, so a read that asks for verification finds
       // the bad value.
       EXPECT_THROW(n->GetValue(true), OutOfRangeException);
       // The value lives in the node itself, so nothing above may touch the port.
       EXPECT_EQ(d.port.reads + d.port.writes, 0);
     }},
    {"Integer over an IntReg, limits from other nodes",
     REG("R", "0x10", "4", "") REG("MaxR", "0x14", "4", "")
     R"(<Integer Name="N"><pValue>R</pValue><Min>0</Min><pMax>MaxR</pMax></Integer>)",
     [](Device& d) {
       // The limit lives in device memory, so it is set before the node asks for its maximum.
       d.port.Put32(0x14, 50);
       CIntegerPtr n = d.Node("N");
       n->SetValue(42);
       EXPECT_EQ(d.port.Get32(0x10), 42u);
       EXPECT_EQ(n->GetMax(), 50);
       EXPECT_THROW(n->SetValue(51), OutOfRangeException);
     }},
    {"Integer limits default to its pValue node's",
     R"(<IntReg Name="R"><Address>0</Address><Length>2</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <Sign>Signed</Sign></IntReg><Integer Name="N"><pValue>R</pValue></Integer>)",
     [](Device& d) {
       // N states no limits, so it takes those of a signed two-byte register, -2^15 to 2^15 - 1.
       CIntegerPtr n = d.Node("N");
       EXPECT_EQ(n->GetMin(), -32768);
       EXPECT_EQ(n->GetMax(), 32767);
     }},
    {"IntReg byte order and sign",
     R"(<IntReg Name="BE"><Address>0</Address><Length>2</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <Sign>Signed</Sign><Endianess>BigEndian</Endianess></IntReg>
        <IntReg Name="LE"><Address>4</Address><Length>3</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
        <IntReg Name="Wide"><Address>8</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <Sign>Signed</Sign></IntReg>)",
     [](Device& d) {
       // Read big-endian this is 0xFFFE, which is -2 as a signed 16-bit number.
       d.port.Put(0, {0xFF, 0xFE});
       // Three bytes, so the value has to be assembled at a width that is no machine integer's. LE
       // names no byte order and is read little-endian, as 0x030201.
       d.port.Put(4, {0x01, 0x02, 0x03});
       EXPECT_EQ(CIntegerPtr(d.Node("BE"))->GetValue(), -2);
       EXPECT_EQ(CIntegerPtr(d.Node("LE"))->GetValue(), 0x030201);
       // A register's maximum follows from its length: 24 unsigned bits give 0xFFFFFF.
       EXPECT_EQ(CIntegerPtr(d.Node("LE"))->GetMax(), 0xFFFFFF);
       CIntegerPtr(d.Node("BE"))->SetValue(0x1234);
       EXPECT_EQ(d.port.memory[0], 0x12);
       EXPECT_EQ(d.port.memory[1], 0x34);
       // This value has just its top bit set. In little-endian order that bit is in the last of
       // the bytes 8 to 15, hence memory[15].
       CIntegerPtr(d.Node("Wide"))->SetValue(INT64_MIN);
       EXPECT_EQ(d.port.memory[15], 0x80);
       EXPECT_EQ(CIntegerPtr(d.Node("Wide"))->GetValue(), INT64_MIN);
       CRegisterPtr reg = d.Node("LE");
       ASSERT_TRUE(reg);  // an integer register is also a register
       EXPECT_EQ(reg->GetAddress(), 4);
       EXPECT_EQ(reg->GetLength(), 3);
     }},
    {"MaskedIntReg fields keep the bits around them",
     R"(<MaskedIntReg Name="Low"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <LSB>0</LSB><MSB>3</MSB></MaskedIntReg>
        <MaskedIntReg Name="Signed"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <LSB>8</LSB><MSB>11</MSB><Sign>Signed</Sign></MaskedIntReg>
        <MaskedIntReg Name="BEBit"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <Bit>0</Bit><Endianess>BigEndian</Endianess></MaskedIntReg>
        <MaskedIntReg Name="BEField"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <LSB>31</LSB><MSB>24</MSB><Endianess>BigEndian</Endianess></MaskedIntReg>)",
     [](Device& d) {
       // Bits 0 to 3 hold 5 and bits 8 to 11 hold 0xF. The other digits are there to show any
       // damage done by the writes below.
       d.port.Put32(0, 0xABCD0F35);
       CIntegerPtr low = d.Node("Low"), sign = d.Node("Signed");
       EXPECT_EQ(low->GetValue(), 5);
       // Limits follow from the field's width: four bits give 15 unsigned, and -8 as the signed
       // minimum.
       EXPECT_EQ(low->GetMax(), 15);
       EXPECT_EQ(sign->GetValue(), -1);  // 0xF
       EXPECT_EQ(sign->GetMin(), -8);
       // Only the last digit may change, from 5 to A.
       low->SetValue(0xA);
       EXPECT_EQ(d.port.Get32(0), 0xABCD0F3Au);
       sign->SetValue(3);
       EXPECT_EQ(d.port.Get32(0), 0xABCD033Au);  // Low's write is seen by Signed's read-modify-write
       // Big-endian registers number bits from the most significant one.
       CIntegerPtr(d.Node("BEBit"))->SetValue(1);
       // Bit 0 of a big-endian register is the top bit of its first byte, so address 4 gets 0x80.
       EXPECT_EQ(d.port.memory[4], 0x80);
       // BEField's bits 24 to 31 are the last byte, which is why its LSB has the higher number.
       // The 0x80 in the first byte lies outside the field.
       d.port.Put(4, {0x80, 0, 0, 0x5A});
       // The memory was changed without going through the node, so its cached value has to be
       // dropped before the read.
       CNodePtr(d.Node("BEField"))->InvalidateNode();
       EXPECT_EQ(CIntegerPtr(d.Node("BEField"))->GetValue(), 0x5A);
     }},
    {"Float with its own value",
     R"(<Float Name="F"><Value>1.5</Value><Min>-10</Min><Max>10.5</Max><Inc>0.5</Inc><Unit>dB</Unit>
          <DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>2</DisplayPrecision></Float>)",
     [](Device& d) {
       CFloatPtr f = d.Node("F");
       EXPECT_EQ(f->GetValue(), 1.5);
       // -2.5 is on the grid: 15 steps of 0.5 above the minimum of -10.
       f->SetValue(-2.5);
       // Fixed notation with a precision of 2 pads the text to two decimals.
       EXPECT_EQ(f->ToString(), "-2.50");
       EXPECT_TRUE(f->HasInc());
       EXPECT_EQ(f->GetInc(), 0.5);
       EXPECT_EQ(f->GetUnit(), "dB");
       EXPECT_THROW(f->SetValue(10.75), OutOfRangeException);
       // 0.7 is within the limits but lies between the steps 0.5 and 1.0, so the increment refuses
       // it.
       EXPECT_THROW(f->SetValue(0.7), OutOfRangeException);
       f->FromString("3.5");
       EXPECT_EQ(f->GetValue(), 3.5);
     }},
    {"FloatReg in both widths and byte orders",
     R"(<FloatReg Name="S"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <Endianess>BigEndian</Endianess></FloatReg>
        <FloatReg Name="D"><Address>8</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
        <Float Name="Gain"><pValue>S</pValue><Min>0</Min><Max>24</Max></Float>)",
     [](Device& d) {
       d.port.Put(0, {0x3F, 0xC0, 0x00, 0x00});  // 1.5f
       EXPECT_EQ(CFloatPtr(d.Node("Gain"))->GetValue(), 1.5);
       // -0.1 has no exact binary form and differs between float and double, so the exact
       // comparison below would fail if the value passed through a float.
       CFloatPtr(d.Node("D"))->SetValue(-0.1);
       double stored;
       // Copies the eight bytes as this machine orders them. D is stored little-endian, so the
       // comparison relies on a little-endian host.
       std::memcpy(&stored, d.port.memory.data() + 8, 8);
       EXPECT_EQ(stored, -0.1);
       EXPECT_EQ(CFloatPtr(d.Node("S"))->GetMax(), FLT_MAX);
       // The limit of 24 belongs to Gain. S, the register below it, would accept 25.
       EXPECT_THROW(CFloatPtr(d.Node("Gain"))->SetValue(25), OutOfRangeException);
     }},
    {"Converter between a float and a register",
     REG("ExpReg", "0x20", "4", "")
     R"(<Converter Name="ExposureTime"><pVariable Name="SCALE">Scale</pVariable>
          <FormulaTo>FROM * SCALE</FormulaTo><FormulaFrom>TO / SCALE</FormulaFrom><pValue>ExpReg</pValue>
          <Slope>Increasing</Slope></Converter>
        <Integer Name="Scale"><Value>1000</Value></Integer>)",
     [](Device& d) {
       CFloatPtr e = d.Node("ExposureTime");
       // Writing goes through FormulaTo: 2.5 * 1000 is stored as 2500.
       e->SetValue(2.5);
       EXPECT_EQ(d.port.Get32(0x20), 2500u);
       d.port.Put32(0x20, 1234);
       // Dropping the register's cache must also make the converter compute again. FormulaFrom
       // then gives 1234 / 1000.
       CNodePtr(d.Node("ExpReg"))->InvalidateNode();
       EXPECT_DOUBLE_EQ(e->GetValue(), 1.234);
       EXPECT_DOUBLE_EQ(e->GetMax(), 4294967.295);  // FormulaFrom of the register's maximum
       // The register's minimum of 0 divided by 1000. The slope is increasing, so the minimum
       // stays the minimum.
       EXPECT_EQ(e->GetMin(), 0);
     }},
    {"IntConverter evaluates in integer mode",
     REG("R", "0x20", "4", "")
     R"(<IntConverter Name="Half"><FormulaTo>FROM * 2</FormulaTo><FormulaFrom>TO / 2</FormulaFrom>
          <pValue>R</pValue></IntConverter>)",
     [](Device& d) {
       d.port.Put32(0x20, 7);
       // Integer division drops the remainder: 7 / 2 gives 3, where a floating-point formula would
       // give 3.5.
       EXPECT_EQ(CIntegerPtr(d.Node("Half"))->GetValue(), 3);
       CIntegerPtr(d.Node("Half"))->SetValue(21);
       EXPECT_EQ(d.port.Get32(0x20), 42u);
     }},
    {"SwissKnife with variables, constants and expressions",
     REG("A", "0", "4", "")
     R"(<Float Name="B"><Value>0.5</Value><Max>4</Max></Float>
        <SwissKnife Name="K"><pVariable Name="A">A</pVariable><pVariable Name="B">B</pVariable>
          <Constant Name="C">3</Constant><Expression Name="SUM">A + B</Expression>
          <Formula>SUM * C + B.Max</Formula></SwissKnife>)",
     [](Device& d) {
       d.port.Put32(0, 7);
       CFloatPtr k = d.Node("K");
       // SUM is 7 + 0.5 = 7.5, times the constant 3 is 22.5, and the maximum of B adds 4. The name
       // B.Max reads the limit of the variable's node and not its value.
       EXPECT_DOUBLE_EQ(k->GetValue(), 26.5);
       EXPECT_EQ(k->GetAccessMode(), RO);
       // A formula has no way back to its inputs, so the node is read-only and refuses a write.
       EXPECT_THROW(k->SetValue(1), AccessException);
     }},
    {"IntSwissKnife as a register address",
     R"(<Integer Name="Sel"><Value>2</Value><Min>0</Min><Max>3</Max></Integer>
        <IntSwissKnife Name="Addr"><pVariable Name="S">Sel</pVariable><Formula>0x100 + S * 8</Formula></IntSwissKnife>
        <IntReg Name="ByKnife"><pAddress>Addr</pAddress><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
        <IntReg Name="Embedded"><Address>0x200</Address>
          <IntSwissKnife><pVariable Name="S">Sel</pVariable><Formula>S * 4</Formula></IntSwissKnife>
          <Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>)",
     [](Device& d) {
       // Sel starts at 2, so Addr gives 0x100 + 2 * 8 = 0x110, and Embedded adds 2 * 4 to its
       // fixed 0x200, which is 0x208. The value at 0x20C is for the later step with Sel at 3.
       d.port.Put32(0x110, 11);
       d.port.Put32(0x208, 22);
       d.port.Put32(0x20C, 33);
       EXPECT_EQ(CIntegerPtr(d.Node("ByKnife"))->GetValue(), 11);
       EXPECT_EQ(CIntegerPtr(d.Node("Embedded"))->GetValue(), 22);
       CIntegerPtr(d.Node("Sel"))->SetValue(3);
       // The register has already been read at 0x208. Once Sel changes, the address is worked out
       // again and the cached 22 must not come back.
       EXPECT_EQ(CIntegerPtr(d.Node("Embedded"))->GetValue(), 33);
       EXPECT_EQ(CRegisterPtr(d.Node("Embedded"))->GetAddress(), 0x20C);
     }},
    {"Boolean with its own on and off values",
     R"(<MaskedIntReg Name="Bits"><Address>0</Address><Length>1</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <LSB>1</LSB><MSB>2</MSB></MaskedIntReg>
        <Boolean Name="B"><pValue>Bits</pValue><OnValue>3</OnValue><OffValue>1</OffValue></Boolean>)",
     [](Device& d) {
       CBooleanPtr b = d.Node("B");
       b->SetValue(true);
       // The field is bits 1 and 2, so the on value 3 is stored as 3 << 1 = 0x06, and the off
       // value 1 as 0x02.
       EXPECT_EQ(d.port.memory[0], 0x06);
       EXPECT_TRUE(b->GetValue());
       b->SetValue(false);
       EXPECT_EQ(d.port.memory[0], 0x02);
       EXPECT_FALSE(b->GetValue());
       EXPECT_EQ(b->ToString(), "false");
       // The field now reads 0. A Boolean with its own two values does not treat 0 as false.
       d.port.memory[0] = 0;
       CNodePtr(d.Node("Bits"))->InvalidateNode();
       EXPECT_THROW(b->GetValue(), OutOfRangeException);  // neither on nor off
     }},
    {"Command writes its value and is done when the device clears it",
     R"(<IntReg Name="StartReg"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
        <Command Name="Start"><pValue>StartReg</pValue><CommandValue>5</CommandValue></Command>
        <IntReg Name="ResetReg"><Address>0x34</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
        <Integer Name="Key"><Value>0xDEAD</Value></Integer>
        <Command Name="Reset"><pValue>ResetReg</pValue><pCommandValue>Key</pCommandValue></Command>)",
     [](Device& d) {
       CCommandPtr start = d.Node("Start");
       start->Execute();
       EXPECT_EQ(d.port.Get32(0x30), 5u);
       // The register still holds the command value 5, which means the command is running.
       EXPECT_FALSE(start->IsDone());
       d.port.Put32(0x30, 0);  // the device finished (the cache still holds 5)
       // Has to go to the device: answered from the cache, the command would never look finished.
       EXPECT_TRUE(start->IsDone());
       CCommandPtr reset = d.Node("Reset");
       // The command takes its access from the register it writes.
       EXPECT_EQ(reset->GetAccessMode(), WO);
       (*reset)();
       // The value comes from the node Key, since this command names a node in place of a
       // constant.
       EXPECT_EQ(d.port.Get32(0x34), 0xDEADu);
       EXPECT_TRUE(reset->IsDone());  // a write-only command cannot be read back
     }},
    {"Enumeration by number and by name",
     REG("ModeReg", "0x40", "4", "")
     R"(<Integer Name="HasHdr"><Value>0</Value></Integer>
        <Enumeration Name="Mode">
          <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
          <EnumEntry Name="Continuous"><Value>1</Value><NumericValue>1.5</NumericValue></EnumEntry>
          <EnumEntry Name="Hdr"><pIsImplemented>HasHdr</pIsImplemented><Value>2</Value></EnumEntry>
          <pValue>ModeReg</pValue></Enumeration>)",
     [](Device& d) {
       CEnumerationPtr e = d.Node("Mode");
       StringList_t symbolics;
       e->GetSymbolics(symbolics);
       // Hdr is missing because HasHdr is 0. GetEntries below still returns all three entries.
       EXPECT_EQ(symbolics, (StringList_t{"Off", "Continuous"}));
       NodeList_t entries;
       e->GetEntries(entries);
       EXPECT_EQ(entries.size(), 3u);
       *e = "Continuous";
       EXPECT_EQ(d.port.Get32(0x40), 1u);
       EXPECT_EQ(e->GetCurrentEntry()->GetSymbolic(), "Continuous");
       // The numeric value is separate from the entry's integer value, which is 1.
       EXPECT_EQ(e->GetEntryByName("Continuous")->GetNumericValue(), 1.5);
       EXPECT_EQ(e->ToString(), "Continuous");
       // Three refusals with three different exceptions: an entry that exists but is not
       // implemented, a number that no entry has, and a name that no entry has.
       EXPECT_THROW(e->SetIntValue(2), AccessException);  // Hdr is not implemented
       EXPECT_THROW(e->SetIntValue(7), OutOfRangeException);
       EXPECT_THROW(e->FromString("Nope"), InvalidArgumentException);
       // Makes Hdr implemented while the map is in use, so the write refused above now succeeds.
       CIntegerPtr(d.Node("HasHdr"))->SetValue(1);
       e->SetIntValue(2);
       EXPECT_EQ(e->GetIntValue(), 2);
       // An entry is a node of its own, named from the enumeration and the entry.
       EXPECT_EQ(CEnumEntryPtr(d.Node("EnumEntry_Mode_Hdr"))->GetValue(), 2);
       d.port.Put32(0x40, 9);
       CNodePtr(d.Node("ModeReg"))->InvalidateNode();
       EXPECT_THROW(e->GetCurrentEntry(), RuntimeException);  // the device holds no entry's value
     }},
    {"String with its own value and over a StringReg",
     R"(<String Name="S"><Value>hello</Value></String>
        <StringReg Name="Id"><Address>0x80</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
        <String Name="Alias"><pValue>Id</pValue></String>)",
     [](Device& d) {
       CStringPtr s = d.Node("S");
       EXPECT_EQ(s->GetValue(), "hello");
       s->SetValue("world");
       EXPECT_EQ(s->GetValue(), "world");
       // A zero byte ends the text early, so the four bytes after it must not show up in the
       // value.
       d.port.Put(0x80, {'c', 'a', 'm', 0, 'x', 'y', 'z', 'w'});
       CStringPtr alias = d.Node("Alias");
       EXPECT_EQ(alias->GetValue(), "cam");
       // The limit comes from the length of the register behind the alias.
       EXPECT_EQ(alias->GetMaxLength(), 8);
       alias->SetValue("ab");
       EXPECT_EQ(std::string(d.port.memory.begin() + 0x80, d.port.memory.begin() + 0x88),
                 std::string("ab\0\0\0\0\0\0", 8));  // the rest is cleared
       alias->SetValue("12345678");                  // exactly the register's length
       // With all eight bytes used there is no room for a closing zero, so the read has to stop at
       // the register's length.
       EXPECT_EQ(alias->GetValue(), "12345678");
       EXPECT_THROW(alias->SetValue("123456789"), OutOfRangeException);
     }},
    {"Register of raw bytes",
     R"(<Register Name="Raw"><Address>0x90</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>)",
     [](Device& d) {
       CRegisterPtr r = d.Node("Raw");
       const uint8_t bytes[4] = {1, 2, 3, 4};
       r->Set(bytes, 4);
       uint8_t back[4] = {};
       r->Get(back, 4);
       EXPECT_EQ(std::memcmp(bytes, back, 4), 0);
       // The text lists the bytes in memory order, whatever number they might stand for.
       EXPECT_EQ(r->ToString(), "0x01020304");
       // Three bytes do not fit a register of four, and a partial write is refused.
       EXPECT_THROW(r->Set(bytes, 3), OutOfRangeException);
       EXPECT_FALSE(CIntegerPtr(d.Node("Raw")));  // raw bytes have no integer view
     }},
    {"StructReg entries share the register and their own bits",
     R"(<StructReg Comment="Flags"><Address>0xA0</Address><Length>4</Length><AccessMode>RW</AccessMode>
          <pPort>Device</pPort><Endianess>LittleEndian</Endianess>
          <StructEntry Name="FlagA"><Bit>0</Bit></StructEntry>
          <StructEntry Name="FieldB"><LSB>4</LSB><MSB>7</MSB><AccessMode>RO</AccessMode></StructEntry>
        </StructReg>)",
     [](Device& d) {
       d.port.Put32(0xA0, 0x50);
       CIntegerPtr a = d.Node("FlagA"), b = d.Node("FieldB");
       // Bits 4 to 7 of 0x50.
       EXPECT_EQ(b->GetValue(), 5);
       EXPECT_EQ(b->GetAccessMode(), RO);  // the entry's own access mode wins
       // The write sets bit 0 and has to keep FieldB's bits, so 0x50 becomes 0x51.
       a->SetValue(1);
       EXPECT_EQ(d.port.Get32(0xA0), 0x51u);
       // The entry's properties are its merged element, read after the load.
       gcstring value, attribute;
       // The entry does not state an address itself. It takes it from the StructReg around it,
       // while its own RO replaces the RW given there.
       EXPECT_TRUE(b->GetNode()->GetProperty("Address", value, attribute));
       EXPECT_EQ(value, "0xA0");
       EXPECT_TRUE(b->GetNode()->GetProperty("AccessMode", value, attribute));
       EXPECT_EQ(value, "RO");
     }},
    {"Group contents are loaded as if they stood outside",
     R"(<Group Comment="Outer"><Integer Name="Inside"><Value>3</Value></Integer>
          <Group Comment="Inner"><Integer Name="Deeper"><pValue>Inside</pValue></Integer></Group></Group>)",
     [](Device& d) { EXPECT_EQ(CIntegerPtr(d.Node("Deeper"))->GetValue(), 3); }},
    {"Category lists its features",
     R"(<Category Name="Root"><pFeature>A</pFeature><pFeature>B</pFeature></Category>
        <Integer Name="A"><Value>1</Value></Integer><Float Name="B"><Value>1</Value></Float>)",
     [](Device& d) {
       CCategoryPtr root = d.Node("Root");
       FeatureList_t features;
       root->GetFeatures(features);
       // Ends the test if the count is wrong, because the next lines index the list.
       ASSERT_EQ(features.size(), 2u);
       EXPECT_EQ(features[0]->GetNode()->GetName(), "A");
       EXPECT_EQ(features[1]->GetNode()->GetName(), "B");
       EXPECT_EQ(root->GetAccessMode(), RO);
       // Being listed in a category is what makes a node a feature.
       EXPECT_TRUE(CNodePtr(d.Node("A"))->IsFeature());
     }},
    {"Port node forwards to the connected port",
     "",
     [](Device& d) {
       CPortPtr port = d.Node("Device");
       ASSERT_TRUE(port);
       const uint8_t b = 0x77;
       // Sends one byte to address 5, so it must appear at that place in the connected port's
       // memory.
       port->Write(&b, 5, 1);
       EXPECT_EQ(d.port.memory[5], 0x77);
       EXPECT_EQ(d.port.GetPortNode(), d.Node("Device"));  // SetPortImpl was told
     }},
    {"Value tables chosen by a selector",
     R"(<Enumeration Name="GainSelector" NameSpace="Standard">
          <EnumEntry Name="All"><Value>0</Value></EnumEntry><EnumEntry Name="Red"><Value>1</Value></EnumEntry>
          <EnumEntry Name="Blue"><Value>2</Value></EnumEntry>
          <Value>0</Value><pSelected>Gain</pSelected></Enumeration>
        <IntReg Name="GainRaw"><Address>0x300</Address><pIndex Offset="4">GainSelector</pIndex><Length>4</Length>
          <AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
        <Integer Name="Gain"><pValue>GainRaw</pValue></Integer>
        <Integer Name="Limit"><pIndex>GainSelector</pIndex><ValueIndexed Index="1">10</ValueIndexed>
          <pValueIndexed Index="2">Gain</pValueIndexed><ValueDefault>99</ValueDefault></Integer>)",
     [](Device& d) {
       // GainRaw's address is 0x300 plus the selector's value times 4: 0x300 for All and 0x308 for
       // Blue. Limit looks its value up in a table by the same selector.
       CEnumerationPtr sel = d.Node("GainSelector");
       CIntegerPtr gain = d.Node("Gain"), limit = d.Node("Limit");
       EXPECT_TRUE(CSelectorPtr(d.Node("GainSelector"))->IsSelector());
       FeatureList_t selected;
       CSelectorPtr(d.Node("GainSelector"))->GetSelectedFeatures(selected);
       ASSERT_EQ(selected.size(), 1u);
       EXPECT_EQ(selected[0]->GetNode(), d.Node("Gain"));
       CSelectorPtr(d.Node("Gain"))->GetSelectingFeatures(selected);
       // The list held one feature before this call, so a count of one also shows that its
       // contents are replaced.
       EXPECT_EQ(selected.size(), 1u);
       EXPECT_EQ(CNodePtr(d.Node("Gain"))->GetNameSpace(), Custom);
       EXPECT_EQ(CNodePtr(d.Node("GainSelector"))->GetNameSpace(), Standard);

       gain->SetValue(7);  // All
       *sel = "Blue";
       gain->SetValue(9);
       EXPECT_EQ(d.port.Get32(0x300), 7u);
       EXPECT_EQ(d.port.Get32(0x308), 9u);
       EXPECT_EQ(limit->GetValue(), 9);  // Blue: through Gain
       *sel = "Red";
       // Index 1 of the table holds its own value, so this read does not go through Gain.
       EXPECT_EQ(limit->GetValue(), 10);
       // Changes the table's entry for Red alone. With All selected, the default below is still
       // 99.
       limit->SetValue(12);
       EXPECT_EQ(limit->GetValue(), 12);
       *sel = "All";
       // The table has no entry for index 0, so ValueDefault applies.
       EXPECT_EQ(limit->GetValue(), 99);
       // Back at 0x300, the 9 last seen at 0x308 must not be returned from a cache.
       EXPECT_EQ(gain->GetValue(), 7);
     }},
    {"pValueCopy nodes are written with the value",
     REG("Main", "0", "4", "") REG("Copy", "4", "4", "")
     R"(<Integer Name="N"><pValue>Main</pValue><pValueCopy>Copy</pValueCopy></Integer>)",
     [](Device& d) {
       // One write has to arrive in both registers, the main one at 0 and the copy at 4.
       CIntegerPtr(d.Node("N"))->SetValue(17);
       EXPECT_EQ(d.port.Get32(0), 17u);
       EXPECT_EQ(d.port.Get32(4), 17u);
     }},
};

// GoogleTest finds this function by its name and argument type when it prints a parameter. Without
// it a failure would show the raw bytes of the row.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.kind; }

class NodeKinds : public ::testing::TestWithParam<KindCase> {};

// An exception from the load fails the row's test just as a failed expectation does, so the rows
// need no check of their own for loading.
TEST_P(NodeKinds, LoadsAndWorksOverAPort) {
  Device d(GetParam().nodes);
  GetParam().check(d);
}

// GoogleTest wants test names that are unique and free of blanks and punctuation, so the
// description is reduced: "IntReg byte order and sign" becomes "IntRegbyteorderandsign".
INSTANTIATE_TEST_SUITE_P(Descriptions, NodeKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                           std::string name;
                           // The cast matters where char is signed, because isalnum is not defined
                           // for negative values other than EOF.
                           for (const char* c = info.param.kind; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

TEST(IntegerText, FollowsTheRepresentation) {
  Device d(R"(<Integer Name="Hex"><Value>255</Value><Representation>HexNumber</Representation></Integer>
              <Integer Name="Ip"><Value>0</Value><Representation>IPV4Address</Representation></Integer>
              <Integer Name="Mac"><Value>0</Value><Representation>MACAddress</Representation></Integer>)");
  EXPECT_EQ(CIntegerPtr(d.Node("Hex"))->ToString(), "0xFF");
  CIntegerPtr ip = d.Node("Ip"), mac = d.Node("Mac");
  ip->FromString("169.254.1.2");
  // The first part of the address is the most significant byte: 169 is 0xA9, 254 is 0xFE.
  EXPECT_EQ(ip->GetValue(), 0xA9FE0102);
  EXPECT_EQ(ip->ToString(), "169.254.1.2");
  mac->FromString("00:11:22:aa:bb:cc");
  EXPECT_EQ(mac->GetValue(), 0x001122AABBCC);
  // Either letter case is read, but the text is written in capitals with two digits for each byte.
  EXPECT_EQ(mac->ToString(), "00:11:22:AA:BB:CC");
  // Blanks around the number are accepted, and the 0x prefix selects base 16.
  CIntegerPtr(d.Node("Hex"))->FromString(" 0x1F ");
  EXPECT_EQ(CIntegerPtr(d.Node("Hex"))->GetValue(), 31);
  // Three parts are not completed to a full address, and the text is refused.
  EXPECT_THROW(ip->FromString("1.2.3"), InvalidArgumentException);
  EXPECT_THROW(ip->FromString("abc"), InvalidArgumentException);
}

}  // namespace

namespace {

TEST(Ports, SwapWordsWhenTheDescriptionAsks) {
  Device d(R"(<Port Name="Swapped"><SwapEndianess>Yes</SwapEndianess></Port>
              <IntReg Name="R"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode>
                <pPort>Swapped</pPort></IntReg>)");
  // The same memory port now serves two port nodes. Only access through Swapped turns the bytes
  // around.
  ASSERT_TRUE(d.map._Connect(&d.port, "Swapped"));
  // The port turns the word into 44 33 22 11, and the register, being little-endian, reads that as
  // 0x11223344.
  d.port.Put(0, {0x11, 0x22, 0x33, 0x44});
  EXPECT_EQ(CIntegerPtr(d.Node("R"))->GetValue(), 0x11223344);  // little-endian after the swap
  CIntegerPtr(d.Node("R"))->SetValue(0x01020304);
  // Writes swap too: the value is laid out as 04 03 02 01 and stored as 01 02 03 04.
  EXPECT_EQ(d.port.memory[0], 0x01);
}

TEST(Graph, NeighboursOfANode) {
  Device d(R"(<IntReg Name="WidthReg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
              <Integer Name="Width"><pValue>WidthReg</pValue></Integer>
              <IntSwissKnife Name="Payload"><pVariable Name="W">Width</pVariable><Formula>W * 2</Formula></IntSwissKnife>)");
  // A set of names makes the comparisons independent of the order in which the map returns the
  // nodes.
  auto names = [](const NodeList_t& nodes) {
    std::set<std::string> s;
    for (INode* n : nodes) s.insert(n->GetName());
    return s;
  };
  NodeList_t nodes;
  // Children are the direct neighbours a node reads from. Each call below reuses the list and
  // expects just its own result, so the earlier contents are replaced.
  d.Node("Width")->GetChildren(nodes, ctReadingChildren);
  EXPECT_EQ(names(nodes), (std::set<std::string>{"WidthReg"}));
  d.Node("Width")->GetChildren(nodes, ctWritingChildren);
  EXPECT_EQ(names(nodes), (std::set<std::string>{"WidthReg"}));
  // Parents are direct as well: Payload uses WidthReg through Width and is not listed.
  d.Node("WidthReg")->GetParents(nodes);
  EXPECT_EQ(names(nodes), (std::set<std::string>{"Width"}));
  // Depending nodes are followed all the way up, so a change of the register reaches Width and,
  // through it, Payload.
  d.Node("WidthReg")->GetChildren(nodes, ctDependingNodes);
  EXPECT_EQ(names(nodes), (std::set<std::string>{"Width", "Payload"}));
  d.Node("Payload")->GetChildren(nodes, ctReadingChildren);
  EXPECT_EQ(names(nodes), (std::set<std::string>{"Width"}));
}

}  // namespace
