/*
 * Gives a test its own folder for the lifetime of one object, with helpers that join names onto
 * its path and read or write whole files in binary mode.
 */
#pragma once
// A fresh folder under /tmp, removed with everything in it.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

class temp_folder {
 public:
  temp_folder() {
    char tmpl[] = "/tmp/common_core_XXXXXX";
    // mkdtemp replaces the six X in the array itself, so the template has to be a writable copy.
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~temp_folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // A copy would remove the same folder a second time.
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

 private:
  std::string path_;
};
