#include "os/module_scan.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace os {

std::string mapped_file_of(const std::string& line) {
  // address perms offset dev inode, then the path after the blanks.
  std::size_t pos = 0;
  for (int field = 0; field < 5; ++field) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return {};
    pos = line.find(' ', pos);
    if (pos == std::string::npos) return {};
  }
  pos = line.find_first_not_of(' ', pos);
  if (pos == std::string::npos || line[pos] != '/') return {};
  std::string path = line.substr(pos);
  static const char deleted[] = " (deleted)";
  const std::size_t n = sizeof deleted - 1;
  if (path.size() > n && path.compare(path.size() - n, n, deleted) == 0) path.resize(path.size() - n);
  return path;
}

namespace {

bool is_pid(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The first listed name that equals the bare file name of `path`.
const std::string* match(const std::vector<std::string>& names, const std::string& path) {
  const std::string base = path.substr(path.rfind('/') + 1);
  for (const auto& name : names)
    if (name == base) return &name;
  return nullptr;
}

}  // namespace

module_scan scan_module_holders(const std::vector<std::string>& names, bool first_only,
                                const std::string& proc_root) {
  module_scan scan;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(proc_root.c_str()), closedir);
  if (!dir) {
    scan.error = proc_root + ": " + std::strerror(errno);
    return scan;
  }
  scan.taken = true;
  while (dirent* entry = readdir(dir.get())) {
    if (!is_pid(entry->d_name)) continue;
    std::ifstream maps(proc_root + "/" + entry->d_name + "/maps");
    if (!maps) continue;
    std::string line;
    while (std::getline(maps, line)) {
      const std::string path = mapped_file_of(line);
      if (path.empty()) continue;
      if (const std::string* name = match(names, path)) {
        scan.holders.push_back({std::atoi(entry->d_name), *name, path});
        if (first_only) return scan;
        break;  // one entry per process
      }
    }
  }
  return scan;
}

}  // namespace os
