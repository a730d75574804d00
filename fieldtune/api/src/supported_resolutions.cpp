#include "fieldtune/calibration_tables.h"

namespace FieldtuneAPI {

#define FIELDTUNE_RESOLUTIONS                                                            \
  {1920, 1080}, {1280, 720}, {640, 480}, {848, 480}, {640, 360}, {424, 240}, {320, 240}, \
      {480, 270}, {1280, 800}, {960, 540}, {720, 720}, {576, 576}

const std::array<Resolution, kResolutionCount> SupportedResolutions = {{FIELDTUNE_RESOLUTIONS}};

namespace {
std::map<uint16_t, Resolution> BuildIndexMap() {
  // Built from its own literal list: no dependence on the order in which
  // the two globals are initialised.
  const Resolution list[kResolutionCount] = {FIELDTUNE_RESOLUTIONS};
  std::map<uint16_t, Resolution> map;
  for (uint16_t i = 0; i < kResolutionCount; ++i) map.emplace(i, list[i]);
  return map;
}
}  // namespace

const std::map<uint16_t, Resolution> ResolutionIndexMap = BuildIndexMap();

#undef FIELDTUNE_RESOLUTIONS

}  // namespace FieldtuneAPI
