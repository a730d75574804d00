#pragma once
// A one-entry ZIP archive (deflated), the form in which a camera may serve
// its GenICam description.
#include <cstdint>
#include <string>
#include <vector>

namespace gigecam {

std::vector<uint8_t> MakeZipArchive(const std::string& entryName, const std::string& content);

}  // namespace gigecam
