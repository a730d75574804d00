// The image-processing API's registry, name table and bitmaps.
#include <gtest/gtest.h>

#include <cstring>

#include "image/CImageBitmap.h"
#include "image/CImageInfo.h"
#include "imgproc/CAlgorithm.h"
#include "imgproc/CImageProcAPI.h"
#include "params/CParams.h"

namespace tsx {
namespace {

// Tests the algorithm registry with a table of its own. CInvert is a small working algorithm, and
// MakeInvert supplies the factory that a table row needs. The Registry fixture builds an API
// object from four such rows; its tests look algorithms up by index and name, switch SSE for all
// of them and run an unregistered one on bitmaps the API created. The last two tests do without
// the fixture: one checks what the base class answers by itself, the other compares the default
// API with its registration table.
constexpr uint32_t kMono8 = 0x01080001;

// Inverts Mono8 samples; its parameter set is the sharpen description.
class CInvert : public CAlgorithm {
 public:
  CInvert(const char* name, CImageProcAPI* api) : CAlgorithm(name, name, kAlgorithmSharpen, api) {}
  // The caller gets the set and has to hand it back to DestroyParams, which deletes the whole node
  // tree.
  bool CreateParams(IParams** params) override {
    *params = new CParameterSet("CSimpleSharpenParams");
    return true;
  }
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) override {
    // No parameters are fine, but a set of another class is refused before the destination is
    // touched.
    if (params && !dynamic_cast<CParameterSet*>(params)) return false;
    uint32_t type = 0, w = 0, h = 0;
    // The order matters: the pointers are checked before use, and GetPixelType fills type before
    // it is compared. An empty source fails through its raw size of 0.
    if (!source || !destination || !source->GetRawDataSize() || !source->GetPixelType(type) || type != kMono8)
      return false;
    source->GetSize(w, h);
    if (!destination->Resize(kMono8, w, h, 0, 0)) return false;
    // Rows are fetched one by one through GetRawData(y), so source and destination may differ in
    // line padding.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) destination->GetRawData(y)[x] = uint8_t(255 - source->GetRawData(y)[x]);
    return true;
  }
  // Lets a test see which API object the algorithm was given, null if none.
  CImageProcAPI* BackReference() const { return Api(); }
};

// A factory receives only the API object, so the name has to be fixed at compile time: N picks it
// from the array. Another row needs another entry there.
template <int N>
IAlgorithm* MakeInvert(CImageProcAPI* api) {
  static const char* const names[] = {"SimpleSharpen", "colorpipeline", "ImageFlipRotate"};
  return new CInvert(names[N], api);
}

// The second row has no factory and is left out, so ImageFlipRotate, fourth in the table, gets
// index 2. The flag before the factory decides whether the algorithm is handed the API object.
class Registry : public ::testing::Test {
 protected:
  Registry()
      : api({{"SimpleSharpen", "SimpleSharpen", "sharpen", kAlgorithmSharpen, true, &MakeInvert<0>},
             {"SimpleRGBToGray", "SimpleRGBToGray", "rgbtogray", kAlgorithmOther, false, nullptr},
             {"colorpipeline", "ColorPipeline", nullptr, kAlgorithmOther, true, &MakeInvert<1>},
             {"ImageFlipRotate", "ImageFlipRotate", "imagefliprotate", kAlgorithmOther, false, &MakeInvert<2>}}) {}
  CImageProcAPI api;
};

TEST_F(Registry, ListsWhatIsBuiltInOrderAndFindsNamesThroughTheLowerCasedTable) {
  ASSERT_EQ(api.GetAlgorithmCount(), 3u);
  EXPECT_EQ(api.GetAlgorithmByIndex(0)->GetName(), "SimpleSharpen");
  EXPECT_EQ(api.GetAlgorithmByIndex(2)->GetName(), "ImageFlipRotate");
  EXPECT_EQ(api.GetAlgorithmByIndex(3), nullptr);
  EXPECT_EQ(api.GetAllAlgorithms().size(), 3u);
  // The query is lower-cased before the search. ShArPeN becomes sharpen and is found, while
  // SimpleSharpen becomes simplesharpen, which no row spells that way. ColorPipeline works without
  // an alias because its registered name is already in lower case.
  const struct {
    const char* query;
    int index;  // -1: not found
  } cases[] = {{"sharpen", 0},        {"ShArPeN", 0},          {"SimpleSharpen", -1}, {"simplesharpen", -1},
               {"colorpipeline", 1},  {"ColorPipeline", 1},    {"COLORPIPELINE", 1},  {"imagefliprotate", 2},
               {"ImageFlipRotate", 2}, {"rgbtogray", -1},      {"SimpleRGBToGray", -1}, {"", -1},
               {"paintborder", -1},   {" sharpen", -1}};
  for (const auto& c : cases)
    EXPECT_EQ(api.GetAlgorithmByName(c.query), c.index < 0 ? nullptr : api.GetAlgorithmByIndex(uint32_t(c.index)))
        << c.query;
  EXPECT_EQ(static_cast<CInvert*>(api.GetAlgorithmByIndex(0))->BackReference(), &api);
  // The casts hold because every factory in this table makes a CInvert.
  EXPECT_EQ(static_cast<CInvert*>(api.GetAlgorithmByIndex(2))->BackReference(), nullptr);
}

TEST_F(Registry, SseSwitchReachesEveryAlgorithm) {
  // Off comes first because algorithms start with SSE on; switching on first would show no change.
  api.SetUsingSSE(false);
  EXPECT_FALSE(api.IsUsingSSE());
  for (IAlgorithm* a : api.GetAllAlgorithms()) EXPECT_FALSE(a->IsUsingSSE());
  api.SetUsingSSE(true);
  for (IAlgorithm* a : api.GetAllAlgorithms()) EXPECT_TRUE(a->IsUsingSSE());
}

TEST_F(Registry, ExecuteRunsAnyAlgorithmAndBitmapsAreTheCallers) {
  IImageBitmap* source = nullptr;
  // Works in one line because gtest takes both arguments by reference, so source is read after the
  // call has set it.
  ASSERT_EQ(api.CreateBitmap(&source), source);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->Resize(kMono8, 4, 2, 0, 0));
  std::memset(source->GetRawData(0), 10, source->GetRawDataSize());
  IImageBitmap* destination = api.CreateBitmap(nullptr);
  EXPECT_FALSE(api.ExecuteAlgorithm(nullptr, source, destination, nullptr, nullptr));
  EXPECT_EQ(destination->GetRawDataSize(), 0u);  // untouched
  CInvert outside("outside", nullptr);  // not registered
  IParams* params = nullptr;
  ASSERT_TRUE(outside.CreateParams(&params));
  ASSERT_TRUE(api.ExecuteAlgorithm(&outside, source, destination, params, nullptr));
  // The last pixel of the second row: 255 - 10 = 245.
  EXPECT_EQ(destination->GetRawData(1)[3], 245);
  EXPECT_TRUE(outside.DestroyParams(params));

  CImageInfo received;
  api.DestroyBitmap(&received);  // not ours: left alone (a delete here fails under ASan)
  api.DestroyBitmap(nullptr);
  api.DestroyBitmap(source);
  api.DestroyBitmap(destination);
}

TEST(AlgorithmBase, DefaultsWithoutSets) {
  CInvert plain("plain", nullptr);
  // A non-null pointer that is never followed; CreateResults has to replace it with null and still
  // report success.
  IResults* results = reinterpret_cast<IResults*>(&plain);
  EXPECT_TRUE(plain.CreateResults(&results));
  EXPECT_EQ(results, nullptr);
  EXPECT_TRUE(plain.DestroyResults(nullptr));
  EXPECT_EQ(plain.GetClass(), kAlgorithmSharpen);
  EXPECT_TRUE(plain.IsUsingSSE());
}

TEST(AlgorithmRegistry, ListsOnlyTheAlgorithmsOfThisBuild) {
  CImageProcAPI api;
  uint32_t built = 0;
  for (const auto& r : CImageProcAPI::Registrations()) built += r.make ? 1 : 0;
  // A fixed count: a registration added or removed has to be matched here, whether or not the
  // build includes the algorithm.
  EXPECT_EQ(CImageProcAPI::Registrations().size(), 25u);
  EXPECT_EQ(api.GetAlgorithmCount(), built);
  for (const auto& r : CImageProcAPI::Registrations()) {
    if (r.make) continue;  // a name of an algorithm not built is unknown
    EXPECT_EQ(api.GetAlgorithmByName(r.name), nullptr) << r.name;
    if (r.alias) { EXPECT_EQ(api.GetAlgorithmByName(r.alias), nullptr) << r.alias; }
  }
}

}  // namespace
}  // namespace tsx
