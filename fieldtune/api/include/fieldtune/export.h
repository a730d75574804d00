// Symbols of the shared library ZQFieldtuneAPI; everything else is hidden.
#pragma once

#if defined(_WIN32)
#define FIELDTUNE_API __declspec(dllexport)
#else
#define FIELDTUNE_API __attribute__((visibility("default")))
#endif
