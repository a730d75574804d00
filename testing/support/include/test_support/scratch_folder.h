// A folder of one test's own for the files it writes: made fresh with
// mkdtemp under $TMPDIR (else /tmp) and removed, with everything in it, when
// the object goes. Tests of one run, and of runs side by side, never meet in
// it, so no file name needs to be unique beyond the test. Only the process
// that made it removes it: a forked child that exits leaves it to its maker.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace test_support {

class scratch_folder {
 public:
  // `tag` shows in the folder's name, to tell whose folder a leftover was.
  explicit scratch_folder(const std::string& tag = "test") {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
    std::string pattern = (base / (tag + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed under " + base.string());
    path_ = pattern;
  }
  ~scratch_folder() { remove(); }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  scratch_folder(scratch_folder&& other) noexcept : path_(std::exchange(other.path_, {})), maker_(other.maker_) {}
  scratch_folder& operator=(scratch_folder&& other) noexcept {
    if (this != &other) {
      remove();
      path_ = std::exchange(other.path_, {});
      maker_ = other.maker_;
    }
    return *this;
  }

  const std::string& path() const { return path_; }
  // `name` (a file or folder name, or a relative path) inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  void remove() {
    if (path_.empty() || ::getpid() != maker_) return;
    std::error_code ec;
    // Folders a test made read-only are opened up first, so that their
    // contents can go too.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
    path_.clear();
  }

  std::string path_;
  pid_t maker_ = ::getpid();
};

}  // namespace test_support
