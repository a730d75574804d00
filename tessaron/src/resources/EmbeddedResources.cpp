/*
 * Turns the flat list of compiled-in files into an index by path and serves lookups from it. The
 * table is built on first use and shared from then on; its entries are bare pointers to objects
 * that the table itself owns.
 */
#include "resources/EmbeddedResources.h"

#include <cerrno>
#include <system_error>

#include "resources/EmbeddedFiles.h"

namespace tsx {

namespace {

CResourceTable BuildTable() {
  CResourceTable t;
  auto root = std::make_unique<CResourceDirectory>();
  auto resources = std::make_unique<CResourceDirectory>();
  root->directories.push_back(resources.get());
  root->children["resources"] = {nullptr, resources.get(), false};
  t.index[""] = {nullptr, root.get(), false};
  t.index["resources"] = {nullptr, resources.get(), false};
  for (const EmbeddedFile& f : EmbeddedFiles()) {
    // Points into the compiled-in data, nothing is copied; `end` lies on the terminating zero.
    auto file = std::make_unique<CResourceFile>(CResourceFile{f.data, f.data + f.size});
    const CResourceEntry entry{file.get(), nullptr, true};
    resources->files.push_back(file.get());
    resources->children[f.name] = entry;
    t.index[std::string("resources/") + f.name] = entry;
    t.fileStore.push_back(std::move(file));
  }
  // Moving the owners leaves the directories where they are, so the bare pointers stored above
  // stay valid.
  t.directoryStore.push_back(std::move(root));
  t.directoryStore.push_back(std::move(resources));
  return t;
}

}  // namespace

const CResourceTable& GetResourceTable() {
  // Initialisation of a local static runs once, even when several threads arrive together.
  static const CResourceTable table = BuildTable();
  return table;
}

std::string NormalizeResourcePath(std::string path) {
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Removes one slash per turn, so "a///b" becomes "a//b" and then "a/b".
  for (std::size_t pos; (pos = path.find("//")) != std::string::npos;) path.erase(pos, 1);
  return path;
}

const CResourceEntry* FindEmbeddedResource(const CResourceTable& table, const std::string& path) {
  const auto it = table.index.find(NormalizeResourcePath(path));
  return it == table.index.end() ? nullptr : &it->second;
}

std::string_view OpenEmbeddedFile(const std::string& path) {
  const CResourceEntry* entry = FindEmbeddedResource(GetResourceTable(), path);
  // "resources" is in the index but is a directory, so it throws as well.
  if (!entry || !entry->isFile) throw std::system_error(ENOENT, std::generic_category(), path);
  return {entry->file->begin, std::size_t(entry->file->end - entry->file->begin)};
}

}  // namespace tsx
