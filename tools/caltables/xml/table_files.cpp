/*
 * Helpers for file names, byte buffers, and reading and writing whole files. ReadWholeFile asks
 * FileIsReadable before it opens the path, and SaveFile can report its outcome on the console.
 * Failures to open, read or save come back as false.
 */
#include "caltables/table_files.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <string_view>

#include "console_select/console_io.h"
#include "os/atomic_file.h"

// Takes the text after the last dot, so a.tar.gz gives gz; no dot and a final dot both give an
// empty string.
std::string GetFileExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string GetFileName(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AppendBytes(std::vector<uint8_t>& to, const uint8_t* bytes, std::size_t count) {
  if (count) to.insert(to.end(), bytes, bytes + count);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& content) {
  // An empty file also leaves content empty but returns true, so only the result tells it from a
  // failure.
  content.clear();
  if (!FileIsReadable(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    content.clear();
    return false;
  }
  return true;
}

bool SaveFile(const uint8_t* data, std::size_t length, bool report, const std::string& name,
              const std::string& folder) {
  const std::string path = folder.empty() ? name : folder + "/" + name;
  const bool saved =
      os::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(data), length));
  if (report) {
    if (saved) {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      char stamp[64];
      std::strftime(stamp, sizeof stamp, "%F_%H_%M_%S", &local);
      PrintConsole("File Saved (" + std::string(stamp) + ") :" + path + "\n", false);
    } else {
      PrintConsole("ERROR! While saving file: " + name + "\n", false);
    }
  }
  return saved;
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileIsReadable(const std::string& path) {
  struct stat st {};
  // Directories are refused here because opening one for reading can succeed on Linux.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // Opening the file tests this process's access rights, which a successful stat does not prove.
  std::ifstream in(path, std::ios::binary);
  return bool(in);
}
