/*
 * Hands out a category's features by filling a list the caller supplies.
 */
#pragma once

#include "GenApi/IValue.h"

namespace GenApi {

struct ICategory : virtual public IValue {
  virtual void GetFeatures(FeatureList_t& Features) const = 0;
};

}  // namespace GenApi
