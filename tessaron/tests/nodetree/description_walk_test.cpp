// Every feature of every generated description, walked through the node
// tree of a register-backed set and checked against the generator's table.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "params/CParams.h"
#include "resources/EmbeddedResources.h"

namespace tsx {
namespace {

struct Feature {
  const char* description;
  const char* name;
  const char* kind;
  const char* category;
  int64_t address;
  int64_t length;
  const char* access;
  const char* min;
  const char* max;
  const char* entries;
  bool parameterSet;  // false: the camera API's or a device's own description
};

const Feature kFeatures[] = {
#include "FeatureTable.inc"
};

std::unique_ptr<CNodeTree> MakeSet(const std::string& description) {
  const bool results = description.size() > 7 && description.compare(description.size() - 7, 7, "Results") == 0;
  if (results) return std::make_unique<CResultSet>(description);
  return std::make_unique<CParameterSet>(description);
}

int32_t TypeCode(const std::string& kind) {
  if (kind == "int") return kNodeInteger;
  if (kind == "float") return kNodeFloat;
  if (kind == "bool") return kNodeBoolean;
  if (kind == "enum") return kNodeEnumeration;
  if (kind == "cmd") return kNodeCommand;
  return kNodeString;
}

int32_t AccessCode(const std::string& access) { return access == "RO" ? 3 : access == "WO" ? 2 : 4; }

// The categories from Root down to the feature's own.
bool Reachable(CNodeTree& tree, const std::string& category, const std::string& feature) {
  std::vector<INodeInterface> pending{tree.GetRootNode()};
  std::set<std::string> seen;
  while (!pending.empty()) {
    INodeInterface node = pending.back();
    pending.pop_back();
    if (!seen.insert(node.GetName()).second) continue;
    std::vector<INodeInterface> children;
    node.GetSubFeatures(children);
    for (const INodeInterface& child : children) {
      if (node.GetName() == category && child.GetName() == feature) return true;
      if (child.GetNodeType() == kNodeCategory) pending.push_back(child);
    }
  }
  return false;
}

class DescriptionWalk : public ::testing::Test {
 protected:
  CNodeTree& Set(const std::string& description) {
    auto& set = m_sets[description];
    if (!set) set = MakeSet(description);
    return *set;
  }
  std::map<std::string, std::unique_ptr<CNodeTree>> m_sets;
};

TEST_F(DescriptionWalk, EveryFeatureHasItsKindRegisterAccessRangeAndCategory) {
  for (const Feature& f : kFeatures) {
    SCOPED_TRACE(std::string(f.description) + "." + f.name);
    CNodeTree& tree = Set(f.description);
    const INodeInterface node = tree.GetNode(f.name);
    ASSERT_FALSE(node.IsNull());
    EXPECT_EQ(node.GetNodeType(), TypeCode(f.kind));
    EXPECT_EQ(node.GetAccessMode(), AccessCode(f.access));
    EXPECT_TRUE(tree.IsImplemented(f.name));
    EXPECT_TRUE(tree.IsAvailable(f.name));
    const INodeInterface reg = std::string(f.kind) == "str" ? node : tree.GetNode(std::string(f.name) + "Reg");
    int64_t address = -1, length = -1;
    ASSERT_TRUE(reg.GetRegisterNodeAddress(address));
    ASSERT_TRUE(reg.GetRegisterNodeLength(length));
    EXPECT_EQ(address, f.address);
    EXPECT_EQ(length, f.length);
    EXPECT_EQ(reg.GetCachingMode(), 0);  // NoCache
    if (std::string(f.category) != "-") { EXPECT_TRUE(Reachable(tree, f.category, f.name)); }
    if (std::string(f.kind) == "int") {
      int64_t min = 0, max = 0;
      ASSERT_TRUE(tree.GetIntegerNodeMin(f.name, min));
      ASSERT_TRUE(tree.GetIntegerNodeMax(f.name, max));
      if (f.min) { EXPECT_EQ(min, std::stoll(f.min)); }
      if (f.max) { EXPECT_EQ(max, std::stoll(f.max)); }
    } else if (std::string(f.kind) == "float") {
      double min = 0, max = 0;
      ASSERT_TRUE(tree.GetFloatNodeMin(f.name, min));
      ASSERT_TRUE(tree.GetFloatNodeMax(f.name, max));
      if (f.min) { EXPECT_EQ(min, std::stod(f.min)); }
      if (f.max) { EXPECT_EQ(max, std::stod(f.max)); }
    } else if (std::string(f.kind) == "enum") {
      std::vector<std::string> symbolics;
      ASSERT_TRUE(tree.GetEnumNodeValuesList(f.name, symbolics));
      std::vector<INodeInterface> entries;
      ASSERT_TRUE(tree.GetEnumNodeEntriesList(f.name, entries));
      std::ostringstream listed;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        int64_t value = -1;
        ASSERT_TRUE(entries[i].GetIntegerNodeValue(value));
        listed << (i ? "," : "") << symbolics.at(i) << "=" << value;
      }
      EXPECT_EQ(listed.str(), f.entries);
    } else if (std::string(f.kind) == "str") {
      int64_t max = 0;
      ASSERT_TRUE(tree.GetStringNodeMaxLength(f.name, max));
      EXPECT_EQ(max, f.length);
    }
  }
}

// A write through the node tree reaches the field behind the address, and
// what the field holds is what the node reads; read-only features refuse.
TEST_F(DescriptionWalk, EveryFeatureReachesItsOwnField) {
  for (const Feature& f : kFeatures) {
    if (!f.parameterSet) continue;  // the library's own descriptions are served by their owners' ports
    SCOPED_TRACE(std::string(f.description) + "." + f.name);
    const std::string kind = f.kind, access = f.access;
    auto set = MakeSet(f.description);
    auto* params = dynamic_cast<CParameterSet*>(set.get());
    auto* results = dynamic_cast<CResultSet*>(set.get());
    auto integer = [&] { return params ? params->Integer(f.address) : results->Integer(f.address); };
    auto real = [&] { return params ? params->Float(f.address) : results->Float(f.address); };
    auto text = [&] { return params ? params->Text(f.address) : results->Text(f.address); };
    if (kind == "float") {
      ASSERT_TRUE(real());
      const double wanted = f.min ? std::stod(f.min) + 0.3 : 0.3;
      EXPECT_EQ(set->SetFloatNodeValue(f.name, wanted), access != "RO");
      if (access == "RO") *real() = wanted;
      double back = 0;
      ASSERT_TRUE(set->GetFloatNodeValue(f.name, back));
      EXPECT_EQ(back, double(float(wanted)));  // kept in single precision
    } else if (kind == "str") {
      ASSERT_TRUE(text());
      const std::string fits(std::size_t(f.length) - 1, 'p');
      EXPECT_EQ(set->SetStringNodeValue(f.name, fits), access != "RO");
      if (access != "RO") { EXPECT_EQ(*text(), fits); }
      EXPECT_FALSE(set->SetStringNodeValue(f.name, fits + "pp"));  // longer than the register
      EXPECT_FALSE(set->SetStringNodeValue(f.name, fits + "p"));   // no room for the zero: refused, not cut
      if (access != "RO") { EXPECT_EQ(*text(), fits); }
      *text() = fits + "qq";
      std::string back = "x";
      EXPECT_EQ(set->GetStringNodeValue(f.name, back), access != "WO");
      if (access != "WO") { EXPECT_EQ(back, fits); }  // bounded, with room for the zero
    } else {
      ASSERT_TRUE(integer());
      const int64_t wanted = kind == "enum" ? 2 : kind == "bool" ? 1 : f.min ? std::stoll(f.min) + 1 : 7;
      bool written = false;
      if (kind == "bool")
        written = set->SetBooleanNodeValue(f.name, true);
      else
        written = set->SetIntegerNodeValue(f.name, wanted);
      EXPECT_EQ(written, access != "RO");
      if (access == "RO") *integer() = int32_t(wanted);
      EXPECT_EQ(*integer(), wanted);
      int64_t back = -1;
      bool flag = false;
      if (kind == "bool") {
        ASSERT_TRUE(set->GetBooleanNodeValue(f.name, flag));
        EXPECT_TRUE(flag);
      } else {
        ASSERT_TRUE(set->GetIntegerNodeValue(f.name, back));
        EXPECT_EQ(back, wanted);
      }
    }
  }
}

TEST_F(DescriptionWalk, TheResourceTableHoldsEveryDescriptionOfTheTable) {
  std::set<std::string> expected;
  for (const Feature& f : kFeatures) expected.insert(std::string(f.description) + ".xml");
  EXPECT_EQ(expected.size(), 26u);
  std::set<std::string> found;
  for (const auto& [path, entry] : GetResourceTable().index)
    if (entry.isFile) found.insert(path.substr(std::string("resources/").size()));
  EXPECT_EQ(found, expected);
}

TEST(NodeTree, LoadingRulesAndAvailability) {
  CParameterSet set("CSimpleGammaParams");
  EXPECT_EQ(set.GetRootNode().GetName(), "Root");
  EXPECT_EQ(set.GetRootNode().GetNodeType(), kNodeCategory);
  EXPECT_THROW(set.LoadXmlResource("CSimpleGammaParams"), GenICam::RuntimeException);
  EXPECT_TRUE(set.IsAvailable("LoadXML"));  // write-only
  EXPECT_FALSE(set.IsImplemented("NoSuchFeature"));
  EXPECT_FALSE(set.IsAvailable("NoSuchFeature"));
  double v = 0;
  EXPECT_FALSE(set.GetFloatNodeValue("NoSuchFeature", v));
  EXPECT_TRUE(set.GetNode("NoSuchFeature").IsNull());
  set.GetNode("RedGain").ImposeAccessMode(1);  // NA
  EXPECT_TRUE(set.IsImplemented("RedGain"));
  EXPECT_FALSE(set.IsAvailable("RedGain"));

  try {
    CParameterSet missing("CNoSuchParams");
    ADD_FAILURE() << "loaded a description that does not exist";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find("resources/CNoSuchParams.xml"), std::string::npos);
  }
}

TEST(NodeTree, TwoSetsOfOneClassAreIndependent) {
  CParameterSet a("CSimpleAdjustRGBGainParams"), b("CSimpleAdjustRGBGainParams");
  ASSERT_TRUE(a.SetFloatNodeValue("RedGain", 2.0));
  ASSERT_TRUE(b.SetFloatNodeValue("RedGain", 3.0));
  EXPECT_EQ(*a.Float(1), 2.0);
  EXPECT_EQ(*b.Float(1), 3.0);
  EXPECT_EQ(a.Float(99), nullptr);
  EXPECT_EQ(a.Integer(1), nullptr);  // address 1 is a float register
}

}  // namespace
}  // namespace tsx
