#include "core/os_helpers.h"

#include "core/string_helpers.h"
#include "kvutils/log.h"
#include "os/url_opener.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kv2 {
namespace {

os::file_dialog_request make_request(int mode, const char* filter, const char* folder, const char* file) {
  os::file_dialog_request r;
  r.mode = mode == file_dialog_save_mode ? os::dialog_mode::save : os::dialog_mode::open;
  r.title = mode == file_dialog_save_mode ? "Save File" : "Open File";
  if (folder && file) {
    r.default_path = std::string(folder) + "/" + file;
  } else if (folder) {
    r.default_path = folder;
  } else if (file) {
    r.default_path = file;
  }
  if (filter && *filter) {
    r.filter_description = filter;
    for (const char* p = filter + r.filter_description.size() + 1; *p; p += std::char_traits<char>::length(p) + 1)
      r.patterns.emplace_back(p);
  }
  return r;
}

}  // namespace

os::file_dialog_result file_dialog(int mode, const char* filter, const char* default_folder,
                                   const char* default_file) {
  if (mode != file_dialog_open_mode && mode != file_dialog_save_mode) {
    os::file_dialog_result none;
    none.outcome = os::dialog_outcome::cancelled;
    return none;
  }
  return os::show_file_dialog(make_request(mode, filter, default_folder, default_file));
}

const char* file_dialog_open(int mode, const char* filter, const char* default_folder, const char* default_file) {
  thread_local std::string chosen;
  const os::file_dialog_result r = file_dialog(mode, filter, default_folder, default_file);
  if (r.outcome == os::dialog_outcome::unavailable) KV_LOG(WARNING) << "file dialog unavailable: " << r.error;
  if (r.outcome != os::dialog_outcome::chosen) return nullptr;
  chosen = r.path;
  return chosen.c_str();
}

std::string get_timestamped_file_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

bool is_valid_url(const std::string& url) {
  // http[s]://label.label...final[:port][/non-space...], letters compared
  // without case; the final label is at least two letters.
  const std::string lower = to_lower(url);
  size_t pos = 0;
  if (starts_with(lower, "https://")) {
    pos = 8;
  } else if (starts_with(lower, "http://")) {
    pos = 7;
  } else {
    return false;
  }
  const auto is_letter = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const size_t host_end = lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.", pos);
  const std::vector<std::string> labels = [&] {
    std::vector<std::string> parts;
    const std::string host = lower.substr(pos, host_end == std::string::npos ? std::string::npos : host_end - pos);
    size_t begin = 0;
    for (;;) {
      const size_t dot = host.find('.', begin);
      parts.push_back(host.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin));
      if (dot == std::string::npos) return parts;
      begin = dot + 1;
    }
  }();
  if (labels.size() < 2) return false;
  for (const auto& label : labels)
    if (label.empty()) return false;
  const std::string& last = labels.back();
  if (last.size() < 2 || !std::all_of(last.begin(), last.end(), is_letter)) return false;

  pos = host_end == std::string::npos ? lower.size() : host_end;
  if (pos < lower.size() && lower[pos] == ':') {
    const size_t digits = ++pos;
    while (pos < lower.size() && is_digit(lower[pos])) ++pos;
    if (pos == digits) return false;
  }
  if (pos == lower.size()) return true;
  if (lower[pos] != '/') return false;
  return lower.find_first_of(" \t\n\v\f\r", pos) == std::string::npos;
}

namespace {
std::mutex opener_mutex;
std::string& opener_program() {
  static std::string program = "xdg-open";
  return program;
}
}  // namespace

std::string set_url_opener(std::string program) {
  std::lock_guard<std::mutex> lock(opener_mutex);
  std::swap(opener_program(), program);
  return program;
}

void open_url(const char* url) {
  if (!url) throw std::runtime_error("Failed opening URL");
  if (!is_valid_url(url)) throw std::invalid_argument(std::string("The URL provided is not valid: ") + url);
  std::string opener;
  {
    std::lock_guard<std::mutex> lock(opener_mutex);
    opener = opener_program();
  }
  std::string error;
  if (!os::open_url(url, &error, opener)) {
    KV_LOG(WARNING) << "open_url: " << error;
    throw std::runtime_error("Failed opening URL");
  }
}

}  // namespace kv2
