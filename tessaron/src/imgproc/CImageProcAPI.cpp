/*
 * Creates one instance of each registered algorithm, finds them by index or name, and makes and
 * destroys bitmaps. The constructor walks the registration table and fills two lists:
 * m_algorithms, which owns the instances and defines their indexes, and m_names, which maps names
 * and aliases to the same pointers. Pointers from the look-ups belong to this object and are
 * deleted with it. The SSE and thread switches are stored and passed on to the instances.
 */
#include "imgproc/CImageProcAPI.h"

#include <cctype>
#include <new>

#include "image/CImageBitmap.h"
#include "imgproc/Algorithms.h"
#include "imgproc/CAlgorithm.h"

namespace tsx {

// The registry in its fixed order. Algorithms not in this build have no
// maker: they are neither listed nor found by name.
//
// The name table is searched with a lower-cased query, so the CamelCase
// names ("SimpleSharpen", "FIFColorGimp", "SimpleYUVToRGB", ...) are never
// matched themselves and are reached through their aliases only. The names
// are kept as they are because callers rely on this table.
const std::vector<CImageProcAPI::Registration>& CImageProcAPI::Registrations() {
  // Built on the first call and shared by all later ones. The order of the rows decides the index
  // of each algorithm, so a row inserted in the middle shifts those after it.
  static const std::vector<Registration> table = {
      {"SimpleDemosaicBilinear", "SimpleDemosaicBilinear", "demosaicbilinear", kAlgorithmDemosaic, false, &MakeSimpleDemosaicBilinear},
      {"SimpleDemosaicHQLinear", "SimpleDemosaicHQLinear", "demosaichqlinear", kAlgorithmDemosaic, false, &MakeSimpleDemosaicHQLinear},
      {"SimpleDemosaicPixelGroup", "SimpleDemosaicPixelGroup", "demosaicpixelgroup", kAlgorithmDemosaic, false,
       &MakeSimpleDemosaicPixelGroup},
      {"SimpleRGBToGray", "SimpleRGBToGray", "rgbtogray", kAlgorithmOther, false, &MakeSimpleRGBToGray},
      {"SimpleAdjustRGBGain", "SimpleAdjustRGBGain", "adjustrgbgain", kAlgorithmOther, false, &MakeSimpleAdjustRGBGain},
      {"SimpleAverage", "SimpleAverage", "average", kAlgorithmOther, true, &MakeSimpleAverage},
      {"SimpleWhiteBalance", "SimpleWhiteBalance", "whitebalance", kAlgorithmWhiteBalance, false, &MakeSimpleWhiteBalance},
      {"SimpleSharpen", "SimpleSharpen", "sharpen", kAlgorithmSharpen, true, &MakeSimpleSharpen},
      {"copyimagebitmap", "CopyImageBitmap", nullptr, kAlgorithmOther, false, &MakeCopyImageBitmap},
      {"fifdemosaicbilinear", "FIFDemosaicBilinear", nullptr, kAlgorithmDemosaic, false, &MakeFIFDemosaicBilinear},
      {"fifdemosaichqlinear", "FIFDemosaicHQLinear", nullptr, kAlgorithmDemosaic, false, &MakeFIFDemosaicHQLinear},
      {"fifdemosaicrawcolor", "FIFDemosaicRawColor", nullptr, kAlgorithmDemosaic, false, &MakeFIFDemosaicRawColor},
      {"SimpleLUTTable", "SimpleLUTTable", "luttable", kAlgorithmOther, true, &MakeSimpleLUTTable},
      {"SimpleMatrixMultRGB", "SimpleMatrixMultRGB", "matrixmultrgb", kAlgorithmOther, false, &MakeSimpleMatrixMultRGB},
      {"SimpleGamma", "SimpleGamma", "gamma", kAlgorithmOther, true, &MakeSimpleGamma},
      {"FIFColorGimp", "FIFColorGimp", "colorgimp", kAlgorithmOther, false, &MakeFIFColorGimp},
      {"colorpipeline", "ColorPipeline", nullptr, kAlgorithmOther, true, &MakeColorPipeline},
      {"SimpleAutoExposure", "SimpleAutoExposure", "autoexposure", kAlgorithmAutoExposure, false, &MakeSimpleAutoExposure},
      {"changebitdepth", "ChangeBitDepth", nullptr, kAlgorithmOther, false, &MakeChangeBitDepth},
      {"filesave", "FileSave", nullptr, kAlgorithmOther, true, &MakeFileSave},
      {"SimpleDemosaicColorized", "SimpleDemosaicColorized", "demosaiccolorized", kAlgorithmDemosaic, false,
       &MakeSimpleDemosaicColorized},
      {"SimpleHistogram", "SimpleHistogram", "histogram", kAlgorithmOther, true, &MakeSimpleHistogram},
      {"ImageFlipRotate", "ImageFlipRotate", "imagefliprotate", kAlgorithmOther, true, &MakeImageFlipRotate},
      {"SimpleDemosaicOpenCV", "SimpleDemosaicOpenCV", "demosaicopencv", kAlgorithmDemosaic, false, &MakeSimpleDemosaicOpenCV},
      {"SimpleYUVToRGB", "SimpleYUVToRGB", "yuvtorgb", kAlgorithmOther, false, &MakeSimpleYuvToRgb},
  };
  return table;
}

CImageProcAPI::CImageProcAPI() : CImageProcAPI(Registrations()) {}

CImageProcAPI::CImageProcAPI(const std::vector<Registration>& registrations) {
  for (const Registration& r : registrations) {
    // A skipped row takes up no index; the following algorithms move up.
    if (!r.make) continue;
    // Rows with backReference receive this object while it is still being constructed. An
    // algorithm that used it in its own constructor would find only the algorithms registered
    // before it.
    IAlgorithm* algorithm = r.make(r.backReference ? this : nullptr);
    // The searchable name is the one the algorithm reports, not the one in the table row. An alias
    // adds a second entry for the same instance.
    m_names.push_back({algorithm->GetName(), algorithm});
    if (r.alias) m_names.push_back({r.alias, algorithm});
    m_algorithms.push_back(algorithm);
  }
  // Sets only the flag; the algorithms are not told until SetUsingSSE is called.
  m_useSSE = true;
}

CImageProcAPI::~CImageProcAPI() {
  // Deletes through m_algorithms, which holds each instance once. m_names may hold the same
  // pointer twice, under name and alias.
  for (IAlgorithm* algorithm : m_algorithms) delete algorithm;
  m_algorithms.clear();
  m_names.clear();
}

// The result comes back both ways, and bitmap may be null if the caller uses only the return
// value. When memory runs out, both are null.
IImageBitmap* CImageProcAPI::CreateBitmap(IImageBitmap** bitmap) {
  IImageBitmap* made = new (std::nothrow) CImageBitmap();
  if (bitmap) *bitmap = made;
  return made;
}

void CImageProcAPI::DestroyBitmap(IImageBitmap* bitmap) {
  // Our own bitmaps only: a received image is a bitmap of another class.
  if (dynamic_cast<CImageBitmap*>(bitmap)) delete bitmap;
}

IAlgorithm* CImageProcAPI::GetAlgorithmByIndex(uint32_t index) {
  // The index counts algorithms, not names, so aliases do not affect it.
  return index < m_algorithms.size() ? m_algorithms[index] : nullptr;
}

IAlgorithm* CImageProcAPI::GetAlgorithmByName(const std::string& name) {
  std::string query = name;
  // The cast matters because std::tolower is undefined for negative values, which a plain char
  // above 127 can have.
  for (char& c : query) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The first match wins, so an earlier registration hides a later one of the same name.
  // "FileSave" is lowered to "filesave" and matches directly, while "Gamma" finds SimpleGamma
  // through its alias.
  for (const NameEntry& e : m_names)
    if (e.name == query) return e.algorithm;
  return nullptr;
}

bool CImageProcAPI::ExecuteAlgorithm(IAlgorithm* algorithm, IImageBitmap* source, IImageBitmap* destination,
                                     IParams* params, IResults* results) {
  // A null algorithm gives false; the other pointers are passed on unchecked, and each Run decides
  // which of them it needs.
  return algorithm && algorithm->Run(source, destination, params, results);
}

void CImageProcAPI::SetUsingSSE(bool use) {
  m_useSSE = use;
  for (IAlgorithm* algorithm : m_algorithms) algorithm->SetUsingSSE(use);
}

void CImageProcAPI::SetUsingThreads(bool use) {
  m_useThreads = use;
  // The thread switch is reached through CAlgorithm, hence the cast; an instance of another class
  // is passed over.
  for (IAlgorithm* algorithm : m_algorithms)
    if (auto* a = dynamic_cast<CAlgorithm*>(algorithm)) a->SetUsingThreads(use);
}

}  // namespace tsx
