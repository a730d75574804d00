/*
 * Builds the lookup tables behind the random numbers: 65536 normal quantiles, and from them long
 * runs of ready-made noise. A hash picks a quantile by its top 16 bits, so a deviate costs one
 * array read. The tables are built on first use, hold the same values in every run and are not
 * written again, so threads share them without locks.
 */
#include "noise.h"

#include <array>
#include <cmath>
#include <vector>

namespace kv2sim {

namespace {

// Inverse of the standard normal distribution (rational approximation with
// a relative error below 1.2e-9).
double normal_quantile(double p) {
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                               1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                               6.680131188771972e+01, -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                               -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                               3.754408661907416e+00};
    const double lo = 0.02425, hi = 1 - lo;
    if (p < lo) {
        double q = std::sqrt(-2 * std::log(p));
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    if (p > hi) {
        double q = std::sqrt(-2 * std::log(1 - p));
        // Mirror of the lower tail: p = 0.99 gives minus the result for 0.01.
        return -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    double q = p - 0.5, r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

struct quantile_table {
    std::array<float, 65536> v;
    quantile_table() {
        // Taking the middle of each step keeps p off 0 and 1, where the logarithm is infinite. The
        // first p is about 7.6e-6, which limits deviates to about 4.3 either way.
        for (int i = 0; i < 65536; ++i) v[i] = static_cast<float>(normal_quantile((i + 0.5) / 65536.0));
    }
};

const quantile_table& table() {
    static const quantile_table t;
    return t;
}

struct noise_tables {
    std::vector<float> normal;
    std::vector<uint32_t> uniform;
    // The extra kNoiseRowLimit entries let a full row start at the last offset without wrapping:
    // 1048575 + 4096 stays within the 1052672 entries.
    noise_tables() : normal(kNoiseTableSize + kNoiseRowLimit), uniform(kNoiseTableSize + kNoiseRowLimit) {
        for (size_t i = 0; i < normal.size(); ++i) {
            const uint64_t h = mix64(0x6E6F697365ull ^ (static_cast<uint64_t>(i) << 8));
            normal[i] = table().v[h >> 48];
            uniform[i] = static_cast<uint32_t>(mix64(h) & 0xFFFFFF);
        }
    }
};

const noise_tables& tables() {
    static const noise_tables t;
    return t;
}

}  // namespace

float gaussian(uint64_t h) { return table().v[h >> 48]; }

const float* gaussian_table() { return tables().normal.data(); }
const uint32_t* uniform24_table() { return tables().uniform.data(); }

}  // namespace kv2sim
