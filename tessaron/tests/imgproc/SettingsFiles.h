#pragma once
// Settings files of the image-processing tests: paths under the test's
// temporary folder, removed after each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tsx::test {

class SettingsFile : public testing::Test {
 protected:
  std::string Path(const char* name) {
    std::string p = testing::TempDir() + "tsx_" + std::to_string(getpid()) + "_" + name;
    m_paths.push_back(p);
    return p;
  }
  static std::string Text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  void TearDown() override {
    for (const std::string& p : m_paths) std::remove(p.c_str());
  }

 private:
  std::vector<std::string> m_paths;
};

}  // namespace tsx::test
