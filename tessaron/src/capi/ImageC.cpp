// The C functions of bitmaps, received images, the image-processing API and
// its algorithms.
#include "capi/ResultBlock.h"
#include "tessaron/IImageInfo.h"
#include "tessaron/IImageProcAPI.h"
#include "tessaron/tessaron.h"

namespace tsx {
namespace {

// Gives C callers flat functions over the C++ interfaces for bitmaps, received images, image
// processing and algorithms. A handle is the interface pointer itself under another type, so each
// call casts it back and forwards to the method. No handle is tested: it must be non-null and of
// the kind the function expects. Objects made through a create function go back through the
// matching destroy function of the same interface. Lists and strings are returned through the
// shared helpers Results() and Slot().
IImageBitmap* Bitmap(TSX_BITMAP_HANDLE h) { return reinterpret_cast<IImageBitmap*>(h); }
IImageInfo* Image(TSX_IMAGE_HANDLE h) { return reinterpret_cast<IImageInfo*>(h); }
IImageProcAPI* Proc(TSX_IMAGEPROC_HANDLE h) { return reinterpret_cast<IImageProcAPI*>(h); }
IAlgorithm* Algorithm(TSX_ALGORITHM_HANDLE h) { return reinterpret_cast<IAlgorithm*>(h); }
// Only the node pointer leaves this layer; the INodeInterface around it is a temporary of the
// calling function.
TSX_NODE_HANDLE Handle(const INodeInterface& node) { return reinterpret_cast<TSX_NODE_HANDLE>(node.GetNode()); }

}  // namespace
}  // namespace tsx

using namespace tsx;

extern "C" {

uint8_t* tsx_IImageBitmap_GetRawData(TSX_BITMAP_HANDLE b, uint32_t line) { return Bitmap(b)->GetRawData(line); }
uint32_t tsx_IImageBitmap_GetRawDataSize(TSX_BITMAP_HANDLE b) { return Bitmap(b)->GetRawDataSize(); }
uint32_t tsx_IImageBitmap_GetLineSize(TSX_BITMAP_HANDLE b) { return Bitmap(b)->GetLineSize(); }
bool tsx_IImageBitmap_GetSize(TSX_BITMAP_HANDLE b, uint32_t* width, uint32_t* height) {
  // The C++ method takes references, so both pointers must be valid. The same holds for the other
  // size, padding, offset and pixel type getters.
  return Bitmap(b)->GetSize(*width, *height);
}
bool tsx_IImageBitmap_GetPadding(TSX_BITMAP_HANDLE b, uint32_t* x, uint32_t* y) { return Bitmap(b)->GetPadding(*x, *y); }
bool tsx_IImageBitmap_GetPixelType(TSX_BITMAP_HANDLE b, uint32_t* type) { return Bitmap(b)->GetPixelType(*type); }
bool tsx_IImageBitmap_Resize(TSX_BITMAP_HANDLE b, uint32_t type, uint32_t width, uint32_t height, uint32_t paddingX,
                             uint32_t paddingY) {
  return Bitmap(b)->Resize(type, width, height, paddingX, paddingY);
}
void tsx_IImageBitmap_Reset(TSX_BITMAP_HANDLE b) { Bitmap(b)->Reset(); }

// The bitmap functions are repeated for images because an image handle must not be passed as a
// bitmap handle. The pointer to the IImageBitmap part can differ from the IImageInfo pointer;
// tsx_IImageInfo_GetImageBitmapHandle() makes the conversion.
uint8_t* tsx_IImageInfo_GetRawData(TSX_IMAGE_HANDLE i, uint32_t line) { return Image(i)->GetRawData(line); }
uint32_t tsx_IImageInfo_GetRawDataSize(TSX_IMAGE_HANDLE i) { return Image(i)->GetRawDataSize(); }
uint32_t tsx_IImageInfo_GetLineSize(TSX_IMAGE_HANDLE i) { return Image(i)->GetLineSize(); }
bool tsx_IImageInfo_GetSize(TSX_IMAGE_HANDLE i, uint32_t* width, uint32_t* height) {
  return Image(i)->GetSize(*width, *height);
}
bool tsx_IImageInfo_GetPadding(TSX_IMAGE_HANDLE i, uint32_t* x, uint32_t* y) { return Image(i)->GetPadding(*x, *y); }
bool tsx_IImageInfo_GetPixelType(TSX_IMAGE_HANDLE i, uint32_t* type) { return Image(i)->GetPixelType(*type); }
bool tsx_IImageInfo_GetOffset(TSX_IMAGE_HANDLE i, uint32_t* x, uint32_t* y) { return Image(i)->GetOffset(*x, *y); }
uint64_t tsx_IImageInfo_GetTimestamp(TSX_IMAGE_HANDLE i) { return Image(i)->GetTimestamp(); }
uint64_t tsx_IImageInfo_GetCameraTimestamp(TSX_IMAGE_HANDLE i) { return Image(i)->GetCameraTimestamp(); }
uint32_t tsx_IImageInfo_GetImageID(TSX_IMAGE_HANDLE i) { return Image(i)->GetImageID(); }
uint32_t tsx_IImageInfo_GetMissingPackets(TSX_IMAGE_HANDLE i) { return Image(i)->GetMissingPackets(); }
TSX_NODE_HANDLE tsx_IImageInfo_GetChunkNode(TSX_IMAGE_HANDLE i, const char* name) {
  // `name` must not be null, since a std::string cannot be built from a null pointer.
  return Handle(Image(i)->GetChunkNode(std::string(name)));
}
TSX_NODE_HANDLE tsx_IImageInfo_GetChunkRootNode(TSX_IMAGE_HANDLE i) { return Handle(Image(i)->GetChunkRootNode()); }
bool tsx_IImageInfo_IsReadable(TSX_IMAGE_HANDLE i, const char* name) { return Image(i)->IsReadable(name); }
// The static_cast to the base class adjusts the address where needed, which a plain
// reinterpretation of the handle would not do. The result refers to the same object as the image:
// no pixels are copied and no new bitmap is made.
void tsx_IImageInfo_GetImageBitmapHandle(TSX_IMAGE_HANDLE i, TSX_BITMAP_HANDLE* bitmap) {
  *bitmap = reinterpret_cast<TSX_BITMAP_HANDLE>(static_cast<IImageBitmap*>(Image(i)));
}

TSX_BITMAP_HANDLE tsx_IImageProcAPI_CreateBitmap(TSX_IMAGEPROC_HANDLE api, TSX_BITMAP_HANDLE* bitmap) {
  IImageBitmap* made = Proc(api)->CreateBitmap(nullptr);
  // The new handle is delivered twice, as the return value and through `bitmap`, so a caller that
  // uses the return value may pass null here.
  if (bitmap) *bitmap = reinterpret_cast<TSX_BITMAP_HANDLE>(made);
  return reinterpret_cast<TSX_BITMAP_HANDLE>(made);
}
void tsx_IImageProcAPI_DestroyBitmap(TSX_IMAGEPROC_HANDLE api, TSX_BITMAP_HANDLE bitmap) {
  // The bitmap is handed back to the processing API that is given here, so pass the one that
  // created it.
  Proc(api)->DestroyBitmap(Bitmap(bitmap));
}
void tsx_IImageProcAPI_GetAllAlgorithms(TSX_IMAGEPROC_HANDLE api, TSX_ALGORITHM_HANDLE** algorithms, uint32_t* count) {
  // The list goes through the algorithmList member of Results(), and Fill() receives the caller's
  // two output pointers as they are.
  Results().algorithmList.Fill(Proc(api)->GetAllAlgorithms(), algorithms, count);
}
uint32_t tsx_IImageProcAPI_GetAlgorithmCount(TSX_IMAGEPROC_HANDLE api) { return Proc(api)->GetAlgorithmCount(); }
TSX_ALGORITHM_HANDLE tsx_IImageProcAPI_GetAlgorithmByIndex(TSX_IMAGEPROC_HANDLE api, uint32_t index) {
  // The index is passed on unchecked; tsx_IImageProcAPI_GetAlgorithmCount() gives the number of
  // algorithms.
  return reinterpret_cast<TSX_ALGORITHM_HANDLE>(Proc(api)->GetAlgorithmByIndex(index));
}
TSX_ALGORITHM_HANDLE tsx_IImageProcAPI_GetAlgorithmByName(TSX_IMAGEPROC_HANDLE api, const char* name) {
  return reinterpret_cast<TSX_ALGORITHM_HANDLE>(Proc(api)->GetAlgorithmByName(name));
}
bool tsx_IImageProcAPI_ExecuteAlgorithm(TSX_IMAGEPROC_HANDLE api, TSX_ALGORITHM_HANDLE algorithm,
                                        TSX_BITMAP_HANDLE source, TSX_BITMAP_HANDLE destination,
                                        TSX_PARAMS_HANDLE params, TSX_RESULTS_HANDLE results) {
  // The params and results handles are reinterpreted without a type check, so they have to come
  // from the create functions below and suit the chosen algorithm.
  return Proc(api)->ExecuteAlgorithm(Algorithm(algorithm), Bitmap(source), Bitmap(destination),
                                     reinterpret_cast<IParams*>(params), reinterpret_cast<IResults*>(results));
}
bool tsx_IImageProcAPI_IsUsingSSE(TSX_IMAGEPROC_HANDLE api) { return Proc(api)->IsUsingSSE(); }
void tsx_IImageProcAPI_SetUsingSSE(TSX_IMAGEPROC_HANDLE api, bool use) { Proc(api)->SetUsingSSE(use); }

// Name and description use different slot numbers, 11 and 12. A new string function needs a number
// of its own, or it would share a slot with another one.
const char* tsx_IAlgorithm_GetName(TSX_ALGORITHM_HANDLE a) { return Slot(11, Algorithm(a)->GetName()); }
const char* tsx_IAlgorithm_GetDescription(TSX_ALGORITHM_HANDLE a) { return Slot(12, Algorithm(a)->GetDescription()); }
int32_t tsx_IAlgorithm_GetClass(TSX_ALGORITHM_HANDLE a) { return Algorithm(a)->GetClass(); }
bool tsx_IAlgorithm_CreateParams(TSX_ALGORITHM_HANDLE a, TSX_PARAMS_HANDLE* params) {
  // The algorithm writes its pointer straight into the caller's handle variable. This works only
  // while a handle has the size and representation of a pointer; the results function below
  // depends on the same.
  return Algorithm(a)->CreateParams(reinterpret_cast<IParams**>(params));
}
bool tsx_IAlgorithm_DestroyParams(TSX_ALGORITHM_HANDLE a, TSX_PARAMS_HANDLE params) {
  // Parameters are released by an algorithm and not by the processing API, so the caller must keep
  // the algorithm handle along with them.
  return Algorithm(a)->DestroyParams(reinterpret_cast<IParams*>(params));
}
bool tsx_IAlgorithm_CreateResults(TSX_ALGORITHM_HANDLE a, TSX_RESULTS_HANDLE* results) {
  return Algorithm(a)->CreateResults(reinterpret_cast<IResults**>(results));
}
bool tsx_IAlgorithm_DestroyResults(TSX_ALGORITHM_HANDLE a, TSX_RESULTS_HANDLE results) {
  return Algorithm(a)->DestroyResults(reinterpret_cast<IResults*>(results));
}
bool tsx_IAlgorithm_IsUsingSSE(TSX_ALGORITHM_HANDLE a) { return Algorithm(a)->IsUsingSSE(); }
// This sets the switch of one algorithm, whereas tsx_IImageProcAPI_SetUsingSSE() calls the
// processing API's own.
void tsx_IAlgorithm_SetUsingSSE(TSX_ALGORITHM_HANDLE a, bool use) { Algorithm(a)->SetUsingSSE(use); }

}  // extern "C"
