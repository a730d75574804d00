// The colour pipeline: the stages each route runs and the images they read
// and write (recorded at the API's ExecuteAlgorithm), the pixels that come
// out, and the features of its parameter and result sets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imgproc/BayerImages.h"
#include "imgproc/CColorPipeline.h"
#include "imgproc/CImageProcAPI.h"
#include "imgproc/PixelImages.h"

namespace tsx {
namespace {

using test::Bytes;

constexpr uint32_t kMono8 = 0x01080001, kBGRa8 = 0x02200017;

// An API without registered algorithms that notes every stage the pipeline
// runs as "<algorithm> <source>><destination>", the images named S (the
// source), D (the destination), A and B (the result set's) or - (none).
class RecordingAPI : public CImageProcAPI {
 public:
  // Hands the base an empty registration list. The stages still run, so the pipeline brings its
  // own algorithm objects and does not look them up here.
  RecordingAPI() : CImageProcAPI(std::vector<Registration>{}) {}
  // Notes the stage first and then runs it for real through the base class, so a recorded route
  // also produces its pixels. A stage that fails is still in the list.
  bool ExecuteAlgorithm(IAlgorithm* algorithm, IImageBitmap* source, IImageBitmap* destination, IParams* params,
                        IResults* results) override {
    if (!steps.empty()) steps += ", ";
    steps += algorithm->GetName() + " " + Name(source) + ">" + Name(destination);
    return CImageProcAPI::ExecuteAlgorithm(algorithm, source, destination, params, results);
  }
  // Looks images up by address. An image that was not registered shows as "?", which no expected
  // string contains, so an unexpected temporary makes the comparison fail.
  std::string Name(IImageBitmap* b) const {
    if (!b) return "-";
    for (const auto& [bitmap, name] : names)
      if (bitmap == b) return name;
    return "?";
  }
  std::vector<std::pair<IImageBitmap*, std::string>> names;
  // Grows until it is cleared; Rig::Run clears it, a direct call of pipeline.Run does not.
  std::string steps;
};

// A pipeline on a recording API with its own parameter set, result set, source and destination.
// Each Rig starts from defaults and empty images.
struct Rig {
  // Uses EXPECT because gtest's fatal assertions do not compile in a constructor.
  Rig() : pipeline(&api) {
    IParams* p = nullptr;
    IResults* r = nullptr;
    EXPECT_TRUE(pipeline.CreateParams(&p));
    EXPECT_TRUE(pipeline.CreateResults(&r));
    params = dynamic_cast<CColorPipelineParams*>(p);
    results = dynamic_cast<CColorPipelineResults*>(r);
    // Comes after CreateResults, because A and B are images that belong to the result set.
    api.names = {{&source, "S"}, {&destination, "D"}, {results->A, "A"}, {results->B, "B"}};
  }
  // The sets go back to the pipeline that created them; the body runs before the members are
  // destroyed, so the pipeline still exists.
  ~Rig() {
    pipeline.DestroyParams(params);
    pipeline.DestroyResults(results);
  }
  bool Run() {
    api.steps.clear();
    return pipeline.Run(&source, &destination, params, results);
  }
  // Must be declared before pipeline, which is constructed with its address; members are
  // constructed in declaration order.
  RecordingAPI api;
  CColorPipeline pipeline;
  CColorPipelineParams* params = nullptr;
  CColorPipelineResults* results = nullptr;
  CImageBitmap source, destination;
};

// Pixel (x, y) of a BGRa8 image as (b, g, r, a) bytes.
Bytes PixelAt(const IImageBitmap& b, uint32_t x, uint32_t y) {
  const uint8_t* p = b.GetRawData(y) + 4 * x;
  return Bytes(p, p + 4);
}

// A colour cast: red 50, green 100, blue 25 (white balance gains 2, 1, 4).
void CastMosaic(CImageBitmap& b, uint32_t w = 8, uint32_t h = 8) { test::FlatColour(b, bayer::kRG8, w, h, 50, 100, 25); }
// Blue climbs by 1 from pixel to pixel, starting at 25, so sharpening and misplaced pixels have
// something to show; green and red stay at 100 and 50.
void CastPixels(CImageBitmap& b, uint32_t w = 4, uint32_t h = 4) {
  Bytes pixels;
  for (uint32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {uint8_t(25 + i), 100, 50, 255});
  test::FromLines(b, kBGRa8, w, h, pixels);
}

// The whole string is compared, so a missing, extra or reordered stage fails as surely as a wrong
// image. The rule behind the letters: the gain and gamma stage writes A when a demosaic or sharpen
// follows and D otherwise, the demosaic writes B when sharpen follows and D otherwise, and the
// correction works in place on the latest image.
TEST(ColorPipeline, RoutesRunTheirStagesOnTheRightImages) {
  // source paints the input, set changes the default parameters, and steps is the expected record
  // in RecordingAPI's notation.
  struct Case {
    const char* what;
    std::function<void(CImageBitmap&)> source;
    std::function<void(CColorPipelineParams&)> set;
    const char* steps;
  } cases[] = {
      {"defaults on a cast mosaic", [](CImageBitmap& b) { CastMosaic(b); }, [](CColorPipelineParams&) {},
       "SimpleAverage S>-, SimpleWhiteBalance ->-, SimpleGamma S>A, SimpleDemosaicBilinear A>D"},
      {"balanced mosaic: gains 1, no gain-and-gamma stage",
       [](CImageBitmap& b) { test::FlatColour(b, bayer::kRG8, 8, 8, 90, 90, 90); }, [](CColorPipelineParams&) {},
       "SimpleAverage S>-, SimpleWhiteBalance ->-, SimpleDemosaicBilinear S>D"},
      {"white balance off", [](CImageBitmap& b) { CastMosaic(b); },
       [](CColorPipelineParams& p) { p.enableWhiteBalance = false; }, "SimpleDemosaicBilinear S>D"},
      {"own gains without white balance", [](CImageBitmap& b) { CastMosaic(b); },
       [](CColorPipelineParams& p) { p.enableWhiteBalance = false, p.gain[0] = 2; },
       "SimpleGamma S>A, SimpleDemosaicBilinear A>D"},
      {"gamma alone", [](CImageBitmap& b) { CastMosaic(b); },
       [](CColorPipelineParams& p) { p.enableWhiteBalance = false, p.gamma[2] = 2.2; },
       "SimpleGamma S>A, SimpleDemosaicBilinear A>D"},
      {"matrix correction in place", [](CImageBitmap& b) { CastMosaic(b); },
       [](CColorPipelineParams& p) { p.enableColorCorrection = true; },
       "SimpleAverage S>-, SimpleWhiteBalance ->-, SimpleGamma S>A, SimpleDemosaicBilinear A>D, SimpleMatrixMultRGB D>D"},
      {"colour gimp correction", [](CImageBitmap& b) { CastMosaic(b); },
       [](CColorPipelineParams& p) { p.enableWhiteBalance = false, p.enableColorCorrection = true, p.colorCorrectionType = "ColorGimp"; },
       "SimpleDemosaicBilinear S>D, FIFColorGimp D>D"},
      {"unknown correction", [](CImageBitmap& b) { CastMosaic(b); },
       [](CColorPipelineParams& p) { p.enableWhiteBalance = false, p.enableColorCorrection = true, p.colorCorrectionType = "matrix3x3rgb"; },
       "SimpleDemosaicBilinear S>D"},
      {"demosaic and sharpen", [](CImageBitmap& b) { CastMosaic(b); },
       [](CColorPipelineParams& p) { p.enableSharpen = true, p.enableColorCorrection = true; },
       "SimpleAverage S>-, SimpleWhiteBalance ->-, SimpleGamma S>A, SimpleDemosaicBilinear A>B, SimpleMatrixMultRGB B>B, "
       "SimpleSharpen B>D"},
      {"demosaic type in lower case matches none", [](CImageBitmap& b) { CastMosaic(b); },
       [](CColorPipelineParams& p) { p.enableWhiteBalance = false, p.demosaicType = "bilinear", p.enableColorCorrection = true; },
       "SimpleMatrixMultRGB D>D"},
      {"no demosaic, no sharpen", [](CImageBitmap& b) { CastPixels(b); },
       [](CColorPipelineParams& p) { p.enableDemosaic = false, p.enableColorCorrection = true; },
       "SimpleAverage S>-, SimpleWhiteBalance ->-, SimpleGamma S>D, SimpleMatrixMultRGB D>D"},
      {"no demosaic, sharpen: the correction works on what sharpen reads", [](CImageBitmap& b) { CastPixels(b); },
       [](CColorPipelineParams& p) { p.enableDemosaic = false, p.enableSharpen = true, p.enableColorCorrection = true; },
       "SimpleAverage S>-, SimpleWhiteBalance ->-, SimpleGamma S>A, SimpleMatrixMultRGB A>A, SimpleSharpen A>D"},
      {"no demosaic, sharpen, no gain stage: the source is corrected into B", [](CImageBitmap& b) { CastPixels(b); },
       [](CColorPipelineParams& p) {
         // With no earlier stage the latest image is the source itself. The correction must not
         // write there, so it goes to B, from which sharpen reads.
         p.enableWhiteBalance = false, p.enableDemosaic = false, p.enableSharpen = true, p.enableColorCorrection = true;
       },
       "SimpleMatrixMultRGB S>B, SimpleSharpen B>D"},
      {"no stage produces an image: the destination as it was", [](CImageBitmap& b) { CastPixels(b); },
       [](CColorPipelineParams& p) { p.enableWhiteBalance = false, p.enableDemosaic = false; }, ""},
      {"colour auto exposure, then white balance", [](CImageBitmap& b) { CastMosaic(b); },
       [](CColorPipelineParams& p) { p.enableAutoExposure = true; },
       "SimpleAverage S>-, SimpleAutoExposure ->-, SimpleWhiteBalance ->-, SimpleGamma S>A, SimpleDemosaicBilinear A>D"},
      {"mono: no white balance, a copy", [](CImageBitmap& b) { test::FromLines(b, kMono8, 4, 4, Bytes(16, 9)); },
       [](CColorPipelineParams&) {}, "copyimagebitmap S>D"},
      {"mono auto exposure", [](CImageBitmap& b) { test::FromLines(b, kMono8, 4, 4, Bytes(16, 9)); },
       [](CColorPipelineParams& p) { p.enableAutoExposure = true; },
       "SimpleAverage S>-, SimpleAutoExposure ->-, copyimagebitmap S>D"},
      {"mono gamma: nothing left to copy", [](CImageBitmap& b) { test::FromLines(b, kMono8, 4, 4, Bytes(16, 9)); },
       [](CColorPipelineParams& p) { p.gamma[0] = 2.2; }, "SimpleGamma S>D"},
      {"mono gamma and sharpen: the copy reads gamma's output",
       [](CImageBitmap& b) { test::FromLines(b, kMono8, 4, 4, Bytes(16, 9)); },
       [](CColorPipelineParams& p) { p.gamma[0] = 2.2, p.enableSharpen = true; },
       "SimpleGamma S>A, copyimagebitmap A>B, SimpleSharpen B>D"},
  };
  for (const Case& c : cases) {
    Rig rig;
    c.source(rig.source);
    // Content matters for the routes in which no stage fills the destination: the lower-case
    // demosaic type corrects this old frame in place, whereas the next test shows the correction
    // skipped on an empty destination.
    CastPixels(rig.destination, 2, 2);  // a stale frame
    c.set(*rig.params);
    EXPECT_TRUE(rig.Run()) << c.what;
    EXPECT_EQ(rig.api.steps, c.steps) << c.what;
  }

  // Every demosaic by its exact name.
  const std::pair<const char*, const char*> demosaics[] = {{"Bilinear", "SimpleDemosaicBilinear"},
                                                           {"HQLinear", "SimpleDemosaicHQLinear"},
                                                           {"OpenCV", "SimpleDemosaicOpenCV"},
                                                           {"PixelGroup", "SimpleDemosaicPixelGroup"},
                                                           {"Colorized", "SimpleDemosaicColorized"}};
  for (const auto& [type, algorithm] : demosaics) {
    Rig rig;
    CastMosaic(rig.source);
    // Without white balance the gains stay 1 and the gamma stage drops out, leaving the demosaic
    // as the single step.
    rig.params->enableWhiteBalance = false;
    rig.params->demosaicType = type;
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.api.steps, std::string(algorithm) + " S>D") << type;
  }
}

// Calls the pipeline directly, so the record is not cleared between calls and one check at the end
// covers all the refusals.
TEST(ColorPipeline, RefusesMissingOrForeignSetsAndEmptySources) {
  Rig rig;
  CastMosaic(rig.source);
  CColorPipelineResults other;
  // A valid parameter set, but of another algorithm; the pipeline has to tell by its type and
  // refuse it.
  CSimpleSharpenParams foreign;
  EXPECT_FALSE(rig.pipeline.Run(&rig.source, &rig.destination, rig.params, nullptr));
  rig.params->enableWhiteBalance = false;  // no statistics wanted: still refused
  EXPECT_FALSE(rig.pipeline.Run(&rig.source, &rig.destination, rig.params, nullptr));
  EXPECT_FALSE(rig.pipeline.Run(&rig.source, &rig.destination, &foreign, rig.results));
  EXPECT_FALSE(rig.pipeline.Run(&rig.source, &rig.destination, nullptr, rig.results));
  EXPECT_FALSE(rig.pipeline.Run(nullptr, &rig.destination, rig.params, rig.results));
  EXPECT_FALSE(rig.pipeline.Run(&rig.source, nullptr, rig.params, rig.results));
  CImageBitmap empty;
  EXPECT_FALSE(rig.pipeline.Run(&empty, &rig.destination, rig.params, rig.results));
  // Still empty after seven calls: the arguments are checked before the first stage starts, not
  // halfway through.
  EXPECT_EQ(rig.api.steps, "");
  EXPECT_EQ(rig.destination.GetRawDataSize(), 0u) << "nothing written";

  // A colour source with nothing to do and an empty destination: the
  // correction is skipped, the destination stays empty.
  CastPixels(rig.source);
  // White balance is still off from above, so with the demosaic off as well no stage is left that
  // would produce an image.
  rig.params->enableDemosaic = false;
  rig.params->enableColorCorrection = true;
  // Having nothing to do counts as success, unlike the refusals above.
  EXPECT_TRUE(rig.Run());
  EXPECT_EQ(rig.api.steps, "");
  EXPECT_EQ(rig.destination.GetRawDataSize(), 0u);
}

// The averages 50, 100 and 25 lead to gains 2, 1 and 4, so each channel arrives at 100. Sharpening
// is off by default, and the output keeps the full 8 x 8 size, border included.
TEST(ColorPipeline, DefaultsBalanceACastIntoGray) {
  Rig rig;
  CastMosaic(rig.source);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(test::TypeOf(rig.destination), kBGRa8);
  EXPECT_EQ(rig.destination.GetWidth(), 8u);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(PixelAt(rig.destination, x, y), (Bytes{100, 100, 100, 255})) << x << "," << y;
  double v = 0;
  EXPECT_TRUE(rig.results->GetFloatNodeValue("RedAverage", v));
  EXPECT_EQ(v, 50);
  EXPECT_TRUE(rig.results->GetFloatNodeValue("BlueGain", v));
  EXPECT_EQ(v, 4);
  EXPECT_TRUE(rig.params->GetFloatNodeValue("RedGain", v));
  EXPECT_EQ(v, 2) << "the gain features read what gamma was given";

  // The intermediate keeps its memory while the geometry stays.
  const uint8_t* a = rig.results->A->GetRawData(0);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results->A->GetRawData(0), a);
}

// The pixels of a route equal the stand-alone algorithms chained by hand.
TEST(ColorPipeline, RoutesGiveTheChainedAlgorithmsResults) {
  CImageProcAPI api;
  // Runs one registered algorithm with new parameters that set adjusts. The ASSERTs leave the
  // lambda, not the test, so a failed stage shows up again in the final comparison.
  auto run = [&](const char* name, IImageBitmap* in, IImageBitmap* out, const std::function<void(IParams*)>& set) {
    IAlgorithm* a = api.GetAlgorithmByName(name);
    IParams* p = nullptr;
    ASSERT_TRUE(a->CreateParams(&p));
    set(p);
    ASSERT_TRUE(api.ExecuteAlgorithm(a, in, out, p, nullptr)) << name;
    a->DestroyParams(p);
  };
  // The node names match the array slots used below: gain[0] is RedGain, gamma[2] is BlueGamma,
  // matrix[1] is Matrix01 and matrix[8] is Matrix22, row 2 and column 2 of a 3 x 3 matrix stored
  // by rows.
  auto gains = [](IParams* p) { p->SetFloatNodeValue("RedGain", 1.5), p->SetFloatNodeValue("BlueGamma", 0.5); };
  auto matrix = [](IParams* p) { p->SetFloatNodeValue("Matrix01", 0.25), p->SetFloatNodeValue("Matrix22", 0.75); };
  // 4 is the border type the pipeline gives its sharpen stage by default; the stand-alone run is
  // set to the same value.
  auto sharpen = [](IParams* p) { p->SetIntegerNodeValue("BorderType", 4); };
  auto none = [](IParams*) {};

  CImageBitmap pixels, mosaic, mono;
  CastPixels(pixels, 6, 5);
  test::Random(mosaic, bayer::kRG8, 8, 6, 5);
  test::FromLines(mono, kMono8, 5, 5, Bytes{10, 200, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170,
                                            180, 190, 200, 210, 220, 230, 240, 250});

  struct Case {
    const char* what;
    const CImageBitmap* source;
    std::function<void(CColorPipelineParams&)> set;
    // Builds the expected image from its own copy of the source, with local bitmaps standing where
    // the pipeline uses A and B.
    std::function<void(CImageBitmap&, CImageBitmap&)> chain;  // source, expected
  } cases[] = {
      {"gain, gamma, demosaic, identity matrix", &mosaic,
       [](CColorPipelineParams& p) {
         p.enableWhiteBalance = false, p.gain[0] = 1.5, p.gamma[2] = 0.5, p.enableColorCorrection = true;
       },
       [&](CImageBitmap& s, CImageBitmap& e) {
         // No matrix step here although the case switches the correction on: the default matrix is
         // the identity and must leave the pixels alone.
         CImageBitmap g;
         run("gamma", &s, &g, gains);
         run("demosaicbilinear", &g, &e, none);
       }},
      {"no demosaic, sharpen: gamma, matrix, then sharpen", &pixels,
       [](CColorPipelineParams& p) {
         p.enableWhiteBalance = false, p.enableDemosaic = false, p.enableSharpen = true, p.enableColorCorrection = true;
         p.gain[0] = 1.5, p.gamma[2] = 0.5, p.matrix[1] = 0.25, p.matrix[8] = 0.75;
       },
       [&](CImageBitmap& s, CImageBitmap& e) {
         CImageBitmap g, m;
         run("gamma", &s, &g, gains);
         run("matrixmultrgb", &g, &m, matrix);
         run("sharpen", &m, &e, sharpen);
       }},
      {"no demosaic, sharpen, no gain stage: matrix, then sharpen", &pixels,
       [](CColorPipelineParams& p) {
         p.enableWhiteBalance = false, p.enableDemosaic = false, p.enableSharpen = true, p.enableColorCorrection = true;
         p.matrix[1] = 0.25, p.matrix[8] = 0.75;
       },
       [&](CImageBitmap& s, CImageBitmap& e) {
         CImageBitmap m;
         run("matrixmultrgb", &s, &m, matrix);
         run("sharpen", &m, &e, sharpen);
       }},
      {"mono gamma, then sharpen", &mono,
       [](CColorPipelineParams& p) { p.gamma[0] = 0.5, p.enableSharpen = true; },
       [&](CImageBitmap& s, CImageBitmap& e) {
         CImageBitmap g;
         // On a mono image the pipeline's gamma[0], red on a colour image, acts as the gray gamma,
         // so the chain sets GrayGamma.
         run("gamma", &s, &g, [](IParams* p) { p->SetFloatNodeValue("GrayGamma", 0.5); });
         run("sharpen", &g, &e, sharpen);
       }},
  };
  for (const Case& c : cases) {
    Rig rig;
    CImageBitmap expected;
    // The pixels are copied, so the shared images above stay unchanged for the next case and can
    // be compared with rig.source after the run.
    test::FromRaw(rig.source, test::TypeOf(*c.source), c.source->GetWidth(), c.source->GetHeight(), test::Raw(*c.source));
    c.set(*rig.params);
    ASSERT_TRUE(rig.Run()) << c.what;
    CImageBitmap s;
    test::FromRaw(s, test::TypeOf(*c.source), c.source->GetWidth(), c.source->GetHeight(), test::Raw(*c.source));
    c.chain(s, expected);
    EXPECT_TRUE(test::SameBytes(rig.destination, expected)) << c.what;
    EXPECT_EQ(test::Raw(rig.source), test::Raw(*c.source)) << c.what << ": the source is never written";
  }
}

// Three kinds of feature behave differently on reading. Some are stored in the set and read
// straight back, some are passed directly to the set of an inner stage, and the rest are stored on
// writing but read from the inner set, so they show the new value only after a run in which that
// stage took part.
TEST(ColorPipeline, FeaturesAreStoredForwardedOrHandedOver) {
  Rig rig;
  CColorPipelineParams& p = *rig.params;
  // Expected defaults of mixed type held as double. The sharpen factor is written 0.2f because the
  // float 0.2, widened, is not equal to the double 0.2 and the comparison is exact.
  struct Fresh {
    const char* name;
    double value;  // booleans as 0 and 1
  } fresh[] = {{"EnableWhiteBalance", 1}, {"EnableDemosaic", 1}, {"EnableColorCorrection", 0},
               {"EnableSharpen", 0},      {"EnableAutoExposure", 0}, {"PixelDecimation", 8},
               {"SharpenFactor", 0.2f},   {"BorderTypeSharpen", 4},  {"BorderTypeDemosaic", 0}};
  for (const Fresh& f : fresh) {
    double v = -1;
    bool b = false;
    int64_t i = -1;
    // Tries the getters in turn; a getter returns false for a node of another type, so the first
    // one that succeeds gives the value. If none does, the float check reports the name.
    if (p.GetBooleanNodeValue(f.name, b))
      v = b;
    else if (p.GetIntegerNodeValue(f.name, i))
      v = double(i);
    else
      EXPECT_TRUE(p.GetFloatNodeValue(f.name, v)) << f.name;
    EXPECT_EQ(v, f.value) << f.name;
  }
  std::string text;
  EXPECT_TRUE(p.GetStringNodeValue("DemosaicType", text));
  EXPECT_EQ(text, "Bilinear");
  EXPECT_TRUE(p.GetStringNodeValue("ColorCorrectionType", text));
  EXPECT_EQ(text, "Matrix3x3RGB");

  // Forwarded: straight to the inner sets.
  EXPECT_TRUE(p.SetIntegerNodeValue("PixelDecimation", 3));
  // Checked in the inner set without a run, which proves that the write went straight through.
  EXPECT_EQ(p.averageParams.decimation, 3u);
  EXPECT_TRUE(p.SetFloatNodeValue("SharpenFactor", 0.5));
  EXPECT_EQ(p.sharpenParams.SharpenFactor(), 0.5);
  EXPECT_TRUE(p.SetIntegerNodeValue("BorderTypeDemosaic", 2));
  EXPECT_EQ(p.demosaicParams.BorderType(), 2);

  // Texts: the exact text, cut to 31 characters on reading.
  EXPECT_TRUE(p.SetStringNodeValue("DemosaicType", "PixelGroup"));
  EXPECT_TRUE(p.GetStringNodeValue("DemosaicType", text));
  EXPECT_EQ(text, "PixelGroup");
  bool flag = false;
  EXPECT_TRUE(p.GetBooleanNodeValue("EnableColorCorrection", flag));
  EXPECT_FALSE(flag);
  // Assigned to the field directly, so the 40 characters get in without passing the setter.
  p.colorCorrectionType = std::string(40, 'x');
  EXPECT_TRUE(p.GetStringNodeValue("ColorCorrectionType", text));
  EXPECT_EQ(text, std::string(31, 'x'));
  // Reading has changed the stored text as well: the getter cuts the field itself to 31
  // characters, not just the copy it returns.
  EXPECT_EQ(p.colorCorrectionType, std::string(31, 'x'));

  // Handed over: read back from the inner set after a run hands it over.
  CastMosaic(rig.source);
  double v = 0;
  EXPECT_TRUE(p.SetFloatNodeValue("RedGamma", 2.2));
  EXPECT_TRUE(p.GetFloatNodeValue("RedGamma", v));
  EXPECT_EQ(v, 1.0) << "the gamma set's own value until a run";
  // Choosing the gimp matters for what follows: its values are handed over by the run, while the
  // matrix set keeps its defaults.
  EXPECT_TRUE(p.SetStringNodeValue("ColorCorrectionType", "ColorGimp"));
  EXPECT_TRUE(p.SetBooleanNodeValue("EnableColorCorrection", true));
  EXPECT_TRUE(p.SetFloatNodeValue("Matrix01", 0.5));
  EXPECT_TRUE(p.SetFloatNodeValue("LightnessMagenta", -30));
  EXPECT_TRUE(p.SetFloatNodeValue("OldExposure", 5000));
  // The writes have reached the pipeline's own arrays; the inner sets follow during the run.
  EXPECT_EQ(p.matrix[1], 0.5);
  EXPECT_EQ(p.lightness[6], -30);
  ASSERT_TRUE(rig.Run());
  EXPECT_TRUE(p.GetFloatNodeValue("RedGamma", v));
  // Compared at float precision, as the value read back need not be the exact double 2.2.
  EXPECT_FLOAT_EQ(v, 2.2);
  EXPECT_TRUE(p.GetFloatNodeValue("LightnessMagenta", v));
  EXPECT_EQ(v, -30);
  EXPECT_EQ(p.colorGimpParams.lightness[6], -30);
  EXPECT_TRUE(p.GetFloatNodeValue("Matrix01", v));
  // Still the identity's off-diagonal 0, although matrix[1] holds 0.5.
  EXPECT_EQ(v, 0) << "no matrix correction ran";
  EXPECT_TRUE(p.GetFloatNodeValue("OldExposure", v));
  EXPECT_EQ(v, 20000) << "no auto exposure ran";
  // With the stage switched on, the next run hands over the 5000 that was stored earlier, with no
  // need to write it again.
  EXPECT_TRUE(p.SetBooleanNodeValue("EnableAutoExposure", true));
  ASSERT_TRUE(rig.Run());
  EXPECT_TRUE(p.GetFloatNodeValue("OldExposure", v));
  EXPECT_EQ(v, 5000);
}

// Result nodes can be read before a run and then give neutral gains and starting values instead of
// failing.
TEST(ColorPipeline, ResultsBeforeAndAfterARun) {
  Rig rig;
  const std::pair<const char*, double> before[] = {{"RedGain", 1.0},     {"GreenGain", 1.0},     {"BlueGain", 1.0},
                                                   {"NewExposure", 20000}, {"NewGain", 10.0}, {"RedAverage", 0}};
  for (const auto& [name, value] : before) {
    double v = -1;
    EXPECT_TRUE(rig.results->GetFloatNodeValue(name, v)) << name;
    EXPECT_EQ(v, value) << name;
  }
  // A mono measurement: the gray average goes to auto exposure, the colour
  // averages keep their values.
  test::FromLines(rig.source, kMono8, 4, 4, Bytes(16, 60));
  // A marker value: if the mono run wrote the colour averages, the 7 would be gone.
  rig.results->redAverage = 7;
  rig.params->enableAutoExposure = true;
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.results->grayAverage, 60);
  EXPECT_EQ(rig.results->redAverage, 7);
  double v = 0;
  // Read from the inner parameter set, which shows that the pipeline carried the measured average
  // over to auto exposure.
  EXPECT_TRUE(rig.params->autoExposureParams.GetFloatNodeValue("GrayAverage", v));
  EXPECT_EQ(v, 60);
  EXPECT_TRUE(rig.results->GetFloatNodeValue("NewExposure", v));
  EXPECT_FLOAT_EQ(v, rig.results->autoExposureResults.newExposure);
  // 20000 is the old exposure the stage starts from by default, so the new value has to be above
  // it.
  EXPECT_GT(v, 20000) << "a dark image is exposed longer";
}

}  // namespace
}  // namespace tsx
