// Fixed-width types used throughout the GenICam interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
