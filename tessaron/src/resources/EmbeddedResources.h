#pragma once
// The library's embedded GenICam descriptions as a small read-only file
// system: the directory "resources" holds every file as
// "resources/<name>". Lookups normalise the path first and match it exactly
// (case matters).
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tsx {

struct CResourceDirectory;

struct CResourceFile {
  const char* begin;  // zero-terminated, so begin is also a C string
  const char* end;
};

struct CResourceEntry {
  const CResourceFile* file = nullptr;
  const CResourceDirectory* directory = nullptr;
  bool isFile = false;
};

struct CResourceDirectory {
  std::vector<const CResourceFile*> files;
  std::vector<const CResourceDirectory*> directories;
  std::map<std::string, CResourceEntry> children;
};

// Full path (the root is "") to entry; built once, then read-only.
struct CResourceTable {
  std::map<std::string, CResourceEntry> index;
  std::vector<std::unique_ptr<CResourceFile>> fileStore;
  std::vector<std::unique_ptr<CResourceDirectory>> directoryStore;
};

const CResourceTable& GetResourceTable();
// Without leading and trailing "/" and with every "//" made "/".
std::string NormalizeResourcePath(std::string path);
// The entry of a path, or null.
const CResourceEntry* FindEmbeddedResource(const CResourceTable& table, const std::string& path);
// The bytes of an embedded file; throws std::system_error (no such file or
// directory, with the path) when the path names no file.
std::string_view OpenEmbeddedFile(const std::string& path);

}  // namespace tsx
