#include "os/key_store.h"

#include "os/atomic_file.h"
#include "os/win_status.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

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

constexpr std::uint32_t reg_sz = 1;
constexpr std::uint32_t reg_dword = 4;

// The subkey folders of a key folder, by name.
std::vector<std::string> subkeys(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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
  const std::string base = key_folder(key) + "/" + lower(name);
  std::string error;
  if (!write_file_atomic(base + ".sz", value, &error)) return win32::access_denied;
  std::error_code ec;
  fs::remove(base + ".dword", ec);
  return win32::success;
}

std::uint32_t key_store::set_dword(const std::string& key, const std::string& name, std::uint32_t value) const {
  if (std::uint32_t e = open_key(key)) return e;
  if (!valid_name(name)) return win32::invalid_parameter;
  const std::string base = key_folder(key) + "/" + lower(name);
  const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                         static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
  if (!write_file_atomic(base + ".dword", std::string_view(bytes, 4))) return win32::access_denied;
  std::error_code ec;
  fs::remove(base + ".sz", ec);
  return win32::success;
}

std::uint32_t key_store::query_value(const std::string& key, const std::string& name, void* buffer,
                                     std::size_t& size, std::uint32_t* type) const {
  if (std::uint32_t e = open_key(key)) return e;
  if (!valid_name(name)) return win32::invalid_parameter;
  const std::string base = key_folder(key) + "/" + lower(name);
  std::string data;
  std::uint32_t kind = reg_dword;
  if (read_file(base + ".dword", data)) {
    if (data.size() != 4) return win32::gen_failure;
  } else if (read_file(base + ".sz", data)) {
    kind = reg_sz;
    std::string wide;  // UTF-16LE with its NUL; the stored text is taken as Latin-1
    for (char c : data) {
      wide.push_back(c);
      wide.push_back('\0');
    }
    wide.append(2, '\0');
    data = std::move(wide);
  } else {
    return win32::file_not_found;
  }
  if (type) *type = kind;
  const std::size_t room = size;
  size = data.size();
  if (!buffer) return win32::success;
  if (data.size() > room) return win32::more_data;
  std::memcpy(buffer, data.data(), data.size());
  return win32::success;
}

std::uint32_t key_store::subkey_count(const std::string& key, std::uint32_t& count) const {
  if (std::uint32_t e = open_key(key)) return e;
  count = static_cast<std::uint32_t>(subkeys(key_folder(key)).size());
  return win32::success;
}

std::uint32_t key_store::enum_subkey(const std::string& key, std::uint32_t index, std::string& name,
                                     std::size_t max_chars) const {
  if (std::uint32_t e = open_key(key)) return e;
  const std::vector<std::string> names = subkeys(key_folder(key));
  if (index >= names.size()) return win32::no_more_items;
  if (names[index].size() >= max_chars) return win32::more_data;
  name = names[index];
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
