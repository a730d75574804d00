// The names of every test program's own for what the machine shares (the
// USB3 Vision driver's socket, the filter driver's device folder, the
// system-services state), set before any test runs
// (testing/support/src/test_environment.cpp).
#pragma once

namespace test_support {

// Removes the folder those names point into, now. For a process that ends
// without exit handlers (_exit) after its tests ran elsewhere.
void remove_test_environment();

}  // namespace test_support
