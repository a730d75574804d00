// The embedded descriptions and their lookup.
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <set>
#include <system_error>

#include "util/SystemUtilities.h"

namespace tsx {
namespace {

// Checks the files embedded in the program at three levels: finding an entry by path, the feature
// names each description must and must not hold, and the channel entries added to a copy of the
// GEV statistics. Paths lose doubled and outer slashes before an exact, case-sensitive match, and
// "." is not resolved. Finding a directory works, but opening one throws, as does a missing file.
// Features() parses the XML for the later tests.
TEST(EmbeddedResources, LookupNormalisesThePathAndMatchesExactly) {
  const CResourceTable& table = GetResourceTable();
  const CResourceEntry* plain = FindEmbeddedResource(table, "resources/ApiParametersSock.xml");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->isFile);
  EXPECT_EQ(FindEmbeddedResource(table, "/resources//ApiParametersSock.xml/"), plain);
  EXPECT_EQ(FindEmbeddedResource(table, "Resources/ApiParametersSock.xml"), nullptr);
  EXPECT_EQ(FindEmbeddedResource(table, "resources/./ApiParametersSock.xml"), nullptr);
  const CResourceEntry* dir = FindEmbeddedResource(table, "resources");
  ASSERT_TRUE(dir);
  EXPECT_FALSE(dir->isFile);
  EXPECT_EQ(NormalizeResourcePath("//a///b//"), "a/b");
  EXPECT_EQ(&GetResourceTable(), &table);  // built once
  EXPECT_THROW(OpenEmbeddedFile("resources"), std::system_error);
  try {
    OpenEmbeddedFile("resources/Missing.xml");
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("resources/Missing.xml"), std::string::npos);
  }
}

// Gathers the Name of every element at any depth, so enumeration entries such as Channel0 count as
// well as features. Being a set, it does not show duplicates.
std::set<std::string> Features(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_buffer(xml.data(), xml.size()));
  std::set<std::string> names;
  for (pugi::xpath_node n : doc.select_nodes("//*[@Name]")) names.insert(n.node().attribute("Name").value());
  return names;
}

// The lacks lists matter as much as the has lists: they tell the variants apart, so a file
// embedded under another's name fails. PacketResendTimeout, for one, is expected in the Win file
// and must be absent from Sock and Linux.
TEST(EmbeddedResources, DescriptionsHoldTheirFeatures) {
  struct Case {
    const char* file;
    std::vector<const char*> has, lacks;
  } cases[] = {
      {"ApiParametersSock.xml",
       {"Root", "Device", "ImageBufferFrameCount", "StreamPorts", "OpenNewPorts", "MaxPacketResendGroupSize",
        "ResendCheckPacketsCount", "GenICamXMLLocation", "GenICamXMLFile"},
       {"PacketResendTimeout", "GvspPacketForwarding", "FrameTimeExceeded"}},
      {"ApiParametersWin.xml",
       {"Root", "Device", "PacketResendTimeout", "MaxMissingPacketTime", "GvspPacketForwarding", "ResendRetriesExceeded"},
       {"MaxPacketResendGroupSize"}},
      {"ApiParametersLinux.xml", {"MaxImageSize", "UnknownDevice", "UnknownPackets"}, {"PacketResendTimeout"}},
      {"DeviceStatisticsGEV.xml", {"ChannelSelector", "Channel0", "PacketResend", "DetectOptimalPacketSize"}, {"Channel1"}},
      {"DeviceStatisticsU3V.xml", {"LostImages", "LeaderPackets", "TrailerPackets"}, {"AllPackets"}},
  };
  for (const Case& c : cases) {
    const auto text = OpenEmbeddedFile(std::string("resources/") + c.file);
    // Looks one byte past the size on purpose: the embedded data has to end in a terminator that
    // the size does not count.
    EXPECT_EQ(text.data()[text.size()], '\0') << c.file;  // usable as a C string
    const auto names = Features(std::string(text));
    for (const char* n : c.has) EXPECT_TRUE(names.count(n)) << c.file << " lacks " << n;
    for (const char* n : c.lacks) EXPECT_FALSE(names.count(n)) << c.file << " has " << n;
  }
}

// The number is the total of channels, not how many to add: the file already has Channel0, so 3
// adds Channel1 and Channel2, with values 1 and 2.
TEST(AddChannelEnumEntries, ExtendsTheChannelSelector) {
  std::string xml(OpenEmbeddedFile("resources/DeviceStatisticsGEV.xml"));
  AddChannelEnumEntries(xml, 3);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  pugi::xml_node selector = doc.select_node("//Enumeration[@Name='ChannelSelector']").node();
  ASSERT_TRUE(selector);
  std::vector<std::pair<std::string, std::string>> entries;
  for (pugi::xml_node e : selector.children("EnumEntry"))
    entries.emplace_back(e.attribute("Name").value(), e.child_value("Value"));
  const std::vector<std::pair<std::string, std::string>> expected = {{"Channel0", "0"}, {"Channel1", "1"}, {"Channel2", "2"}};
  EXPECT_EQ(entries, expected);
  // New entries go in before pValue, which has to stay the last child of the enumeration.
  EXPECT_STREQ(selector.last_child().name(), "pValue");
  pugi::xml_node added = selector.find_child_by_attribute("EnumEntry", "Name", "Channel2");
  for (const char* field : {"ToolTip", "Description", "DisplayName"}) EXPECT_STREQ(added.child_value(field), "Channel2");
  EXPECT_NE(xml.find("\n\t\t<Enumeration"), std::string::npos);  // tab indentation

  std::string one(OpenEmbeddedFile("resources/DeviceStatisticsGEV.xml"));
  // One channel is what the file already describes, so nothing is added.
  AddChannelEnumEntries(one, 1);
  EXPECT_EQ(Features(one).count("Channel1"), 0u);
}

}  // namespace
}  // namespace tsx
