/*
 * Links selectors and the features they select in both directions; deriving from IBase, it offers
 * no value access itself.
 */
#pragma once

#include "GenApi/IBase.h"

namespace GenApi {

struct ISelector : virtual public IBase {
  virtual bool IsSelector() const = 0;
  virtual void GetSelectedFeatures(FeatureList_t& Features) const = 0;
  virtual void GetSelectingFeatures(FeatureList_t& Features) const = 0;
};

}  // namespace GenApi
