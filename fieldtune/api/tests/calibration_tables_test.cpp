#include "fieldtune/calibration_tables.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "camfw/factory_calibration.h"
#include "fieldtune/default_tables.h"

namespace FieldtuneAPI {
namespace {

struct Tables {
  ZelqCoefficientsParamsTable c;
  ZelqDepthCalibrationParamsTable d;
  ZelqRgbCalibrationParamsTable r;
  bool withRgb = true;
};

Tables FactoryTables() {
  // The simulated firmware's factory tables, read with the library's layouts.
  const camfw::CalibrationTableSet set = camfw::MakeFactoryTables(camfw::StereoCameraModel{});
  Tables t{};
  EXPECT_EQ(set.coefficients.size(), sizeof t.c);
  EXPECT_EQ(set.depth.size(), sizeof t.d);
  EXPECT_EQ(set.rgb.size(), sizeof t.r);
  std::memcpy(&t.c, set.coefficients.data(), sizeof t.c);
  std::memcpy(&t.d, set.depth.data(), sizeof t.d);
  std::memcpy(&t.r, set.rgb.data(), sizeof t.r);
  return t;
}

template <typename Table>
void Resign(Table& t) {
  t.header.crc32 = TableBodyCrc(t);
}
template <typename Table>
bool Same(const Table& a, const Table& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
template <typename T, typename Table>
void Poke(Table& t, size_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(&t) + offset, &value, sizeof value);
}

const float kOldRectified[6] = {11, 12, 13, 14, 15, 16};

// Turns the depth table into the old layout of `version` (rectified
// floats at 180, size at 204 for 0x0003).
void MakeOldDepth(Tables& t, uint16_t version) {
  std::memset(reinterpret_cast<uint8_t*>(&t.d) + 180, 0, 76);
  std::memcpy(reinterpret_cast<uint8_t*>(&t.d) + 180, kOldRectified, sizeof kOldRectified);
  t.d.header.version = version;
  t.d.header.param = 0xD000FFFFu;
}

struct ValidationCase {
  const char* name;
  std::function<void(Tables&)> prepare;
  int expected;
  std::function<void(const Tables& before, const Tables& after)> check;
};

const auto kUnchanged = [](const Tables& before, const Tables& after) {
  EXPECT_TRUE(Same(before.c, after.c));
  EXPECT_TRUE(Same(before.d, after.d));
  EXPECT_TRUE(Same(before.r, after.r));
};

const ValidationCase kValidationCases[] = {
    {"current tables pass untouched", [](Tables&) {}, 0, kUnchanged},
    {"no colour table", [](Tables& t) { t.withRgb = false; }, 0, kUnchanged},
    {"built-in defaults upgrade the coefficients table",
     [](Tables& t) {
       t.c = DefaultCoefficientsTable();
       t.d = DefaultDepthTable();
       t.r = DefaultRgbTable();
     },
     0,
     [](const Tables&, const Tables& a) {
       EXPECT_EQ(a.c.header.version, 0x0103);
       EXPECT_EQ(a.c.header.param, 0x042F0C60u);
       EXPECT_FLOAT_EQ(a.c.rectifiedCalibration.fx, 640.2348f);
       EXPECT_FLOAT_EQ(a.c.rectifiedCalibration.fy, 640.2348f);
       EXPECT_FLOAT_EQ(a.c.rectifiedCalibration.ppx, 644.54376f);
       EXPECT_FLOAT_EQ(a.c.rectifiedCalibration.ppy, 394.7785f);
       EXPECT_EQ(a.c.calibrationWidth, 1280);
       EXPECT_EQ(a.c.calibrationHeight, 800);
       EXPECT_TRUE(Same(a.d, DefaultDepthTable()));
     }},

    // Integrity is checked before any upgrade: nothing is rewritten.
    {"coefficients CRC wrong, version accepted",
     [](Tables& t) {
       t.c = DefaultCoefficientsTable();
       t.c.header.crc32 ^= 1;
     },
     9903, kUnchanged},
    {"colour header passed as coefficients",
     [](Tables& t) {
       t.c.header.type = 0x20;
       Resign(t.c);
     },
     9903, kUnchanged},
    {"coefficients body size beyond the table", [](Tables& t) { t.c.header.size = 497; }, 9903, kUnchanged},
    {"depth CRC wrong", [](Tables& t) { t.d.rotation[0] += 0.001f; }, 9904, kUnchanged},
    {"depth type wrong",
     [](Tables& t) {
       t.d.header.type = 0x20;
       Resign(t.d);
     },
     9904, kUnchanged},
    {"colour CRC wrong", [](Tables& t) { t.r.translation[2] = 1; }, 9905, kUnchanged},
    {"colour type wrong",
     [](Tables& t) {
       t.r.header.type = 0x1F;
       Resign(t.r);
     },
     9905, kUnchanged},
    {"coefficients version not accepted",
     [](Tables& t) {
       t.c.header.version = 0x0203;
       Resign(t.c);
     },
     9901, kUnchanged},
    {"depth version not accepted",
     [](Tables& t) {
       t.d.header.version = 0x0403;
       Resign(t.d);
     },
     9901, kUnchanged},
    {"colour version not accepted",
     [](Tables& t) {
       t.r.header.version = 0x0302;
       Resign(t.r);
     },
     9901, kUnchanged},
    {"depth stored at 1280 x 720",
     [](Tables& t) {
       t.d.calibrationHeight = 720;
       Resign(t.d);
     },
     9902, nullptr},

    {"depth 0x0002 with first fx 1199.9 becomes 1280 x 800",
     [](Tables& t) {
       MakeOldDepth(t, 0x0002);
       Resign(t.d);
       t.c.rectified[0].fx = 1199.9f;
       Resign(t.c);
     },
     0,
     [](const Tables&, const Tables& a) {
       EXPECT_EQ(a.d.header.version, 0x0303);
       EXPECT_EQ(a.d.header.param, 0xD00007FFu);  // bits 11-15 cleared, 0-10 set
       EXPECT_EQ(a.d.calibrationWidth, 1280);
       EXPECT_EQ(a.d.calibrationHeight, 800);
       EXPECT_EQ(a.d.flags, 0);
       EXPECT_EQ(std::memcmp(a.d.reserved216, kOldRectified, sizeof kOldRectified), 0);
       for (float v : a.d.rectifiedMatrix) EXPECT_EQ(v, 0.0f);
       for (uint8_t b : a.d.reserved246) EXPECT_EQ(b, 0);
     }},
    {"depth 0x0002 with first fx 1200 becomes 1920 x 1080",
     [](Tables& t) {
       MakeOldDepth(t, 0x0002);
       Resign(t.d);
       t.c.rectified[0].fx = 1200.0f;
       Resign(t.c);
     },
     0,
     [](const Tables&, const Tables& a) {
       EXPECT_EQ(a.d.calibrationWidth, 1920);
       EXPECT_EQ(a.d.calibrationHeight, 1080);
     }},
    {"depth 0x0003 keeps its old size field",
     [](Tables& t) {
       MakeOldDepth(t, 0x0003);
       Poke<uint16_t>(t.d, 204, 1024);
       Poke<uint16_t>(t.d, 206, 1024);
       Resign(t.d);
     },
     0,
     [](const Tables&, const Tables& a) {
       EXPECT_EQ(a.d.calibrationWidth, 1024);
       EXPECT_EQ(a.d.calibrationHeight, 1024);
       EXPECT_EQ(std::memcmp(a.d.reserved216, kOldRectified, sizeof kOldRectified), 0);
     }},
    {"depth 0x0003 with an unsupported old size",
     [](Tables& t) {
       MakeOldDepth(t, 0x0003);
       Poke<uint16_t>(t.d, 204, 1280);
       Poke<uint16_t>(t.d, 206, 720);
       Resign(t.d);
     },
     9902, nullptr},
    {"depth 0x0103 clears its flags",
     [](Tables& t) {
       t.d.header.version = 0x0103;
       t.d.header.param = 0xABCD1234u;
       t.d.flags = 0x1005;
       Resign(t.d);
     },
     0,
     [](const Tables& b, const Tables& a) {
       EXPECT_EQ(a.d.header.version, 0x0303);
       EXPECT_EQ(a.d.header.param, 0xABCD07FFu);
       EXPECT_EQ(a.d.flags, 0);
       EXPECT_EQ(a.d.header.crc32, b.d.header.crc32);  // no re-signing in memory
     }},
    {"coefficients 0x0002 take the depth table's rectification",
     [](Tables& t) {
       t.c.header.version = 0x0002;
       t.c.header.param = 0x12345678u;
       t.c.rectifiedCalibration = {};
       t.c.calibrationWidth = t.c.calibrationHeight = 0;
       Resign(t.c);
     },
     0,
     [](const Tables& b, const Tables& a) {
       EXPECT_EQ(a.c.header.version, 0x0103);
       EXPECT_EQ(a.c.header.param, 0x123407FFu);
       EXPECT_EQ(a.c.rectifiedCalibration.fx, b.d.rectifiedMatrix[0]);
       EXPECT_EQ(a.c.rectifiedCalibration.fy, b.d.rectifiedMatrix[4]);
       EXPECT_EQ(a.c.rectifiedCalibration.ppx, b.d.rectifiedMatrix[2]);
       EXPECT_EQ(a.c.rectifiedCalibration.ppy, b.d.rectifiedMatrix[5]);
       EXPECT_EQ(a.c.calibrationWidth, b.d.calibrationWidth);
     }},
    {"colour 0x0102 recomputes U",
     [](Tables& t) {
       t.r.header.version = 0x0102;
       const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
       std::memcpy(t.r.rectificationRotation, m, sizeof m);
       t.r.translation[0] = 1, t.r.translation[1] = 0, t.r.translation[2] = -1;
       Resign(t.r);
     },
     0,
     [](const Tables& b, const Tables& a) {
       EXPECT_EQ(a.r.header.version, 0x0202);
       EXPECT_EQ(a.r.header.param, b.r.header.param);
       EXPECT_EQ(a.r.rectificationTranslation[0], -2.0f);  // rows of the nine floats times t
       EXPECT_EQ(a.r.rectificationTranslation[1], -2.0f);
       EXPECT_EQ(a.r.rectificationTranslation[2], -2.0f);
     }},
    {"colour 0x0002 also marks its parameter word",
     [](Tables& t) {
       t.r.header.version = 0x0002;
       t.r.header.param = 0xD0000000u;
       Resign(t.r);
     },
     0,
     [](const Tables&, const Tables& a) {
       EXPECT_EQ(a.r.header.version, 0x0202);
       EXPECT_EQ(a.r.header.param, 0xD00007FFu);
     }},
};

TEST(ValidateCalibrationTables, ChecksIntegrityThenUpgradesThenChecksResolution) {
  for (const ValidationCase& c : kValidationCases) {
    SCOPED_TRACE(c.name);
    Tables t = FactoryTables();
    c.prepare(t);
    const Tables before = t;
    EXPECT_EQ(ValidateCalibrationTables(&t.c, &t.d, t.withRgb ? &t.r : nullptr), c.expected);
    if (c.check) c.check(before, t);
  }
}

TEST(ValidateCalibrationTables, MissingTablesAreInvalid) {
  Tables t = FactoryTables();
  EXPECT_EQ(ValidateCalibrationTables(nullptr, &t.d, &t.r), 9903);
  EXPECT_EQ(ValidateCalibrationTables(&t.c, nullptr, &t.r), 9904);
  EXPECT_FALSE(UpgradeCalibrationTables(nullptr, &t.d, nullptr));
}

TEST(ValidateCalibrationTableHeader, ReportsTheFirstFault) {
  const ZelqRgbCalibrationParamsTable rgb = FactoryTables().r;
  ZelqCoefficientsParamsTable c = FactoryTables().c;
  uint8_t rgbIn512[512] = {};
  std::memcpy(rgbIn512, &rgb, sizeof rgb);
  const auto* rgbHeader = reinterpret_cast<const CalibrationTableHeader*>(rgbIn512);

  struct Case {
    const char* name;
    std::function<void(ZelqCoefficientsParamsTable&)> prepare;
    uint32_t bufferSize;
    int expected;
  };
  const Case cases[] = {
      {"valid", [](auto&) {}, 512, 0},
      {"unknown type", [](auto& t) { t.header.type = 0x21; }, 512, 9991},
      {"body of 497 bytes", [](auto& t) { t.header.size = 497; }, 512, 9990},
      {"buffer smaller than a header", [](auto&) {}, 8, 9990},
      {"CRC mismatch", [](auto& t) { t.header.crc32 = ~t.header.crc32; }, 512, 9989},
      {"shorter body signed as such",
       [](auto& t) {
         t.header.size = 100;
         t.header.crc32 = Crc32(reinterpret_cast<uint8_t*>(&t) + 16, 100);
       },
       512, 0},
  };
  for (const Case& k : cases) {
    ZelqCoefficientsParamsTable t = c;
    k.prepare(t);
    EXPECT_EQ(ValidateCalibrationTableHeader(&t.header, k.bufferSize), k.expected) << k.name;
  }
  EXPECT_EQ(ValidateCalibrationTableHeader(nullptr, 512), 9992);
  // Any of the three types passes here, whatever table was meant.
  EXPECT_EQ(ValidateCalibrationTableHeader(rgbHeader, 512), 0);
  (void)c;
}

struct SanityCase {
  const char* name;
  int width, height;
  std::array<float, 9> record;
  bool expected;
};

TEST(CheckIntrinsicsSanity, AcceptsOnlyPlausibleIntrinsics) {
  const std::array<float, 9> good = {0.5f, 0.8f, 0.5f, 0.5f, -0.05f, 0.06f, 0, 0, -0.02f};
  const std::array<float, 9> square = {0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0};
  auto with = [&](int index, float value) {
    std::array<float, 9> r = good;
    r[index] = value;
    return r;
  };
  const SanityCase cases[] = {
      {"typical", 1280, 800, good, true},
      {"16 x 16", 16, 16, square, true},
      {"width 15", 15, 16, square, false},
      {"height 15", 16, 15, square, false},
      {"k1 -2.0", 1280, 800, with(4, -2.0f), false},
      {"k1 -1.999", 1280, 800, with(4, -1.999f), true},
      {"k3 2.0", 1280, 800, with(8, 2.0f), false},
      {"fx just half of fy", 1280, 800, with(0, 0.25f), false},
      {"fx just above half of fy", 1280, 800, with(0, 0.2501f), true},
      {"fy just half of fx", 1280, 800, with(1, 0.4f), false},
      {"ppx at 1/6", 1280, 800, with(2, 0.16666667f), false},
      {"ppx inside 1/6", 1280, 800, with(2, 0.1667f), true},
      {"ppy at 5/6", 1280, 800, with(3, 0.8333333f), false},
      {"ppy inside 5/6", 1280, 800, with(3, 0.8333f), true},
      {"NaN distortion", 1280, 800, with(6, std::numeric_limits<float>::quiet_NaN()), false},
      {"NaN focal length", 1280, 800, with(0, std::numeric_limits<float>::quiet_NaN()), false},
  };
  for (const SanityCase& c : cases)
    EXPECT_EQ(CheckIntrinsicsSanity(c.width, c.height, c.record.data()), c.expected) << c.name;
}

TEST(ComputeRectifiedIntrinsicsPerResolution, ScalesToCoverAndCropsSymmetrically) {
  RectifiedIntrinsics out[kResolutionCount];
  ComputeRectifiedIntrinsicsPerResolution(640.2348f, 640.2348f, 644.54376f, 394.7785f, 1280, 800, out);
  // 1280 x 720: same scale, 40 rows cropped at the top.
  EXPECT_FLOAT_EQ(out[1].fx, 640.2348f);
  EXPECT_FLOAT_EQ(out[1].ppx, 644.54376f);
  EXPECT_FLOAT_EQ(out[1].ppy, 394.7785f - 40);
  // 640 x 480: height decides (0.6), 64 columns cropped at the left.
  EXPECT_FLOAT_EQ(out[2].fx, 0.6f * 640.2348f);
  EXPECT_FLOAT_EQ(out[2].ppx, 0.6f * 644.54376f - 64);
  EXPECT_FLOAT_EQ(out[2].ppy, 0.6f * 394.7785f);
  // 1920 x 1080: width decides (1.5), 60 rows cropped at the top.
  EXPECT_FLOAT_EQ(out[0].fy, 1.5f * 640.2348f);
  EXPECT_FLOAT_EQ(out[0].ppy, 1.5f * 394.7785f - 60);
}

TEST(SupportedResolutions, ListAndIndexMapAgree) {
  ASSERT_EQ(ResolutionIndexMap.size(), 12u);
  for (uint16_t i = 0; i < 12; ++i) {
    EXPECT_EQ(ResolutionIndexMap.at(i).width, SupportedResolutions[i].width);
    EXPECT_EQ(ResolutionIndexMap.at(i).height, SupportedResolutions[i].height);
  }
  EXPECT_EQ(SupportedResolutions[8].width, 1280);
  EXPECT_EQ(SupportedResolutions[8].height, 800);
  EXPECT_EQ(SupportedResolutions[10].width, 720);
}

}  // namespace
}  // namespace FieldtuneAPI
