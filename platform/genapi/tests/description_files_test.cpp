// The descriptions that ship in this tree (the simulated camera's, the
// library's own parameter and statistics descriptions) load, every formula
// in them compiles, and every readable node can be read over a port.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_port.h"

namespace {

using namespace GenApi;

// The simulated camera's description, relative to this component's folder
// (the tests' working directory), and Tessaron's, which its build generates.
const char* const kFiles[] = {
    "../../testing/gigecam/resources/gigecam.xml",
    GENAPI_TSX_DESCRIPTIONS "/ApiParametersSock.xml",
    GENAPI_TSX_DESCRIPTIONS "/ApiParametersWin.xml",
    GENAPI_TSX_DESCRIPTIONS "/ApiParametersLinux.xml",
    GENAPI_TSX_DESCRIPTIONS "/DeviceStatisticsGEV.xml",
    GENAPI_TSX_DESCRIPTIONS "/DeviceStatisticsU3V.xml",
};

class DescriptionFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(DescriptionFiles, LoadAndReadEveryNode) {
  std::ifstream file(GetParam(), std::ios::binary);
  ASSERT_TRUE(file) << GetParam() << " cannot be read";
  std::stringstream text;
  text << file.rdbuf();

  CNodeMapRef map("Device");
  map._LoadXMLFromString(text.str());
  genapi_test::MemoryPort port(0x100000);
  ASSERT_TRUE(map._Connect(&port));
  gcstring_vector errors;
  EXPECT_TRUE(map._ParseSwissKnifes(&errors)) << (errors.empty() ? "" : errors[0].c_str());
  ASSERT_NE(map._GetNode("Root"), nullptr);

  NodeList_t nodes;
  map._GetNodes(nodes);
  int read = 0;
  for (INode* node : nodes) {
    CValuePtr value(node);
    const EInterfaceType kind = node->GetPrincipalInterfaceType();
    if (!value || !IsReadable(node) || kind == intfICategory || kind == intfIPort || kind == intfICommand) continue;
    try {
      value->ToString();
      ++read;
    } catch (const GenericException& e) {
      // Zeroed memory may hold a value no enumeration entry has.
      EXPECT_TRUE(CEnumerationPtr(node).IsValid()) << node->GetName() << ": " << e.GetDescription();
    }
  }
  EXPECT_GT(read, 0);
}

INSTANTIATE_TEST_SUITE_P(Shipped, DescriptionFiles, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name = name.substr(name.rfind('/') + 1);
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
