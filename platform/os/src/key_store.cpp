#include "os/key_store.h"

#include "os/atomic_file.h"
#include "os/win_status.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace os {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool valid_name(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
         s.find('\0') == std::string::npos;
}

}  // namespace

key_store::key_store(std::string root) : root_(std::move(root)) {}

std::string key_store::key_folder(const std::string& key) const {
  std::string folder = root_ + "/registry";
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    const std::string part = key.substr(start, end - start);
    if (!valid_name(part)) return {};
    folder += "/" + lower(part);
    start = end + 1;
  }
  return folder;
}

std::uint32_t key_store::create_key(const std::string& key) const {
  const std::string folder = key_folder(key);
  if (folder.empty()) return win32::invalid_parameter;
  std::error_code ec;
  fs::create_directories(folder, ec);
  return ec ? win32_from_errno(ec.value()) : win32::success;
}

std::uint32_t key_store::open_key(const std::string& key) const {
  const std::string folder = key_folder(key);
  if (folder.empty()) return win32::invalid_parameter;
  std::error_code ec;
  return fs::is_directory(folder, ec) ? win32::success : win32::file_not_found;
}

std::uint32_t key_store::set_string(const std::string& key, const std::string& name,
                                    const std::string& value) const {
  if (std::uint32_t e = open_key(key)) return e;
  if (!valid_name(name)) return win32::invalid_parameter;
  std::string error;
  if (!write_file_atomic(key_folder(key) + "/" + lower(name) + ".sz", value, &error)) return win32::access_denied;
  return win32::success;
}

std::uint32_t key_store::query_string(const std::string& key, const std::string& name, std::string& value,
                                      std::size_t max_bytes) const {
  if (std::uint32_t e = open_key(key)) return e;
  if (!valid_name(name)) return win32::invalid_parameter;
  std::string data;
  if (!read_file(key_folder(key) + "/" + lower(name) + ".sz", data)) return win32::file_not_found;
  if ((data.size() + 1) * 2 > max_bytes) return win32::more_data;
  value = data;
  return win32::success;
}

}  // namespace os
