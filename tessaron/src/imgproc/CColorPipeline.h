#pragma once
// A camera image to a finished colour image in one call: channel means,
// automatic exposure and white balance, gains and gamma, demosaic, colour
// correction and sharpening, each stage run by a private instance of the
// algorithm that does it on its own.
#include <cstdint>
#include <string>

#include "imgproc/CCopyImageBitmap.h"
#include "imgproc/CFIFColorGimp.h"
#include "imgproc/CSimpleAutoExposure.h"
#include "imgproc/CSimpleAverage.h"
#include "imgproc/CSimpleDemosaicBilinear.h"
#include "imgproc/CSimpleDemosaicColorized.h"
#include "imgproc/CSimpleDemosaicHQLinear.h"
#include "imgproc/CSimpleDemosaicOpenCV.h"
#include "imgproc/CSimpleDemosaicPixelGroup.h"
#include "imgproc/CSimpleGamma.h"
#include "imgproc/CSimpleMatrixMultRGB.h"
#include "imgproc/CSimpleSharpen.h"
#include "imgproc/CSimpleWhiteBalance.h"

namespace tsx {

// The pipeline's switches and values, and the parameter sets of the inner
// algorithms. A feature is stored here, forwarded to a node of an inner set,
// or stored here and read back from the inner set that Run hands it to.
class CColorPipelineParams : public CParams {
 public:
  CColorPipelineParams();
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;

  std::string demosaicType = "Bilinear";
  std::string colorCorrectionType = "Matrix3x3RGB";
  double gain[3] = {1, 1, 1};   // red, green, blue
  double gamma[3] = {1, 1, 1};  // red, green, blue
  double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row by row
  // Colour ranges All, Red, Yellow, Green, Cyan, Blue, Magenta.
  double hue[7] = {}, saturation[7] = {}, lightness[7] = {};
  double overlay = 0;
  double oldExposure = 20000.0, minExposure = 100.0, maxExposure = 300000.0, exposureThreshold = 10.0;
  double maxGainOffset = 10.0, defaultGain = 0, oldGain = 0, targetPixelAverage = 128.0;
  bool enableSharpen = false, enableAutoExposure = false, enableColorCorrection = false;
  bool enableDemosaic = true, enableWhiteBalance = true;

  CSimpleGammaParams gammaParams;
  CSimpleMatrixMultRGBParams matrixParams;
  CSimpleSharpenParams sharpenParams;
  CSimpleAverageParams averageParams;
  CDemosaicParams demosaicParams;
  CFIFColorGimpParams colorGimpParams;
  CSimpleAutoExposureParams autoExposureParams;
  CSimpleWhiteBalanceParams whiteBalanceParams;
};

// The pipeline's measurements and proposals, the inner result sets and the
// two intermediate images, which live as long as this set (made and freed by
// the pipeline's CreateResults and DestroyResults).
class CColorPipelineResults : public CResults {
 public:
  CColorPipelineResults() { LoadXmlResource("CColorPipelineResults"); }
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void*, int64_t, int64_t) override {}

  IImageBitmap* A = nullptr;
  IImageBitmap* B = nullptr;
  double redAverage = 0, greenAverage = 0, blueAverage = 0, grayAverage = 0;
  double gain[3] = {1, 1, 1};  // the last white-balance result
  double newExposure = 20000.0, newGain = 10.0;

  CSimpleAverageResults averageResults;
  CSimpleAutoExposureResults autoExposureResults;
  CSimpleWhiteBalanceResults whiteBalanceResults;
};

class CColorPipeline : public CAlgorithm {
 public:
  explicit CColorPipeline(CImageProcAPI* api);
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override;
  bool Run(IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults* results) override;
  // Also the switch of every inner algorithm.
  void SetUsingThreads(bool use) override;

 private:
  // Runs an inner algorithm through the API; its result is not examined.
  void Execute(IAlgorithm& algorithm, IImageBitmap* source, IImageBitmap* destination, IParams* params,
               IResults* results);
  void Statistics(bool colour, CColorPipelineParams& p, CColorPipelineResults& r, IImageBitmap* source);
  void WhiteBalance(CColorPipelineParams& p, CColorPipelineResults& r);
  // Hands the gains and gamma values over; true when the stage has work.
  bool HandOverGamma(bool balanced, CColorPipelineParams& p, CColorPipelineResults& r);
  IAlgorithm* Demosaic(const std::string& type);
  // True when a correction ran (input to output; the same image in place).
  bool Correct(CColorPipelineParams& p, IImageBitmap* input, IImageBitmap* output);

  // Created in this order and destroyed in the reverse order.
  CSimpleAverage m_average;
  CSimpleWhiteBalance m_whiteBalance;
  CSimpleGamma m_gamma;
  CSimpleDemosaicBilinear m_bilinear;
  CSimpleDemosaicHQLinear m_hqLinear;
  CSimpleDemosaicOpenCV m_openCV;
  CSimpleDemosaicPixelGroup m_pixelGroup;
  CSimpleDemosaicColorized m_colorized;
  CSimpleMatrixMultRGB m_matrix;
  CFIFColorGimp m_colorGimp;
  CSimpleSharpen m_sharpen;
  CSimpleAutoExposure m_autoExposure;
  CCopyImageBitmap m_copy;
};


}  // namespace tsx
