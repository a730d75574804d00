#pragma once
// The registry: string values under keys, kept as files below a root folder
// (one folder per key, one file per value). Key paths are written as on
// Windows ("HKEY_LOCAL_MACHINE\\SOFTWARE\\..."); key and value names compare
// without regard to ASCII letter case, as the registry compares them (and
// come back from enumeration in lower case). Every call returns a Win32
// error code.
#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

class key_store {
 public:
  explicit key_store(std::string root);  // the values live in root/registry

  // Creates the key and its parents when missing.
  std::uint32_t create_key(const std::string& key) const;
  // success when the key exists, file_not_found when not.
  std::uint32_t open_key(const std::string& key) const;
  // REG_SZ: the key must exist.
  std::uint32_t set_string(const std::string& key, const std::string& name, const std::string& value) const;
  // REG_SZ read into at most `max_bytes` bytes of UTF-16 with its NUL;
  // more_data when the value does not fit.
  std::uint32_t query_string(const std::string& key, const std::string& name, std::string& value,
                             std::size_t max_bytes) const;

  // REG_DWORD: the key must exist; a value of the same name and another
  // type is replaced.
  std::uint32_t set_dword(const std::string& key, const std::string& name, std::uint32_t value) const;
  // Any value's data as RegQueryValueEx gives it: `size` holds the buffer's
  // size and gets the data's; more_data when the buffer is too small (a
  // REG_SZ is UTF-16 with its NUL). `type` gets REG_SZ (1) or REG_DWORD (4).
  std::uint32_t query_value(const std::string& key, const std::string& name, void* buffer, std::size_t& size,
                            std::uint32_t* type = nullptr) const;

  // The number of subkeys of a key.
  std::uint32_t subkey_count(const std::string& key, std::uint32_t& count) const;
  // The name of subkey `index` (in name order), of at most `max_chars`
  // characters; no_more_items past the last, more_data when too long.
  std::uint32_t enum_subkey(const std::string& key, std::uint32_t index, std::string& name,
                            std::size_t max_chars) const;

  // The folder of a key; "" for a malformed path.
  std::string key_folder(const std::string& key) const;

 private:
  std::string root_;
};

}  // namespace os
