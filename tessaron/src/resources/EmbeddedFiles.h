#pragma once
// The files compiled into the library from tessaron/resources, in the
// order the build lists them.
#include <cstddef>
#include <vector>

namespace tsx {

struct EmbeddedFile {
  const char* name;  // file name without directory
  const char* data;  // zero-terminated
  std::size_t size;  // without the terminating zero
};

const std::vector<EmbeddedFile>& EmbeddedFiles();

}  // namespace tsx
