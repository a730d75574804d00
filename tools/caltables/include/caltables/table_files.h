#pragma once
// File helpers of the tables tool.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Text after the last "." of a name; empty without one.
std::string GetFileExtension(const std::string& name);
// Text after the last backslash of a path; the whole path without one (a
// forward slash is not a separator here).
std::string GetFileName(const std::string& path);
void AppendBytes(std::vector<uint8_t>& to, const uint8_t* bytes, std::size_t count);
// False, with `content` empty, when the file does not open.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& content);
// Writes `length` bytes as folder + "/" + name (name alone for an empty
// folder), replacing the file as a whole. With `report` it prints
// "File Saved (<local time>) :<path>" or "ERROR! While saving file: <name>".
// True when the file was written.
bool SaveFile(const uint8_t* data, std::size_t length, bool report, const std::string& name,
              const std::string& folder);
bool DirectoryExists(const std::string& path);
// The path names a file that opens for reading (a folder does not count).
bool FileIsReadable(const std::string& path);
