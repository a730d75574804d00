// Real cameras' descriptions, of many makers (the folder GENAPI_CAMERA_XML_DIR
// names): every one loads; every feature reachable from Root answers its
// kind and access mode; every enumeration lists its entries; every formula
// evaluates over a port that answers zeros and over one that answers a fixed
// byte pattern.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <GenApi/GenApi.h>

#include "test_support/requires.h"

namespace {

using namespace GenApi;

// Answers every read with zeros, or with the bytes 5A 5B 58 59 repeated from
// address 0 (byte a is 0x5A ^ (a & 3)); takes writes and forgets them.
class PatternPort : public CPortImpl {
 public:
  explicit PatternPort(bool zeros) : m_zeros(zeros) {}
  void Read(void* pBuffer, int64_t Address, int64_t Length) override {
    auto* out = static_cast<uint8_t*>(pBuffer);
    for (int64_t i = 0; i < Length; ++i) out[i] = m_zeros ? 0 : static_cast<uint8_t>(0x5A ^ ((Address + i) & 3));
  }
  void Write(const void*, int64_t, int64_t) override {}
  EAccessMode GetAccessMode() const override { return RW; }

 private:
  bool m_zeros;
};

std::vector<std::string> DescriptionFiles() {
  std::vector<std::string> files;
  if (DIR* dir = ::opendir(GENAPI_CAMERA_XML_DIR)) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) files.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) files.push_back("");  // one case, which reports the folder missing
  return files;
}

struct Loaded {
  CNodeMapRef map{"Device"};
  PatternPort port;
  explicit Loaded(const std::string& file, bool zeros) : port(zeros) {
    map._LoadXMLFromFile((std::string(GENAPI_CAMERA_XML_DIR) + "/" + file).c_str());
    NodeList_t nodes;
    map._GetNodes(nodes);
    for (INode* n : nodes)
      if (n->GetPrincipalInterfaceType() == intfIPort) map._Connect(&port, n->GetName());
  }
  INode* Node(const char* name) const { return map._GetNode(name); }
};

bool HasProperty(INode* node, const char* name) {
  gcstring value, attribute;
  return node->GetProperty(name, value, attribute);
}

class CameraDescription : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam().empty()) TEST_SKIP_MISSING("the camera description folder " GENAPI_CAMERA_XML_DIR);
  }
};

TEST_P(CameraDescription, FeaturesFromRootAnswer) {
  for (const bool zeros : {true, false}) {
    SCOPED_TRACE(zeros ? "zeros" : "pattern");
    Loaded d(GetParam(), zeros);
    gcstring_vector errors;
    EXPECT_TRUE(d.map._ParseSwissKnifes(&errors)) << (errors.empty() ? "" : errors[0].c_str());
    ASSERT_NE(d.Node("Root"), nullptr);
    std::vector<INode*> work{d.Node("Root")};
    std::set<INode*> seen(work.begin(), work.end());
    while (!work.empty()) {
      INode* node = work.back();
      work.pop_back();
      const std::string name = node->GetName().c_str();
      EInterfaceType kind = intfIValue;
      EXPECT_NO_THROW(kind = node->GetPrincipalInterfaceType()) << name;
      EXPECT_NO_THROW(node->GetAccessMode()) << name;
      if (kind == intfICategory) {
        FeatureList_t features;
        ASSERT_NO_THROW(CCategoryPtr(node)->GetFeatures(features)) << name;
        for (IValue* f : features)
          if (seen.insert(f->GetNode()).second) work.push_back(f->GetNode());
      } else if (kind == intfIEnumeration) {
        NodeList_t entries;
        ASSERT_NO_THROW(CEnumerationPtr(node)->GetEntries(entries)) << name;
        EXPECT_FALSE(entries.empty()) << name;
        for (INode* e : entries) EXPECT_FALSE(CEnumEntryPtr(e)->GetSymbolic().empty()) << name;
      }
    }
    EXPECT_GT(seen.size(), 20u);
  }
}

TEST_P(CameraDescription, EveryFormulaEvaluates) {
  for (const bool zeros : {true, false}) {
    SCOPED_TRACE(zeros ? "zeros" : "pattern");
    Loaded d(GetParam(), zeros);
    NodeList_t nodes;
    d.map._GetNodes(nodes);
    int evaluated = 0;
    for (INode* node : nodes) {
      const bool knife = HasProperty(node, "Formula");
      const bool converter = HasProperty(node, "FormulaFrom");
      if (!knife && !converter) continue;
      const std::string name = node->GetName().c_str();
      SCOPED_TRACE(name);
      // A formula whose variables cannot be read (a chunk feature without
      // its buffer, a node that the pattern makes unavailable) is not run.
      if (!IsReadable(node)) continue;
      try {
        const bool isFloat = node->GetPrincipalInterfaceType() == intfIFloat;
        const double value = isFloat ? CFloatPtr(node)->GetValue() : CIntegerPtr(node)->GetValue();
        ++evaluated;
        // FormulaTo, with the converter's own value written back.
        if (converter && IsWritable(node) && std::isfinite(value)) {
          if (isFloat) CFloatPtr(node)->SetValue(value, false);
          else CIntegerPtr(node)->SetValue(static_cast<int64_t>(value), false);
        }
      } catch (const GenericException& e) {
        // Degenerate operands (a divisor of zero, an exponent of a billion)
        // that a device would not report: a clear error of the formula.
        const std::string what = e.GetDescription();
        bool degenerate = false;
        for (const char* kind : {" by zero", "not representable", "cannot take"})
          degenerate = degenerate || what.find(kind) != std::string::npos;
        if (!degenerate || what.find("Formula '") == std::string::npos) ADD_FAILURE() << what;
      }
    }
    EXPECT_GT(evaluated, 0);
  }
}

// Formulas of the files over the pattern port, computed by hand from the
// formula text and the registers' addresses and byte orders. A 4-byte
// register at an aligned address reads 0x5A5B5859 big-endian, 0x59585B5A
// little-endian.
struct KnownValue {
  const char* file;
  const char* node;
  double value;
};
const KnownValue kKnownValues[] = {
    // (HI << 32) | LO, both big-endian
    {"AVT_GT1930.xml", "RegTimestampValue64", static_cast<double>(0x5A5B58595A5B5859ll)},
    {"AVT_GT1930.xml", "BinningHorizontalMax", 0x5A5B5859 + 1},
    // SensorWidth - 32, SensorHeight
    {"Adimec_Q12A180CXP_1_1_5.xml", "OffsetX_MaxScript", 0x5A5B5859 - 32},
    {"Adimec_Q12A180CXP_1_1_5.xml", "Height_MaxScript", 0x5A5B5859},
    // d_0 - 273150.0, d_125 * 1000000
    {"Basler-a2A2600-20gmBAS.xml", "d_3", 1515935833.0 - 273150.0},
    {"Basler-a2A2600-20gmBAS.xml", "d_127", 1515935833.0 * 1000000},
    // (P1&0xF)|((P1&0xF0)*4096), P1<>0
    {"Basler-acA1920-25gm.xml", "N600", 0x9 | 0x50 * 4096},
    {"Basler-acA1920-25gm.xml", "N358", 1},
    // (V > 32767 ? (V << 16) >> 16 : V) / 10, V >= 0x0F140000
    {"FLIR_A35.xml", "SensorTemperatureValExpr", 1515935833.0 / 10},
    {"FLIR_A35.xml", "SensorStatusAvailExpr", 1},
    // (PF >> 16) & 0xFF, (PF >> 24) & 0xFF
    {"FLIR_BFS_PGE_19S4M.xml", "DataDepth_Val", 0x5B},
    {"FLIR_BFS_PGE_19S4M.xml", "PixelColor_Val", 0x5A},
    // (((USER)))? 1 : 0 with a comment inside; USER = (TO & 0xFFFF0000) >> 16
    // holds two pattern bytes, whatever the alignment
    {"Hikrobot_MV-CA013-A0UM.xml", "GammaImplemented_Int", 1},
    // SDTP & 0x2 (little-endian), DTS = 0x1 ? 127.9375 : 2**16
    {"IDS_UI322xCP-M.xml", "IsDeviceTemperatureSensorAvl", 0x5A & 2},
    {"IDS_UI322xCP-M.xml", "DeviceTemperatureMax", 65536},
    // ((V & 0xff00) <> 0x0100), V & 1
    {"Mikrotron_CXP_MC206xS11.xml", "IsColorPixelFormat", 1},
    {"Mikrotron_CXP_MC206xS11.xml", "IsColorType", 1},
    // TO & 0x000fffff, (TO & 0x00100000) >> 20, (HIGH << 32) | LOW
    {"PGR_Flea3_GE_28S4C.xml", "LineDebouncerTimeRaw_MaxValue", 0xB5859},
    {"PGR_Flea3_GE_28S4C.xml", "LineDebouncerTimeRaw_MinValue", 1},
    {"PGR_Flea3_GE_28S4C.xml", "GevTimestampTickFrequencyValue", static_cast<double>(0x5A5B58595A5B5859ll)},
    // (PIXEL_FORMAT >> 16) & 0xFF (little-endian), (MODE = 0x859) ? 1 : 0
    {"Teledyne_ShadoBox.xml", "PixelSizeVal", 0x58},
    {"Teledyne_ShadoBox.xml", "SoftwareTrigger_IsAvailable", 0},
    // (VARSplit = 0) || TL_LOCK, TL_LOCK a constant 0
    {"Tucsen_CXP_Dhyana6060BSI.xml", "FrameSplitLock", 0},
    // SIZE - 1
    {"ViewWorks_VNP604.xml", "DeviceManifestEntrySelectorMax", 0x5A5B5859 - 1},
};

TEST_P(CameraDescription, FormulasGiveHandComputedValues) {
  Loaded d(GetParam(), false);
  for (const KnownValue& k : kKnownValues) {
    if (GetParam() != k.file) continue;
    SCOPED_TRACE(k.node);
    INode* node = d.Node(k.node);
    ASSERT_NE(node, nullptr);
    const double value = node->GetPrincipalInterfaceType() == intfIFloat
                             ? CFloatPtr(node)->GetValue()
                             : static_cast<double>(CIntegerPtr(node)->GetValue());
    EXPECT_EQ(value, k.value);
  }
}

// Features that the makers' deep conditionals and commented formulas stood
// in front of: they answer over both ports.
TEST_P(CameraDescription, FeaturesBehindDeepFormulasRead) {
  const char* const kFeatures[] = {"PixelFormat", "PixelSize", "GevSupportedOption", "EventSelector", "Gamma"};
  for (const bool zeros : {true, false}) {
    SCOPED_TRACE(zeros ? "zeros" : "pattern");
    Loaded d(GetParam(), zeros);
    for (const char* name : kFeatures) {
      INode* node = d.Node(name);
      if (!node || !IsReadable(node)) continue;
      SCOPED_TRACE(name);
      // An enumeration's number (the port's bytes may match no entry).
      if (CEnumerationPtr e = node) EXPECT_NO_THROW(e->GetIntValue());
      else EXPECT_NO_THROW(CValuePtr(node)->ToString());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Makers, CameraDescription, ::testing::ValuesIn(DescriptionFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.empty() ? "missing" : info.param.substr(0, info.param.rfind('.'));
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
