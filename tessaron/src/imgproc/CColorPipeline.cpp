/*
 * Runs a chain of image algorithms as one: averages, auto exposure and white balance, then gain
 * and gamma, demosaic, colour correction and sharpen. The parameter set maps register addresses to
 * its own fields or to nodes of the stages' inner sets, and each run copies the stored values into
 * the inner sets of the stages it uses. Measurements land in the result set, which also holds the
 * two intermediate images. Because that scratch state is rewritten by a run, concurrent runs must
 * not share parameter or result sets.
 */
#include "imgproc/CColorPipeline.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

#include "imgproc/Algorithms.h"
#include "imgproc/CImageProcAPI.h"
#include "imgproc/SetPort.h"

namespace tsx {

namespace {

// The index is the channel number in the gain and gamma arrays; "Gain", "Gamma" or "Average"
// completes a node name.
const char* const kColour[3] = {"Red", "Green", "Blue"};
// Gives the index order of the hue, saturation and lightness arrays, with "All" at 0.
const char* const kRange[7] = {"All", "Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"};
// Auto-exposure features at 0xB1 to 0xB8, and their fields.
const char* const kExposure[8] = {"OldExposure", "MinExposure",   "MaxExposure", "ExposureThreshold",
                                  "DefaultGain", "MaxGainOffset", "OldGain",     "TargetPixelAverage"};
// Entry i belongs to the name at kExposure[i] and to register 0xB1 + i, so the two tables must
// keep the same order.
double CColorPipelineParams::* const kExposureField[8] = {
    &CColorPipelineParams::oldExposure, &CColorPipelineParams::minExposure,   &CColorPipelineParams::maxExposure,
    &CColorPipelineParams::exposureThreshold, &CColorPipelineParams::defaultGain, &CColorPipelineParams::maxGainOffset,
    &CColorPipelineParams::oldGain,     &CColorPipelineParams::targetPixelAverage};

// Row and column of a 3x3 matrix stored row by row: index 5 gives "Matrix12".
std::string MatrixName(int i) { return std::string("Matrix") + char('0' + i / 3) + char('0' + i % 3); }

// What a register of the parameter set is: a stored flag or text, a value
// stored here and read back from the inner set it is handed to, or a node of
// an inner set that reads and writes go straight to.
struct Feature {
  enum Kind { kNone, kFlag, kText, kHandedOver, kForwardedInteger, kForwardedFloat } kind = kNone;
  bool* flag = nullptr;
  std::string* text = nullptr;
  double* stored = nullptr;
  INodeTree* inner = nullptr;
  std::string name;  // of the inner node
};

// The single address table behind both Read and Write, so a register added here works in both
// directions. The returned pointers refer into p and must not outlive it. An unlisted address
// gives kNone, which reads and writes ignore.
Feature FeatureAt(CColorPipelineParams& p, int64_t address) {
  Feature f;
  auto flag = [&](bool& b) { f.kind = Feature::kFlag, f.flag = &b; };
  auto text = [&](std::string& t) { f.kind = Feature::kText, f.text = &t; };
  auto handed = [&](double& stored, INodeTree& inner, std::string name) {
    f.kind = Feature::kHandedOver, f.stored = &stored, f.inner = &inner, f.name = std::move(name);
  };
  auto forwarded = [&](Feature::Kind kind, INodeTree& inner, const char* name) {
    f.kind = kind, f.inner = &inner, f.name = name;
  };
  const int64_t low = address & 0xF;
  // The upper bits pick the group and the low four the entry, counted from 1. Address 0xA2 gives
  // gain[1] and the inner node "GreenGain"; 0x35 gives matrix[4] and "Matrix11".
  switch (address & ~int64_t(0xF)) {
    case 0x00:
      if (address == 0x01) flag(p.enableWhiteBalance);
      if (address == 0x02) forwarded(Feature::kForwardedInteger, p.averageParams, "PixelDecimation");
      break;
    case 0x10:
      if (low >= 1 && low <= 3) handed(p.gamma[low - 1], p.gammaParams, std::string(kColour[low - 1]) + "Gamma");
      break;
    case 0x20:
      if (address == 0x21) forwarded(Feature::kForwardedFloat, p.sharpenParams, "SharpenFactor");
      if (address == 0x22) forwarded(Feature::kForwardedInteger, p.sharpenParams, "BorderType");
      if (address == 0x23) flag(p.enableSharpen);
      break;
    case 0x30:
      if (low >= 1 && low <= 9) handed(p.matrix[low - 1], p.matrixParams, MatrixName(int(low - 1)));
      break;
    case 0x40:
      if (low >= 1 && low <= 7) handed(p.hue[low - 1], p.colorGimpParams, std::string("Hue") + kRange[low - 1]);
      break;
    case 0x50:
      if (low >= 1 && low <= 7)
        handed(p.saturation[low - 1], p.colorGimpParams, std::string("Saturation") + kRange[low - 1]);
      break;
    case 0x60:
      if (low >= 1 && low <= 7)
        handed(p.lightness[low - 1], p.colorGimpParams, std::string("Lightness") + kRange[low - 1]);
      break;
    case 0x70:
      if (address == 0x71) handed(p.overlay, p.colorGimpParams, "Overlay");
      break;
    case 0x80:
      if (address == 0x81) forwarded(Feature::kForwardedInteger, p.demosaicParams, "BorderType");
      if (address == 0x82) flag(p.enableDemosaic);
      if (address == 0x83) text(p.demosaicType);
      break;
    case 0x90:
      if (address == 0x91) flag(p.enableColorCorrection);
      if (address == 0x92) text(p.colorCorrectionType);
      break;
    case 0xA0:
      if (low >= 1 && low <= 3) handed(p.gain[low - 1], p.gammaParams, std::string(kColour[low - 1]) + "Gain");
      break;
    case 0xB0:
      if (low >= 1 && low <= 8) handed(p.*kExposureField[low - 1], p.autoExposureParams, kExposure[low - 1]);
      if (address == 0xB9) flag(p.enableAutoExposure);
      break;
    default:
      break;
  }
  return f;
}

// Reads a float node into `value`; the value stays when there is none.
void Take(INodeTree& tree, const std::string& name, double& value) {
  double v = 0;
  if (tree.GetFloatNodeValue(name, v)) value = v;
}

// Size of a text register in bytes, counting the terminating zero.
constexpr std::size_t kTextRegister = 32;

}  // namespace

CColorPipelineParams::CColorPipelineParams() {
  LoadXmlResource("CColorPipelineParams");
  sharpenParams.SharpenFactor() = 0.2;
  sharpenParams.BorderType() = 4;
  averageParams.decimation = 8;
  demosaicParams.BorderType() = 0;
}

void CColorPipelineParams::Read(void* buffer, int64_t address, int64_t length) {
  const Feature f = FeatureAt(*this, address);
  switch (f.kind) {
    case Feature::kFlag:
      if (length > 0) static_cast<uint8_t*>(buffer)[0] = *f.flag ? 1 : 0;
      break;
    case Feature::kText: {
      // Cuts the stored text itself to 31 characters, so that text and terminator fit the
      // register.
      if (f.text->size() >= kTextRegister) f.text->resize(kTextRegister - 1);
      // The terminator is copied when there is room: "Bilinear" takes 9 bytes. A shorter buffer
      // gets only its own length, and a negative length copies nothing.
      const std::size_t n = std::min<std::size_t>(f.text->size() + 1, std::size_t(std::max<int64_t>(length, 0)));
      std::memcpy(buffer, f.text->c_str(), n);
      break;
    }
    // Handed-over values are read from the inner set, not from the stored field, so a newly
    // written one shows up only after a run has passed it on.
    case Feature::kHandedOver:
    case Feature::kForwardedFloat: {
      double v = 0;
      if (f.inner->GetFloatNodeValue(f.name, v)) port::PutFloat(buffer, length, v);
      break;
    }
    case Feature::kForwardedInteger: {
      int64_t v = 0;
      if (f.inner->GetIntegerNodeValue(f.name, v)) port::PutU32(buffer, length, uint32_t(v));
      break;
    }
    case Feature::kNone:
      break;
  }
}

void CColorPipelineParams::Write(const void* buffer, int64_t address, int64_t length) {
  const Feature f = FeatureAt(*this, address);
  switch (f.kind) {
    case Feature::kFlag:
      if (length > 0) *f.flag = static_cast<const uint8_t*>(buffer)[0] != 0;
      break;
    case Feature::kText: {
      const auto* t = static_cast<const char*>(buffer);
      *f.text = std::string(t, strnlen(t, std::size_t(std::clamp<int64_t>(length, 0, kTextRegister))));
      break;
    }
    // Changes only the stored field; the inner set receives it when its stage is prepared in Run.
    case Feature::kHandedOver:
      *f.stored = port::GetFloat(buffer, length);
      break;
    case Feature::kForwardedFloat:
      f.inner->SetFloatNodeValue(f.name, port::GetFloat(buffer, length));
      break;
    case Feature::kForwardedInteger:
      f.inner->SetIntegerNodeValue(f.name, int64_t(port::GetU32(buffer, length)));
      break;
    case Feature::kNone:
      break;
  }
}

void CColorPipelineResults::Read(void* buffer, int64_t address, int64_t length) {
  switch (address) {
    case 0x01: port::PutFloat(buffer, length, redAverage); break;
    case 0x02: port::PutFloat(buffer, length, greenAverage); break;
    case 0x03: port::PutFloat(buffer, length, blueAverage); break;
    case 0x04: port::PutFloat(buffer, length, grayAverage); break;
    // The three gains sit at consecutive addresses in red, green, blue order, so 0x12 reads
    // gain[1].
    case 0x11: case 0x12: case 0x13: port::PutFloat(buffer, length, gain[address - 0x11]); break;
    case 0x21: port::PutFloat(buffer, length, newExposure); break;
    case 0x22: port::PutFloat(buffer, length, newGain); break;
    default: break;
  }
}

CColorPipeline::CColorPipeline(CImageProcAPI* api)
    : CAlgorithm("colorpipeline", "ColorPipeline", kAlgorithmOther, api),
      m_average(api),
      m_gamma(api),
      m_sharpen(api) {}

bool CColorPipeline::CreateParams(IParams** params) {
  if (!params) return false;
  try {
    *params = new CColorPipelineParams();
  } catch (...) {
    *params = nullptr;
  }
  return *params != nullptr;
}

bool CColorPipeline::CreateResults(IResults** results) {
  if (!results) return false;
  CColorPipelineResults* r = nullptr;
  // An exception from the constructor becomes a null result and a false return, so it does not
  // reach the caller.
  try {
    r = new CColorPipelineResults();
  } catch (...) {
    r = nullptr;
  }
  // The intermediate bitmaps are created by the API, and DestroyResults hands them back to it.
  if (r && Api()) {
    Api()->CreateBitmap(&r->A);
    Api()->CreateBitmap(&r->B);
  }
  *results = r;
  return r != nullptr;
}

bool CColorPipeline::DestroyResults(IResults* results) {
  // The bitmaps must go back before the set is deleted, since it holds the pointers to them. A set
  // of another type, or null, skips this step.
  if (auto* r = dynamic_cast<CColorPipelineResults*>(results); r && Api()) {
    Api()->DestroyBitmap(r->A);
    Api()->DestroyBitmap(r->B);
    r->A = r->B = nullptr;
  }
  return DeleteNodeTree(results);
}

void CColorPipeline::Execute(IAlgorithm& algorithm, IImageBitmap* source, IImageBitmap* destination,
                             IParams* params, IResults* results) {
  // With an API the stage goes through its ExecuteAlgorithm; without one the stage is called
  // directly.
  if (Api())
    Api()->ExecuteAlgorithm(&algorithm, source, destination, params, results);
  else
    algorithm.Run(source, destination, params, results);
}

// Measures the caller's source, before any gain is applied. WhiteBalance and auto exposure both
// use the averages stored here, so this has to run before them.
void CColorPipeline::Statistics(bool colour, CColorPipelineParams& p, CColorPipelineResults& r,
                                IImageBitmap* source) {
  Execute(m_average, source, nullptr, &p.averageParams, &r.averageResults);
  if (colour) {
    Take(r.averageResults, "RedAverage", r.redAverage);
    Take(r.averageResults, "GreenAverage", r.greenAverage);
    Take(r.averageResults, "BlueAverage", r.blueAverage);
  } else {
    Take(r.averageResults, "GrayAverage", r.grayAverage);
  }
  if (!p.enableAutoExposure) return;
  // Auto exposure gets no image: it works from the averages just measured and the limits stored in
  // the parameter set, and its results are only reported, not applied to the pixels.
  CSimpleAutoExposureParams& ae = p.autoExposureParams;
  if (colour) {
    ae.SetFloatNodeValue("RedAverage", r.redAverage);
    ae.SetFloatNodeValue("GreenAverage", r.greenAverage);
    ae.SetFloatNodeValue("BlueAverage", r.blueAverage);
  } else {
    ae.SetFloatNodeValue("GrayAverage", r.grayAverage);
  }
  for (int i : {7, 0, 1, 2, 3, 4, 5, 6}) ae.SetFloatNodeValue(kExposure[i], p.*kExposureField[i]);
  Execute(m_autoExposure, nullptr, nullptr, &ae, &r.autoExposureResults);
  Take(r.autoExposureResults, "NewExposure", r.newExposure);
  Take(r.autoExposureResults, "NewGain", r.newGain);
}

// Turns the averages from Statistics into three channel gains in r.gain, which HandOverGamma then
// passes on. A gain the algorithm does not provide keeps its earlier value.
void CColorPipeline::WhiteBalance(CColorPipelineParams& p, CColorPipelineResults& r) {
  CSimpleWhiteBalanceParams& wb = p.whiteBalanceParams;
  wb.SetFloatNodeValue("RedAverage", r.redAverage);
  wb.SetFloatNodeValue("GreenAverage", r.greenAverage);
  wb.SetFloatNodeValue("BlueAverage", r.blueAverage);
  Execute(m_whiteBalance, nullptr, nullptr, &wb, &r.whiteBalanceResults);
  for (int c = 0; c < 3; ++c) Take(r.whiteBalanceResults, std::string(kColour[c]) + "Gain", r.gain[c]);
}

// The gains handed to the gamma algorithm are the white-balance result when
// white balance ran in this call and the set's own RedGain, GreenGain and
// BlueGain otherwise. The stage has work when one of those gains or one of
// the three gamma values differs from 1.
bool CColorPipeline::HandOverGamma(bool balanced, CColorPipelineParams& p, CColorPipelineResults& r) {
  const double* gains = balanced ? r.gain : p.gain;
  bool work = false;
  for (int c = 0; c < 3; ++c) {
    // Every value is handed over even when the stage turns out to have no work, so the inner set
    // matches the latest run. Gains of 1.5, 1, 1 give work; all ones with gammas of 1 let Run skip
    // the stage.
    p.gammaParams.SetFloatNodeValue(std::string(kColour[c]) + "Gain", gains[c]);
    work = work || gains[c] != 1.0;
  }
  for (int c = 0; c < 3; ++c) {
    p.gammaParams.SetFloatNodeValue(std::string(kColour[c]) + "Gamma", p.gamma[c]);
    work = work || p.gamma[c] != 1.0;
  }
  return work;
}

// Names must match exactly, including case; any other text gives null. The returned stage is a
// member of the pipeline and stays owned by it.
IAlgorithm* CColorPipeline::Demosaic(const std::string& type) {
  if (type == "Bilinear") return &m_bilinear;
  if (type == "HQLinear") return &m_hqLinear;
  if (type == "OpenCV") return &m_openCV;
  if (type == "PixelGroup") return &m_pixelGroup;
  if (type == "Colorized") return &m_colorized;
  return nullptr;
}

// False means nothing was run: an image is missing, the input is empty or the type name is
// unknown. Run relies on this to tell whether the output holds an image. Input and output may be
// the same bitmap.
bool CColorPipeline::Correct(CColorPipelineParams& p, IImageBitmap* input, IImageBitmap* output) {
  if (!input || !output || input->GetRawDataSize() == 0) return false;
  if (p.colorCorrectionType == "Matrix3x3RGB") {
    // The nine stored values go over by index, matrix[5] to "Matrix12" for example.
    for (int i = 0; i < 9; ++i) p.matrixParams.SetFloatNodeValue(MatrixName(i), p.matrix[i]);
    Execute(m_matrix, input, output, &p.matrixParams, nullptr);
    return true;
  }
  if (p.colorCorrectionType == "ColorGimp") {
    CFIFColorGimpParams& g = p.colorGimpParams;
    for (int k = 0; k < 7; ++k) {
      g.SetFloatNodeValue(std::string("Hue") + kRange[k], p.hue[k]);
      g.SetFloatNodeValue(std::string("Saturation") + kRange[k], p.saturation[k]);
      g.SetFloatNodeValue(std::string("Lightness") + kRange[k], p.lightness[k]);
    }
    g.SetFloatNodeValue("Overlay", p.overlay);
    Execute(m_colorGimp, input, output, &g, nullptr);
    return true;
  }
  return false;
}

// The current image is what the next stage reads. Intermediate images are
// the result set's A (after gain and gamma) and B (after demosaic or copy,
// when sharpen follows); the last stage writes the destination. A stage
// never overwrites work that a later stage does not read, and the caller's
// source is never written.
bool CColorPipeline::Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) {
  auto* p = dynamic_cast<CColorPipelineParams*>(params);
  auto* r = dynamic_cast<CColorPipelineResults*>(results);
  if (!source || !destination || !p || !r || source->GetRawDataSize() == 0) return false;
  uint32_t type = 0;
  source->GetPixelType(type);
  // Every type not classed as mono takes the colour path.
  const bool colour = !layout::IsMonoNumber(type);
  // White balance needs separate red, green and blue averages, which a mono image does not have.
  const bool balance = p->enableWhiteBalance && colour;

  // Auto exposure alone also needs the averages, and it works on mono images as well.
  if (balance || p->enableAutoExposure) Statistics(colour, *p, *r, source);
  if (balance) WhiteBalance(*p, *r);

  IImageBitmap* current = source;
  if (HandOverGamma(balance, *p, *r)) {
    // Writes to the destination only when neither demosaic nor sharpen follows; otherwise the
    // result goes to A so that the next stage has a separate input. With every stage on, a colour
    // image goes from the source to A, then to B, is corrected there and is sharpened into the
    // destination.
    IImageBitmap* out = (p->enableDemosaic && colour) || p->enableSharpen ? r->A : destination;
    Execute(m_gamma, source, out, &p->gammaParams, nullptr);
    current = out;
  }

  if (!colour) {
    IImageBitmap* target = p->enableSharpen ? r->B : destination;
    // When gamma has already written the destination and sharpen is off, current equals target and
    // there is nothing left to copy.
    if (current != target) Execute(m_copy, current, target, nullptr, nullptr);
    current = target;
  } else {
    IImageBitmap* target = destination;
    if (p->enableDemosaic) {
      // Sharpen has to read from a bitmap other than the destination, so demosaic writes B when
      // sharpen follows.
      if (p->enableSharpen) target = r->B;
      if (IAlgorithm* demosaic = Demosaic(p->demosaicType))
        Execute(*demosaic, current, target, &p->demosaicParams, nullptr);
      current = target;
    }
    // With demosaic off and sharpen on, the correction works in place on A if gamma produced it.
    // Otherwise current is still the caller's source, so the corrected image goes to B, and
    // current moves there only if Correct ran; if not, sharpen reads the source.
    if (p->enableColorCorrection) {
      if (p->enableDemosaic || !p->enableSharpen)
        Correct(*p, target, target);
      else if (current != source)
        Correct(*p, current, current);  // gain and gamma's output, before sharpen reads it
      else if (Correct(*p, source, r->B))
        current = r->B;
    }
  }

  // While sharpen is on, no earlier stage is given the destination to write, so current is a
  // separate bitmap here: A, B or the source.
  if (p->enableSharpen) Execute(m_sharpen, current, destination, &p->sharpenParams, nullptr);
  return true;
}

void CColorPipeline::SetUsingThreads(bool use) {
  // Sets the pipeline's own flag, then passes it to each member stage. A stage added to the class
  // must join this list, or it keeps its own setting.
  CAlgorithm::SetUsingThreads(use);
  for (CAlgorithm* a : std::initializer_list<CAlgorithm*>{
           &m_average, &m_whiteBalance, &m_gamma, &m_bilinear, &m_hqLinear, &m_openCV, &m_pixelGroup, &m_colorized,
           &m_matrix, &m_colorGimp, &m_sharpen, &m_autoExposure, &m_copy})
    a->SetUsingThreads(use);
}

// The new object belongs to the caller; a null api is accepted and makes Execute call the stages
// directly.
IAlgorithm* MakeColorPipeline(CImageProcAPI* api) { return new CColorPipeline(api); }

}  // namespace tsx
