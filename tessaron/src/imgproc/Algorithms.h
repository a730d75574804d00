/*
 * Declares one factory function per algorithm, so that a caller can build any of them without
 * seeing its class.
 */
#pragma once
// Makers of the registered algorithms, for the registry.
namespace tsx {
// Forward declarations are enough, as only pointers to these types appear here.
class CImageProcAPI;
class IAlgorithm;
IAlgorithm* MakeCopyImageBitmap(CImageProcAPI*);
IAlgorithm* MakeSimpleDemosaicBilinear(CImageProcAPI*);
IAlgorithm* MakeSimpleDemosaicColorized(CImageProcAPI*);
IAlgorithm* MakeSimpleDemosaicHQLinear(CImageProcAPI*);
IAlgorithm* MakeSimpleDemosaicPixelGroup(CImageProcAPI*);
IAlgorithm* MakeSimpleDemosaicOpenCV(CImageProcAPI*);
IAlgorithm* MakeFIFDemosaicBilinear(CImageProcAPI*);
IAlgorithm* MakeFIFDemosaicHQLinear(CImageProcAPI*);
IAlgorithm* MakeFIFDemosaicRawColor(CImageProcAPI*);
// Ignores its argument and builds the algorithm with a null API pointer. The object comes from new
// and belongs to the caller.
IAlgorithm* MakeChangeBitDepth(CImageProcAPI*);
IAlgorithm* MakeFileSave(CImageProcAPI*);
IAlgorithm* MakeImageFlipRotate(CImageProcAPI*);
IAlgorithm* MakeSimpleHistogram(CImageProcAPI*);
IAlgorithm* MakeSimpleRGBToGray(CImageProcAPI*);
IAlgorithm* MakeSimpleSharpen(CImageProcAPI*);
IAlgorithm* MakeSimpleYuvToRgb(CImageProcAPI*);
IAlgorithm* MakeSimpleAverage(CImageProcAPI*);
IAlgorithm* MakeSimpleAutoExposure(CImageProcAPI*);
IAlgorithm* MakeSimpleAdjustRGBGain(CImageProcAPI*);
IAlgorithm* MakeSimpleWhiteBalance(CImageProcAPI*);
IAlgorithm* MakeSimpleLUTTable(CImageProcAPI*);
IAlgorithm* MakeSimpleGamma(CImageProcAPI*);
IAlgorithm* MakeSimpleMatrixMultRGB(CImageProcAPI*);
IAlgorithm* MakeFIFColorGimp(CImageProcAPI*);
// The pipeline keeps the pointer and runs its stages through it, so the API object must outlive
// the pipeline.
IAlgorithm* MakeColorPipeline(CImageProcAPI*);
}  // namespace tsx
