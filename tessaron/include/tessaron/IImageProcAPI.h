#pragma once
// The image-processing API: the algorithm registry, bitmaps for callers and
// the vectorised-kernel switch of every algorithm.
#include <cstdint>
#include <string>
#include <vector>

#include "tessaron/IAlgorithm.h"

namespace tsx {

class IImageProcAPI {
 public:
  // A new empty bitmap owned by the caller (given back to DestroyBitmap).
  virtual IImageBitmap* CreateBitmap(IImageBitmap** bitmap) = 0;
  // Deletes a bitmap made by CreateBitmap; other objects are left alone.
  virtual void DestroyBitmap(IImageBitmap* bitmap) = 0;
  virtual std::vector<IAlgorithm*> GetAllAlgorithms() = 0;
  virtual uint32_t GetAlgorithmCount() = 0;
  virtual IAlgorithm* GetAlgorithmByIndex(uint32_t index) = 0;
  // Case-insensitive query against the name table; null when nothing matches.
  virtual IAlgorithm* GetAlgorithmByName(const std::string& name) = 0;
  virtual bool ExecuteAlgorithm(IAlgorithm* algorithm, IImageBitmap* source, IImageBitmap* destination,
                                IParams* params, IResults* results) = 0;
  virtual bool IsUsingSSE() = 0;
  virtual void SetUsingSSE(bool use) = 0;

 protected:
  ~IImageProcAPI() = default;
};

}  // namespace tsx
