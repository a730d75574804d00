// Building node maps from descriptions: the load paths, what a description
// must satisfy, and what the loaded nodes report about themselves.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "test_port.h"

namespace {

using namespace GenApi;
using genapi_test::Description;

// Each case breaks one thing and is loaded into a fresh reference, so a refusal cannot come from
// an earlier case. GenericException is the base type expected, which leaves open the more specific
// exception a defect raises.
TEST(Loading, BrokenDescriptionsAreRefused) {
  // The first two cases and the last pass their own raw text, because there the outer document is
  // what is wrong. The rest go through Description, so that just the nodes are at fault. In "bad
  // number" a parser that stopped at the first letter would accept 12, so the whole text has to be
  // a number. In the "no port" case the reference does resolve, to an Integer, and the refusal has
  // to come from the kind of the target. The explicit length 10 counts the bytes of the last text.
  const std::pair<const char*, std::string> cases[] = {
      {"not XML", "<RegisterDescription><Integer Name=\"A\">"},
      {"wrong root", "<?xml version=\"1.0\"?><Something/>"},
      {"unknown node kind", Description("<Widget Name=\"W\"/>")},
      {"missing reference", Description("<Integer Name=\"A\"><pValue>Nowhere</pValue></Integer>")},
      {"duplicate name", Description("<Integer Name=\"A\"><Value>1</Value></Integer>"
                                     "<Integer Name=\"A\"><Value>2</Value></Integer>")},
      {"node without a name", Description("<Integer><Value>1</Value></Integer>")},
      {"integer without a value", Description("<Integer Name=\"A\"><Min>0</Min></Integer>")},
      {"bad number", Description("<Integer Name=\"A\"><Value>12abc</Value></Integer>")},
      {"bad enumeration text", Description("<IntReg Name=\"R\"><Address>0</Address><Length>4</Length>"
                                           "<AccessMode>XX</AccessMode><pPort>Device</pPort></IntReg>")},
      {"register without a port",
       Description("<IntReg Name=\"R\"><Address>0</Address><Length>4</Length></IntReg>")},
      {"register whose port is no port",
       Description("<Integer Name=\"P\"><Value>0</Value></Integer>"
                   "<IntReg Name=\"R\"><Address>0</Address><Length>4</Length><pPort>P</pPort></IntReg>")},
      {"zipped description", std::string("PK\x03\x04zipped", 10)},
  };
  for (const auto& [what, xml] : cases) {
    SCOPED_TRACE(what);
    CNodeMapRef map;
    EXPECT_THROW(map._LoadXMLFromString(xml), GenericException);
    // A failed load must not leave a half-built map behind. Several cases declare a node named A,
    // which the lookup below would find if one had stayed.
    EXPECT_EQ(map._Ptr, nullptr);
    EXPECT_EQ(map._GetNode("A"), nullptr);  // an empty reference has no nodes
  }
}

// The warning lines of the loads made while it lives.
struct LoadWarnings {
  // The handler is one setting outside any map, so it has to be installed before the load whose
  // lines are wanted. Two of these objects must not overlap: the first one destroyed switches the
  // warnings off for the other.
  LoadWarnings() {
    // The lambda captures nothing, so that it converts to a plain function pointer; the object
    // travels as the second argument instead. That address is kept until the destructor runs, so
    // the object must stay where it was built.
    SetLoadWarningHandler([](const char* line, void* self) { static_cast<LoadWarnings*>(self)->lines.push_back(line); },
                          this);
  }
  // Unhooking here keeps a later load from calling back into a destroyed object.
  ~LoadWarnings() { SetLoadWarningHandler(nullptr); }
  std::vector<std::string> lines;
};

// An optional element left empty takes its default, with one warning that
// names the node and the element.
TEST(Loading, EmptyOptionalElementsTakeTheirDefaults) {
  using genapi_test::Device;
  // The common part of the register cases. It leaves out AccessMode, Cachable, Endianess and Sign,
  // so each case can add the one it tests as an empty element.
  const char* const reg = "<Address>0</Address><Length>4</Length><pPort>Device</pPort>";
  // One row per emptied element. The rows for Sign and Representation come twice, because two node
  // kinds take that element and each has to apply the default.
  const struct {
    const char* element;
    std::string nodes;
    const char* node;  // the one named in the warning
    // Runs on the loaded device and reads back the setting that the empty element should have left
    // at its default.
    std::function<void(Device&)> check;
  } cases[] = {
      {"Streamable", "<Integer Name=\"A\"><Streamable/><Value>1</Value></Integer>", "A",
       [](Device& d) { EXPECT_FALSE(d.Node("A")->IsStreamable()); }},
      {"IsDeprecated", "<Integer Name=\"A\"><IsDeprecated> </IsDeprecated><Value>1</Value></Integer>", "A",
       [](Device& d) { EXPECT_FALSE(d.Node("A")->IsDeprecated()); }},
      {"Visibility", "<Integer Name=\"A\"><Visibility/><Value>1</Value></Integer>", "A",
       [](Device& d) { EXPECT_EQ(d.Node("A")->GetVisibility(), Beginner); }},
      {"ImposedAccessMode", "<Integer Name=\"A\"><ImposedAccessMode/><Value>1</Value></Integer>", "A",
       [](Device& d) { EXPECT_EQ(d.Node("A")->GetAccessMode(), RW); }},
      {"PollingTime", "<Integer Name=\"A\"><PollingTime/><Value>1</Value></Integer>", "A",
       [](Device& d) { EXPECT_EQ(d.Node("A")->GetPollingTime(), -1); }},
      {"AccessMode", std::string("<IntReg Name=\"R\">") + reg + "<AccessMode/></IntReg>", "R",
       [](Device& d) { EXPECT_EQ(d.Node("R")->GetAccessMode(), RO); }},
      {"Cachable", std::string("<IntReg Name=\"R\">") + reg + "<Cachable/></IntReg>", "R",
       [](Device& d) { EXPECT_EQ(d.Node("R")->GetCachingMode(), WriteThrough); }},
      {"Endianess", std::string("<IntReg Name=\"R\">") + reg + "<Endianess/></IntReg>", "R",
       [](Device& d) {
         // Four different bytes make the order visible: a big-endian read would give 0x01020304.
         d.port.Put(0, {0x01, 0x02, 0x03, 0x04});
         EXPECT_EQ(CIntegerPtr(d.Node("R"))->GetValue(), 0x04030201);  // little-endian
       }},
      {"Sign", std::string("<IntReg Name=\"R\">") + reg + "<Sign/></IntReg>", "R",
       [](Device& d) {
         // With all bits set the two readings differ most: 4294967295 unsigned, -1 signed.
         d.port.Put(0, {0xFF, 0xFF, 0xFF, 0xFF});
         EXPECT_EQ(CIntegerPtr(d.Node("R"))->GetValue(), 0xFFFFFFFF);  // unsigned
       }},
      {"Sign", std::string("<MaskedIntReg Name=\"M\">") + reg + "<LSB>0</LSB><MSB>7</MSB><Sign/></MaskedIntReg>", "M",
       [](Device& d) {
         // The field covers bits 0 to 7, the first byte here. Unsigned it reads 255, while a
         // signed field would give -1.
         d.port.Put(0, {0xFF, 0, 0, 0});
         EXPECT_EQ(CIntegerPtr(d.Node("M"))->GetValue(), 255);
       }},
      {"SwapEndianess",
       "<Port Name=\"Other\"><SwapEndianess/></Port>"
       "<IntReg Name=\"R\"><Address>0</Address><Length>4</Length><pPort>Other</pPort></IntReg>",
       "Other",
       [](Device& d) {
         // R reads through the port node Other and not through Device, so that node needs a port
         // of its own, connected by name before the first read.
         genapi_test::MemoryPort other;
         other.Put(0, {0x01, 0x02, 0x03, 0x04});
         ASSERT_TRUE(d.map._Connect(&other, "Other"));
         EXPECT_EQ(CIntegerPtr(d.Node("R"))->GetValue(), 0x04030201);  // not swapped
       }},
      {"CacheChunkData", "<Port Name=\"Chunk\"><ChunkID>1234</ChunkID><CacheChunkData/></Port>", "Chunk",
       [](Device& d) { EXPECT_EQ(d.Node("Chunk")->GetPrincipalInterfaceType(), intfIPort); }},
      {"IsSelfClearing",
       "<Enumeration Name=\"E\"><EnumEntry Name=\"One\"><Value>5</Value><IsSelfClearing/></EnumEntry>"
       "<Value>5</Value></Enumeration>",
       "EnumEntry_E_One", [](Device& d) { EXPECT_FALSE(CEnumEntryPtr(d.Node("EnumEntry_E_One"))->IsSelfClearing()); }},
      {"NumericValue",
       "<Enumeration Name=\"E\"><EnumEntry Name=\"One\"><Value>5</Value><NumericValue/></EnumEntry>"
       "<Value>5</Value></Enumeration>",
       "EnumEntry_E_One", [](Device& d) { EXPECT_EQ(CEnumEntryPtr(d.Node("EnumEntry_E_One"))->GetNumericValue(), 5.0); }},
      {"Representation", "<Integer Name=\"A\"><Value>1</Value><Representation/></Integer>", "A",
       [](Device& d) { EXPECT_EQ(CIntegerPtr(d.Node("A"))->GetRepresentation(), PureNumber); }},
      {"Representation", "<Float Name=\"F\"><Value>1.5</Value><Representation/></Float>", "F",
       [](Device& d) { EXPECT_EQ(CFloatPtr(d.Node("F"))->GetRepresentation(), PureNumber); }},
      {"DisplayNotation", "<Float Name=\"F\"><Value>1.5</Value><DisplayNotation/></Float>", "F",
       [](Device& d) { EXPECT_EQ(CFloatPtr(d.Node("F"))->GetDisplayNotation(), fnAutomatic); }},
      {"DisplayPrecision", "<Float Name=\"F\"><Value>1.5</Value><DisplayPrecision/></Float>", "F",
       [](Device& d) { EXPECT_EQ(CFloatPtr(d.Node("F"))->GetDisplayPrecision(), 6); }},
      {"OnValue",
       std::string("<IntReg Name=\"R\">") + reg + "<AccessMode>RW</AccessMode></IntReg>"
       "<Boolean Name=\"B\"><pValue>R</pValue><OnValue/><OffValue>0</OffValue></Boolean>", "B",
       [](Device& d) {
         // OffValue is given as 0 in this row, so a 1 in the register can come only from the
         // default of the empty OnValue.
         CBooleanPtr(d.Node("B"))->SetValue(true);
         EXPECT_EQ(d.port.Get32(0), 1u);
       }},
      {"OffValue",
       std::string("<IntReg Name=\"R\">") + reg + "<AccessMode>RW</AccessMode></IntReg>"
       "<Boolean Name=\"B\"><pValue>R</pValue><OnValue>1</OnValue><OffValue/></Boolean>", "B",
       [](Device& d) {
         // The register starts at 7, so the 0 expected below must have been written and cannot be
         // left over from the start.
         d.port.Put32(0, 7);
         CBooleanPtr(d.Node("B"))->SetValue(false);
         EXPECT_EQ(d.port.Get32(0), 0u);
       }},
      {"Min", "<Integer Name=\"A\"><Value>1</Value><Min/></Integer>", "A",
       [](Device& d) { EXPECT_EQ(CIntegerPtr(d.Node("A"))->GetMin(), INT64_MIN); }},
      {"Max", "<Integer Name=\"A\"><Value>1</Value><Max/></Integer>", "A",
       [](Device& d) { EXPECT_EQ(CIntegerPtr(d.Node("A"))->GetMax(), INT64_MAX); }},
      {"Inc", "<Integer Name=\"A\"><Value>1</Value><Inc/></Integer>", "A",
       [](Device& d) { EXPECT_EQ(CIntegerPtr(d.Node("A"))->GetInc(), 1); }},
  };
  for (const auto& c : cases) {
    // The element name alone would not tell the two Sign rows or the two Representation rows
    // apart, so the node's name goes in front.
    SCOPED_TRACE(std::string(c.node) + " " + c.element);
    // Built before the device, because the device's constructor does the load that warns.
    LoadWarnings warnings;
    // Declared outside the try block, so that the device is still alive for the check at the end
    // of the loop.
    std::unique_ptr<Device> d;
    // A refusal is recorded as a failure of this row alone, and the loop goes on to the next one.
    try {
      d = std::make_unique<Device>(c.nodes);
    } catch (const GenericException& e) {
      ADD_FAILURE() << "refused: " << e.GetDescription();
      continue;
    }
    // An assertion that ends the test, since the next line reads the first element. More than one
    // line is also wrong: one empty element gives one warning.
    ASSERT_EQ(warnings.lines.size(), 1u);
    const std::string& line = warnings.lines[0];
    // The name is matched together with its quotes, so that 'A' cannot match the start of a longer
    // name.
    EXPECT_NE(line.find(std::string("Node '") + c.node + "'"), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("element ") + c.element + " is empty"), std::string::npos) << line;
    c.check(*d);
  }
}

// A required value left empty still refuses the description, saying which
// node and element, and warns nothing.
TEST(Loading, EmptyRequiredElementsAreRefused) {
  // The text is the part of the error message that must appear. The Length row holds a single
  // space and still expects '' in the message, so blanks around a value are dropped before it is
  // judged.
  const struct {
    std::string nodes;
    const char* text;
  } cases[] = {
      {"<Integer Name=\"A\"><Value/></Integer>", "Node 'A': element Value holds ''"},
      {"<Enumeration Name=\"E\"><EnumEntry Name=\"One\"><Value/></EnumEntry><Value>0</Value></Enumeration>",
       "Node 'EnumEntry_E_One': element Value holds ''"},
      {"<IntReg Name=\"R\"><Address/><Length>4</Length><pPort>Device</pPort></IntReg>",
       "Node 'R': element Address holds ''"},
      {"<IntReg Name=\"R\"><Address>0</Address><Length> </Length><pPort>Device</pPort></IntReg>",
       "Node 'R': element Length holds ''"},
      {"<MaskedIntReg Name=\"M\"><Address>0</Address><Length>4</Length><pPort>Device</pPort><Bit/></MaskedIntReg>",
       "Node 'M': element Bit holds ''"},
      {"<Port Name=\"Chunk\"><ChunkID/></Port>", "Node 'Chunk': element ChunkID holds ''"},
      {"<Command Name=\"C\"><pValue>Device</pValue><CommandValue/></Command>", "Node 'C': element CommandValue holds ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nodes);
    LoadWarnings warnings;
    CNodeMapRef map;
    // A try block in place of EXPECT_THROW, because the message is checked as well as the throw.
    try {
      map._LoadXMLFromString(Description(c.nodes));
      ADD_FAILURE() << "loaded";
    } catch (const GenericException& e) {
      // Searched as a fragment, so the loader may put more text around it.
      EXPECT_NE(std::string(e.GetDescription()).find(c.text), std::string::npos) << e.GetDescription();
    }
    // The empty element is reported by the exception alone. A warning as well would claim that a
    // default was taken.
    EXPECT_EQ(warnings.lines, std::vector<std::string>());
  }
}

// A real camera's description with one element emptied, as cameras ship
// them: it loads, that node takes the default, and one warning names it.
TEST(Loading, RealDescriptionWithAnEmptyStreamableLoads) {
  const std::string path = std::string(GENAPI_CAMERA_XML_DIR) + "/Basler-acA1920-25gm.xml";
  std::ifstream file(path);
  // The camera file is an outside resource, so a machine without it skips the test instead of
  // failing it.
  if (!file) GTEST_SKIP() << "requires: " << path;
  std::stringstream text;
  text << file.rdbuf();
  std::string xml = text.str();
  {
    // The control run: the unchanged description has to load and the node has to be streamable.
    // Otherwise the "not streamable" result after the edit would prove nothing. The inner scope
    // ends this map before the second load.
    CNodeMapRef shipped;
    shipped._LoadXMLFromString(xml);
    ASSERT_TRUE(shipped._GetNode("GevSCPSPacketSize")->IsStreamable());
  }
  const auto node = xml.find("<Integer Name=\"GevSCPSPacketSize\">");
  const std::string streamable = "<Streamable>Yes</Streamable>";
  // The search starts at the node, because the same element text can stand in nodes before it. If
  // the node was not found, searching from npos gives npos again, so checking both results
  // afterwards is enough.
  const auto at = xml.find(streamable, node);
  ASSERT_NE(node, std::string::npos);
  // The match must lie before this node's own end tag, or the edit would empty the element of a
  // later node. A failed search gives npos, the largest value, which fails this comparison too.
  ASSERT_LT(at, xml.find("</Integer>", node));
  xml.replace(at, streamable.size(), "<Streamable/>");
  // Installed after the control load, so that the list holds the lines of the edited description
  // alone.
  LoadWarnings warnings;
  CNodeMapRef map;
  ASSERT_NO_THROW(map._LoadXMLFromString(xml));
  EXPECT_FALSE(map._GetNode("GevSCPSPacketSize")->IsStreamable());
  // Comparing whole vectors checks the count and the exact wording together.
  EXPECT_EQ(warnings.lines,
            std::vector<std::string>{"Node 'GevSCPSPacketSize': element Streamable is empty; it keeps its default, No"});
}

// Even a description that adds no nodes counts as a created map. FAIL leaves the test if the
// second load goes through, and an exception of a type not derived from RuntimeException is not
// caught here and fails the test as well.
TEST(Loading, SecondLoadIsRefused) {
  CNodeMapRef map;
  map._LoadXMLFromString(Description(""));
  try {
    map._LoadXMLFromString(Description(""));
    FAIL();
  } catch (const RuntimeException& e) {
    EXPECT_STREQ(e.GetDescription(), "Node map already created");
  }
}

TEST(Loading, FromFileWithEnvironmentVariable) {
  // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/genapi_load_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/camera.xml";
  // The stream is a temporary and closes at the end of this statement, so the text is on disk
  // before the load opens the file.
  std::ofstream(file) << Description("<Integer Name=\"FromFile\"><Value>7</Value></Integer>");
  ::setenv("GENAPI_TEST_ROOT", dir, 1);
  CNodeMapRef map;
  // The loader replaces $(NAME) in the path with the environment variable set above, which gives
  // the path held in file.
  map._LoadXMLFromFile("$(GENAPI_TEST_ROOT)/camera.xml");
  EXPECT_EQ(CIntegerPtr(map._GetNode("FromFile"))->GetValue(), 7);
  CNodeMapRef missing;
  // The variable and the directory are both good here, so just the absent file can be the cause.
  EXPECT_THROW(missing._LoadXMLFromFile("$(GENAPI_TEST_ROOT)/absent.xml"), GenericException);
  ::unlink(file.c_str());
  ::rmdir(dir);
}

// Two maps from one factory have to hold separate values, while a copied reference shares its map
// with the one it was copied from.
TEST(Loading, FactoryBuildsIndependentMaps) {
  const std::string xml = Description("<Integer Name=\"N\"><Value>1</Value></Integer>");
  CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
  // The false keeps the description in the factory, so that a second map can be built from it. The
  // next call leaves the argument at its default, and the factory is empty afterwards.
  CNodeMapRef a(factory.CreateNodeMap("Device", false));
  CNodeMapRef b(factory.CreateNodeMap());
  EXPECT_TRUE(factory.IsEmpty());  // released after the second map
  // The write to a must not show in b, which still reads the 1 from the description.
  CIntegerPtr(a._GetNode("N"))->SetValue(5);
  EXPECT_EQ(CIntegerPtr(b._GetNode("N"))->GetValue(), 1);
  EXPECT_EQ(a._GetDeviceName(), "Device");

  CNodeMapRef copy = a;  // copies share one node map
  EXPECT_EQ(copy._GetNode("N"), a._GetNode("N"));
  // Destroying through one reference leaves the map alive for the other. The 5 read below is the
  // value set through a, so it is the same map and not a new one built from the description.
  a._Destroy();
  EXPECT_EQ(CIntegerPtr(copy._GetNode("N"))->GetValue(), 5);
}

TEST(Loading, NodesDescribeThemselves) {
  // Width carries the descriptive elements and Other is its bare counterpart, used for the
  // defaults and as the alias. Sum repeats pVariable, to show how repeated elements are joined,
  // and Computed holds a formula without a name inside its own element.
  genapi_test::Device d(R"(
    <Integer Name="Width" NameSpace="Standard">
      <ToolTip>Image width</ToolTip><Description>Width of the image in pixels.</Description>
      <DisplayName>Width (px)</DisplayName><Visibility>Expert</Visibility><Streamable>Yes</Streamable>
      <EventID>9001</EventID><DocuURL>doc.html</DocuURL><pAlias>Other</pAlias><Value>1</Value></Integer>
    <Integer Name="Other"><Value>2</Value></Integer>
    <StringReg Name="Id"><Address>0</Address><Length>16</Length><pPort>Device</pPort></StringReg>
    <IntReg Name="Computed"><Address>0</Address>
      <IntSwissKnife><pVariable Name="W">Width</pVariable><Formula>W</Formula></IntSwissKnife>
      <Length>4</Length><pPort>Device</pPort></IntReg>
    <IntSwissKnife Name="Sum"><pVariable Name="A">Width</pVariable><pVariable Name="B" Extra="1">Other</pVariable>
      <Formula>A + B</Formula></IntSwissKnife>)");
  CNodePtr width = d.Node("Width");
  EXPECT_EQ(width->GetToolTip(), "Image width");
  EXPECT_EQ(width->GetDescription(), "Width of the image in pixels.");
  EXPECT_EQ(width->GetDisplayName(), "Width (px)");
  EXPECT_EQ(CNodePtr(d.Node("Other"))->GetDisplayName(), "Other");  // defaults to the name
  EXPECT_EQ(width->GetVisibility(), Expert);
  EXPECT_TRUE(width->IsStreamable());
  EXPECT_EQ(width->GetEventID(), "9001");
  EXPECT_EQ(width->GetDocuURL(), "doc.html");
  EXPECT_EQ(width->GetAlias(), d.Node("Other"));
  // Passing true asks for the qualified name, with the device name in front.
  EXPECT_EQ(width->GetName(true), "Device::Width");
  EXPECT_EQ(width->GetPrincipalInterfaceType(), intfIInteger);

  gcstring value, attribute;
  // The call fills both strings and returns whether the node has such a property.
  EXPECT_TRUE(CNodePtr(d.Node("Id"))->GetProperty("Length", value, attribute));
  EXPECT_EQ(value, "16");
  // Width has no Length element, so the same call reports false.
  EXPECT_FALSE(width->GetProperty("Length", value, attribute));
  gcstring_vector names;
  width->GetPropertyNames(names);
  // Checked first, because the lines below index the list. Attributes come before child elements,
  // in the order of the description, so ToolTip, the first child, is third.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "Name");
  EXPECT_EQ(names[1], "NameSpace");
  EXPECT_EQ(names[2], "ToolTip");
  EXPECT_TRUE(width->GetProperty("NameSpace", value, attribute));
  EXPECT_EQ(value, "Standard");
  // A repeated element is one property, its texts and attributes joined by tabs.
  CNodePtr sum = d.Node("Sum");
  EXPECT_TRUE(sum->GetProperty("Name", value, attribute));
  EXPECT_EQ(value, "Sum");
  EXPECT_TRUE(sum->GetProperty("pVariable", value, attribute));
  EXPECT_EQ(value, "Width\tOther");
  // Attributes of one element are separated by a space, and those of different elements by a tab.
  EXPECT_EQ(attribute, "Name=A\tName=B Extra=1");
  // The list still holds Width's names from above, so the equality below also shows that the call
  // replaces the contents and does not append.
  sum->GetPropertyNames(names);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
            (std::vector<std::string>{"Name", "pVariable", "Formula"}));

  NodeList_t nodes;
  d.map._GetNodes(nodes);  // the embedded address formula is not a node of its own
  // Width, Other, Id, Computed and Sum make five; the sixth is the port node Device, which
  // Description supplies.
  EXPECT_EQ(nodes.size(), 6u);
  EXPECT_TRUE(d.map._ParseSwissKnifes());
}

// Names and texts of every length around a word's, texts in each form the
// parse keeps (character data before text, escapes, spaces), attributes whose
// names start like Name and NameSpace, the text ending at the root's end tag,
// and the same description in UTF-16 (converted by the parser): one result.
TEST(Loading, NamesAndTextsReadAlikeInEveryForm) {
  // The names are 1, 7, 8, 9, 15, 16 and 17 characters long, on both sides of 8 and 16. In A the
  // lookalike attributes stand before the real ones, so a comparison by prefix would take the
  // wrong value, such as "n" for the name.
  const std::string nodes = R"(
    <Integer NameX="n" Nam="a" NameSpac="b" NameSpaceX="c" NameSpace="Standard" Name="A"><Value><![CDATA[12]]>34</Value></Integer>
    <Integer Name="Seven77"><ToolTip>a &amp; b</ToolTip><Value>  0x10 </Value></Integer>
    <Integer Name="Eight888"><DisplayName>Eight</DisplayName><Value>8</Value></Integer>
    <Integer Name="Nine99999"><ToolTip><![CDATA[<raw>]]></ToolTip><Value>9</Value><ImposedAccessMode>RO</ImposedAccessMode></Integer>
    <Integer Name="Fifteen15151515"><pValue>Sixteen161616161</pValue></Integer>
    <Integer Name="Sixteen161616161"><Value>16</Value></Integer>
    <Integer Name="Seventeen17171717"><pValue> A </pValue></Integer>)";
  std::string plain = Description(nodes);
  plain.pop_back();  // the last byte of the text is the root's end tag
  // FF FE is the byte order mark of little-endian UTF-16.
  std::string utf16 = "\xFF\xFE";
  // Each character becomes two bytes, its code and a zero. That is correct UTF-16 because the text
  // is plain ASCII.
  for (char c : plain) utf16 += {c, '\0'};

  // The loop goes over addresses, so that the trace can tell which of the two texts is being
  // loaded.
  for (const std::string* xml : {&plain, &utf16}) {
    SCOPED_TRACE(xml == &plain ? "UTF-8" : "UTF-16");
    CNodeMapRef map;
    map._LoadXMLFromString(*xml);
    // The seven integers and the port node Device.
    EXPECT_EQ(map._Ptr->GetNumNodes(), 8u);
    // CDATA and character data are one text.
    const std::pair<const char*, int64_t> values[] = {{"A", 1234},        {"Seven77", 16},
                                                      {"Eight888", 8},    {"Nine99999", 9},
                                                      {"Fifteen15151515", 16}, {"Sixteen161616161", 16},
                                                      {"Seventeen17171717", 1234}};
    // A joins 12 and 34 to 1234. Fifteen15151515 gets its 16 through Sixteen161616161, and
    // Seventeen17171717 reaches A although its reference has blanks around it.
    for (const auto& [name, value] : values) {
      CIntegerPtr node(map._GetNode(name));
      ASSERT_TRUE(node) << name;
      EXPECT_EQ(node->GetValue(), value) << name;
      // Just A has a real NameSpace attribute. The others fall back to Custom.
      EXPECT_EQ(CNodePtr(map._GetNode(name))->GetNameSpace(), std::string_view(name) == "A" ? Standard : Custom) << name;
    }
    EXPECT_EQ(CNodePtr(map._GetNode("Seven77"))->GetToolTip(), "a & b");
    EXPECT_EQ(CNodePtr(map._GetNode("Eight888"))->GetDisplayName(), "Eight");
    // Inside CDATA the angle brackets are plain characters, so they arrive unchanged.
    EXPECT_EQ(CNodePtr(map._GetNode("Nine99999"))->GetToolTip(), "<raw>");
    EXPECT_EQ(CNodePtr(map._GetNode("Nine99999"))->GetAccessMode(), RO);
  }
}

// A comment inside an element's text: the text on both sides is the
// element's, in every kind of text the loader reads (formulas, references,
// numbers, keywords; a StructReg's texts, which its entries copy).
TEST(Loading, CommentsInsideTextsAreLeftOut) {
  // Several comments hold text that would change the result if it leaked in: UB would be 402
  // instead of 42, and C would add 5 to K. If the text stopped at the comment instead, UB would be
  // 4 and the off value of AV would be 1.
  genapi_test::Device d(R"(
    <IntReg Name="U"><Address>0x<!-- low byte -->10</Address><Length>4</Length>
      <AccessMode>R<!-- W -->W</AccessMode><pPort>Dev<!-- -->ice</pPort><Endianess>LittleEndian</Endianess></IntReg>
    <IntSwissKnife Name="K"><pVariable Name="USER">U</pVariable>
      <Formula>(((<!-- ABSCTRL &amp;&amp; -->USER )) )? 10 : 20</Formula></IntSwissKnife>
    <IntSwissKnife Name="Split"><pVariable Name="USER">U</pVariable>
      <Formula>US<!-- a --><![CDATA[ER <]]><!-- b -->3</Formula></IntSwissKnife>
    <Converter Name="C"><pVariable Name="K">K</pVariable><FormulaTo>FROM<!-- * 3 --> * 2</FormulaTo>
      <FormulaFrom>TO * <!-- 5 + -->K</FormulaFrom><pValue>U<!-- -->B</pValue></Converter>
    <Integer Name="UB"><Value>4<!-- 0 -->2</Value><pIsAvailable>A<!-- -->V</pIsAvailable></Integer>
    <Boolean Name="AV"><pValue>U</pValue><OnValue>0</OnValue><OffValue>1<!-- -->1</OffValue></Boolean>
    <StructReg Comment="S"><Address>0x2<!-- -->0</Address><Length>4</Length><AccessMode>RW</AccessMode>
      <pPort>Device</pPort><Endianess>Little<!-- -->Endian</Endianess>
      <StructEntry Name="E"><LSB>4</LSB><MSB>1<!-- -->1</MSB></StructEntry></StructReg>)");
  const std::pair<const char*, int64_t> cases[] = {
      // U is 0: the formulas' else branches, the Boolean's OnValue, UB's own value.
      {"K", 20}, {"Split", 1}, {"UB", 42}, {"E", 0xBC}};
  // The entry E covers bits 4 to 11. Of 0xABC0 that leaves 0xBC, with the A above the field and
  // the 0 below it.
  d.port.Put32(0x20, 0xABC0);
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    // Ends the test on a missing node, because the next line uses it.
    ASSERT_NE(d.Node(name), nullptr);
    EXPECT_EQ(CIntegerPtr(d.Node(name))->GetValue(), value);
  }
  EXPECT_EQ(d.Node("U")->GetAccessMode(), RW);
  // AV reads U, which is 0 and so its OnValue, and UB takes its availability from AV.
  EXPECT_TRUE(IsAvailable(d.Node("UB")));
  // C reads UB through FormulaFrom: 42 times K, and K is still 20 because U is 0.
  EXPECT_DOUBLE_EQ(CFloatPtr(d.Node("C"))->GetValue(), 42.0 * 20);  // TO * K
  // This one write has to reach the nodes that depend on U: K switches to its other branch, Split
  // compares 11 with 3, and AV turns false, which makes UB unavailable.
  CIntegerPtr(d.Node("U"))->SetValue(11);  // the Boolean's OffValue
  EXPECT_EQ(d.port.Get32(0x10), 11u);
  EXPECT_EQ(CIntegerPtr(d.Node("K"))->GetValue(), 10);
  EXPECT_EQ(CIntegerPtr(d.Node("Split"))->GetValue(), 0);
  EXPECT_FALSE(IsAvailable(d.Node("UB")));
  gcstring_vector errors;
  // The first error is printed if the parse fails. The guard is needed because the list may be
  // empty.
  EXPECT_TRUE(d.map._ParseSwissKnifes(&errors)) << (errors.empty() ? "" : errors[0].c_str());
}

// The load itself accepts the broken formula. The fault comes out when the formulas are parsed on
// request, with a message naming the node, and again when the value is read.
TEST(Loading, BadFormulaIsReportedByParseSwissKnifes) {
  genapi_test::Device d("<IntSwissKnife Name=\"K\"><Formula>1 +</Formula></IntSwissKnife>");
  gcstring_vector errors;
  EXPECT_FALSE(d.map._ParseSwissKnifes(&errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("'K'"), std::string::npos);
  EXPECT_THROW(CIntegerPtr(d.Node("K"))->GetValue(), RuntimeException);
}

TEST(Loading, TooDeepFormulaIsAnErrorNotACrash) {
  std::string chain = "X";
  // Adds 6999 terms, so the formula would give 7004 if it were evaluated. It is correct in form,
  // so the depth is the one reason to refuse it.
  for (int i = 1; i < 7000; ++i) chain += "+1";
  genapi_test::Device d("<Integer Name=\"V\"><Value>5</Value></Integer>"
                        "<IntSwissKnife Name=\"K\"><pVariable Name=\"X\">V</pVariable><Formula>" + chain +
                        "</Formula></IntSwissKnife>");
  gcstring_vector errors;
  EXPECT_FALSE(d.map._ParseSwissKnifes(&errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("too deep"), std::string::npos);
  EXPECT_THROW(CIntegerPtr(d.Node("K"))->GetValue(), RuntimeException);
}

TEST(Loading, SelfReferenceIsAnErrorNotACrash) {
  // A reads B and B reads A. The names resolve, so the load succeeds, and the loop is met when a
  // value is asked for.
  genapi_test::Device d(R"(<IntSwissKnife Name="A"><pVariable Name="B">B</pVariable><Formula>B + 1</Formula></IntSwissKnife>
                           <IntSwissKnife Name="B"><pVariable Name="A">A</pVariable><Formula>A + 1</Formula></IntSwissKnife>)");
  EXPECT_THROW(CIntegerPtr(d.Node("A"))->GetValue(), LogicalErrorException);
}

TEST(Loading, SuppressedStrings) {
  const std::string xml = Description("<Integer Name=\"N\"><ToolTip>tip</ToolTip><Value>1</Value></Integer>");
  // The last argument asks the factory to leave out descriptive strings, so the tool tip reads as
  // empty although the description has one.
  CNodeMapFactory factory(ContentType_Auto, xml.data(), xml.size(), CacheUsage_Ignore, true);
  CNodeMapRef map(factory.CreateNodeMap());
  EXPECT_EQ(CNodePtr(map._GetNode("N"))->GetToolTip(), "");
}

TEST(GcString, ConvertsBothWays) {
  const gcstring s = "abc";
  const std::string copy = s;
  const char* raw = s;
  EXPECT_EQ(copy, "abc");
  EXPECT_STREQ(raw, "abc");
  EXPECT_TRUE(s == "abc");
  // The cast gives the null pointer the type const char*. Building from it gives an empty string.
  EXPECT_EQ(gcstring(static_cast<const char*>(nullptr)), "");
  gcstring joined = s + "def";
  EXPECT_EQ(joined.size(), 6u);
}

}  // namespace
