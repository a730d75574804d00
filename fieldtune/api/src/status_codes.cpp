#include "fieldtune/status_codes.h"

#include <iterator>

namespace FieldtuneAPI {
namespace {

template <size_t N>
int32_t Lookup(const int32_t (&table)[N], int status) {
  if (status < 0 || static_cast<size_t>(status) >= N) return kStatusUnknown;
  return table[status];
}

constexpr int32_t kTargetless[] = {
    kStatusOk, kStatusFrameNotUsed, kStatusFillGridSizeMismatch, kStatusSceneUnchanged,
    kStatusTooManyKeypoints, kStatusNoKeypoints, kStatusGridFull,
};

constexpr int32_t kTargeted[] = {
    kStatusOk, kStatusFrameNotUsed, kStatusTooSoon, kStatusPatternNotFoundLeft,
    kStatusPatternNotFoundRight, kStatusPatternNotFoundLeftRight, kStatusCornerCountMismatch,
    kStatusTargetNotStill, kStatusTargetTooClose, kStatusTargetTooFar, kStatusSceneUnchanged,
    kStatusTargetPositionNotNew, kStatusScaleTooFewPlaneSamples, kStatusScaleTooLittleDepth,
    kStatusScaleTiltOrSpread, kStatusScaleVerticalMismatch, kStatusPhaseComplete,
};

constexpr int32_t kColour[] = {
    kStatusOk, kStatusFrameNotUsed, kStatusSceneUnchanged, kStatusPatternNotFoundLeft,
    kStatusPatternNotFoundRight, kStatusPatternNotFoundColour, kStatusPatternNotFoundLeftRight,
    kStatusPatternNotFoundLeftColour, kStatusPatternNotFoundRightColour, kStatusPatternNotFoundAll,
    kStatusCornerCountMismatch, kStatusTargetNotStill, kStatusTargetTooClose, kStatusSceneUnchanged,
    kStatusTargetPositionNotNew, kStatusColourVerticalMismatch, kStatusPhaseComplete,
};

constexpr int32_t kParameterWrite[] = {
    kStatusOk, kStatusTableMissing, kStatusUnsupportedParameterResolution, kStatusLeftIntrinsicsInsane,
    kStatusRightIntrinsicsInsane,
};

constexpr int32_t kParameterRead[] = {kStatusOk, kStatusTableMissing, kStatusNullOutput};

static_assert(std::size(kTargetless) == 7 && std::size(kTargeted) == 17 && std::size(kColour) == 17);

}  // namespace

int32_t MapTargetlessStatus(int status) { return Lookup(kTargetless, status); }
int32_t MapTargetedStatus(int status) { return Lookup(kTargeted, status); }
int32_t MapColourStatus(int status) { return Lookup(kColour, status); }
int32_t MapParameterWriteStatus(int status) { return Lookup(kParameterWrite, status); }
int32_t MapParameterReadStatus(int status) { return Lookup(kParameterRead, status); }

}  // namespace FieldtuneAPI
