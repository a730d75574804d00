/*
 * Derives three gains from the three means held in the parameters; neither image is looked at, so
 * the means must be filled in before Run.
 */
#include "imgproc/CSimpleWhiteBalance.h"

#include <algorithm>
#include <new>

#include "imgproc/Algorithms.h"

namespace tsx {

bool CSimpleWhiteBalance::CreateParams(IParams** params) {
  if (!params) return false;
  *params = new (std::nothrow) CSimpleWhiteBalanceParams();
  return *params != nullptr;
}
bool CSimpleWhiteBalance::CreateResults(IResults** results) {
  if (!results) return false;
  *results = new (std::nothrow) CSimpleWhiteBalanceResults();
  return *results != nullptr;
}

bool CSimpleWhiteBalance::Run(IImageBitmap*, IImageBitmap*, IParams* params, IResults* results) {
  auto* p = dynamic_cast<CSimpleWhiteBalanceParams*>(params);
  auto* r = dynamic_cast<CSimpleWhiteBalanceResults*>(results);
  if (!p || !r) return false;
  const double* mean = p->value;
  const double reference = std::max(std::max(mean[0], mean[1]), mean[2]);
  for (int c = 0; c < 3; ++c) {
    // Means 50, 100, 80 give gains 2, 1, 1.25; a mean of 20 beside 100 gives 5, cut to 4. The 0.25
    // floor catches the negative quotient of a positive reference over a negative mean.
    const double q = reference / mean[c];
    // Not a number (0 / 0) counts as above the limit, as does a positive
    // reference over 0.
    r->value[c] = !(q <= 4.0) ? 4.0 : std::max(q, 0.25);
  }
  return true;
}

IAlgorithm* MakeSimpleWhiteBalance(CImageProcAPI*) { return new CSimpleWhiteBalance(); }

}  // namespace tsx
