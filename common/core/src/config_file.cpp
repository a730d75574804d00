/*
 * Keeps the settings as one JSON document in memory and rewrites the whole file after a change.
 * Flat reads turn the stored member into text and let config_value convert it, falling back to the
 * defaults table or the caller's value; dotted paths walk nested objects instead. The *_locked
 * helpers expect the mutex to be held already, because it is not recursive; the constructors call
 * them without it while no other thread can know the object. Loading decides whether the file may
 * be written at all: keep_file_ turns later saves into no-ops.
 */
#include "core/config_file.h"

#include "core/file_problem.h"
#include "core/text_conversions.h"
#include "kvutils/log.h"
#include "kvutils/os.h"
#include "os/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kv2 {
namespace {

using nlohmann::json;

// Empty pieces are kept, so "a..b" gives "a", "", "b" and an empty path gives one empty name. For
// "context.dds.enabled" the dots at 7 and 11 move begin from 0 to 8 to 12, and the last piece runs
// to the end.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (;;) {
    const size_t dot = path.find('.', begin);
    parts.push_back(path.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin));
    if (dot == std::string::npos) break;
    begin = dot + 1;
  }
  return parts;
}

// "an array", "a number", ... for the message about a file of the wrong shape.
std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::array: return "a list [ ]";
    case json::value_t::string: return "a text";
    case json::value_t::boolean: return "a true or false";
    case json::value_t::null: return "null";
    // The number types end here. An object would too, but the caller has already returned for one.
    default: return "a number";
  }
}

}  // namespace

int config_value::as_int() const { return string_to_int(text_); }
bool config_value::as_bool() const { return string_to_bool(text_); }
float config_value::as_float() const {
  std::istringstream in(text_);
  // The classic locale keeps "0.5" readable where the global locale uses a decimal comma. Text
  // without a leading number gives 0.
  in.imbue(std::locale::classic());
  float value = 0;
  in >> value;
  return value;
}

std::string config_file::default_path() {
  std::string folder;
  try {
    folder = kvutils::os::get_special_folder(kvutils::os::special_folder::app_data);
  } catch (const std::exception& e) {
    KV_LOG(WARNING) << "settings: no application-data folder (" << e.what() << "); using the working directory";
  }
  // No separator is added, so the folder text has to end with one. After an exception it is empty
  // and the name is relative.
  return folder + "korvane-config.json";
}

config_file& config_file::instance() {
  static config_file store(default_path());
  return store;
}

config_file::config_file() : document_(json::object()) {}

config_file::config_file(std::string path) : path_(std::move(path)) {
  std::string text;
  if (!os::read_file(path_, text)) {
    // Copied at once, since later calls may change errno.
    const int err = errno;
    // document_ stays null here. Readers treat a non-object as having no members, and the first
    // set or path write turns it into an object.
    if (err == ENOENT || err == ENOTDIR) return;  // first start: no settings yet
    const std::string problem = unreadable_file_text(path_, err);
    // A file that cannot be read is not replaced by the first change: it is
    // moved aside whole, or, where that fails, left alone and not written.
    std::error_code ec;
    // A folder can be renamed as well, so it is ruled out first and stays where it is. After a
    // successful rename keep_file_ is still false, and the next save creates a fresh file.
    if (!std::filesystem::is_directory(path_, ec) && ::rename(path_.c_str(), (path_ + ".invalid").c_str()) == 0) {
      tell_load_problem(problem + " It is moved to \"" + path_ +
                        ".invalid\"; the program goes on with the default settings and saves changes in a new file.");
    } else {
      // Nothing clears this flag again, so the store stays unsaved for its whole life.
      keep_file_ = true;
      tell_load_problem(problem +
                        " The program goes on with the default settings and leaves the file as it is; changes made "
                        "now are not saved.");
    }
    return;
  }
  std::string problem;
  try {
    document_ = json::parse(text);
    if (document_.is_object()) return;
    problem = "The file \"" + path_ + "\" holds " + kind_of(document_) + ", not a group of settings in braces { }.";
  } catch (const json::exception& e) {
    problem = json_syntax_error_text(path_, text, e);
  }
  // Also drops a document that parsed but is no object; kind_of has already described it in the
  // message.
  document_ = json::object();
  set_aside_locked(problem, text);
}

void config_file::set_aside_locked(const std::string& problem, const std::string& text) {
  // The first change rewrites the file, so the user's own is kept beside
  // it; a file that cannot be kept is not written over.
  std::string error;
  // The file at path_ itself is not touched here; the next save replaces it, which is why the copy
  // has to succeed first.
  if (os::write_file_atomic(path_ + ".invalid", text, &error)) {
    tell_load_problem(problem + " The program goes on with the default settings; the file is kept as \"" + path_ +
                      ".invalid\".");
    return;
  }
  keep_file_ = true;
  tell_load_problem(problem + " The program goes on with the default settings and leaves the file as it is (no copy " +
                    "can be kept: " + error + "); changes made now are not saved.");
}

void config_file::tell_load_problem(const std::string& text) {
  KV_LOG(WARNING) << "settings: " << text;
  // A later problem overwrites an earlier one, so load_problem() returns the latest text.
  load_problem_ = text;
}

std::string config_file::load_problem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return load_problem_;
}

void config_file::set_aside(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string problem =
      (path_.empty() ? std::string("The settings") : "The file \"" + path_ + "\"") + " cannot be used: " + reason + ".";
  if (path_.empty()) {
    tell_load_problem(problem + " The program goes on with the default settings.");
  } else {
    std::string text, error;
    // The copy is preferably the file's own content; the document in memory stands in when the
    // file cannot be read.
    if (!os::read_file(path_, text, &error)) text = document_.dump(2, ' ', false, json::error_handler_t::replace);
    set_aside_locked(problem, text);
  }
  document_ = json::object();
  // Must follow set_aside_locked: by then the copy exists, or keep_file_ is set and this call
  // writes nothing.
  save_locked();
}

// path_ stays empty, so changes to the copy never reach the other store's file.
config_file::config_file(const config_file& other) {
  std::lock_guard<std::mutex> lock(other.mutex_);
  defaults_ = other.defaults_;
  document_ = other.document_;
}

config_file& config_file::operator=(const config_file& other) {
  // Locking the same mutex twice below would be undefined, so self-assignment leaves early.
  // scoped_lock takes two different mutexes without deadlock even when another thread assigns in
  // the opposite direction.
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  document_ = other.document_;
  defaults_ = other.defaults_;
  save_locked();
  return *this;
}

bool config_file::operator==(const config_file& other) const {
  if (this == &other) return true;
  std::scoped_lock lock(mutex_, other.mutex_);
  return document_ == other.document_;
}

// The key is one member name, dots included, and is not split. A number 1280 becomes "1280" and
// true becomes "1", the form that as_int and as_bool understand; the text "true" would read as
// false.
bool config_file::flat_text_locked(const std::string& key, std::string& text) const {
  if (!document_.is_object()) return false;
  const auto it = document_.find(key);
  if (it == document_.end()) return false;
  if (it->is_string()) {
    text = it->get<std::string>();
  } else if (it->is_boolean()) {
    text = it->get<bool>() ? "1" : "0";
  } else if (it->is_number()) {
    text = it->dump();
  } else {
    if (first_warning_locked(key, *it, "text"))
      KV_LOG(WARNING) << "settings: " << key << " holds " << it->dump()
                      << ", not a text or a number; the program uses its default";
    return false;
  }
  return true;
}

// A member holding null, a list or an object counts as absent, so the getters built on this use
// their fallback for it.
bool config_file::contains(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  return flat_text_locked(key, text);
}

config_value config_file::get(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  if (flat_text_locked(key, text)) return config_value(text);
  const auto d = defaults_.find(key);
  return config_value(d == defaults_.end() ? std::string() : d->second);
}

int config_file::get_int(const std::string& key, int fallback) const {
  return contains(key) ? get(key).as_int() : fallback;
}

bool config_file::get_or_default(const std::string& key, bool fallback) const {
  return contains(key) ? get(key).as_bool() : fallback;
}

bool config_file::get_bool(const std::string& key, bool fallback) const {
  // A stored text that is not a number, such as "yes", reads as false and does not fall through to
  // the default.
  if (contains(key)) return get(key).as_bool();
  // Taken only now, because contains() and get() lock the same mutex themselves.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto d = defaults_.find(key);
  return d == defaults_.end() ? fallback : config_value(d->second).as_bool();
}

json& config_file::object_document_locked() {
  if (!document_.is_object()) {
    if (!document_.is_null())
      KV_LOG(WARNING) << "settings: the stored settings are not a JSON object; replacing them with an empty one";
    document_ = json::object();
  }
  return document_;
}

void config_file::set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The value is stored as a JSON string, so a number written by hand becomes text once it is set
  // here.
  object_document_locked()[key] = value;
  save_locked();
}

void config_file::remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!document_.is_object()) return;
  // Erasing an absent key does nothing. Once a key is gone, get() shows its registered default
  // again.
  document_.erase(key);
  save_locked();
}

void config_file::set_default(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaults_[key] = value;
}

// The result points into document_ and is valid only while the mutex is held and the document
// unchanged. If "dds" in "context.dds.enabled" holds 5, the step to "enabled" finds no object and
// returns null, which readers treat as absent without a warning.
const json* config_file::find_path_locked(const std::string& path) const {
  const json* node = &document_;
  for (const auto& part : split_path(path)) {
    if (!node->is_object()) return nullptr;
    const auto it = node->find(part);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

bool config_file::first_warning_locked(const std::string& path, const json& leaf, const char* wanted) const {
  // insert reports true only for a new entry. The value and the wanted type are part of it, so a
  // different wrong value, or a reader wanting another type, warns again.
  return warned_.insert(path + "=" + leaf.dump() + " as " + wanted).second;
}

int config_file::get_path_int(const std::string& path, int fallback) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const json* leaf = find_path_locked(path);
  if (!leaf || leaf->is_discarded()) return fallback;
  // Booleans, integers and floats (truncated); anything else counts as absent.
  if (leaf->is_boolean() || leaf->is_number()) return leaf->get<int>();
  if (first_warning_locked(path, *leaf, "number"))
    KV_LOG(WARNING) << "settings: " << path << " holds " << leaf->dump() << ", not a number; using " << fallback;
  return fallback;
}

bool config_file::get_path_bool(const std::string& path, bool fallback) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const json* leaf = find_path_locked(path);
  if (!leaf || leaf->is_discarded()) return fallback;
  // Stricter than get_path_int, which takes booleans as numbers: a stored 1 is refused here and
  // gives the fallback.
  if (leaf->is_boolean()) return leaf->get<bool>();
  if (first_warning_locked(path, *leaf, "boolean"))
    KV_LOG(WARNING) << "settings: " << path << " holds " << leaf->dump() << ", not a boolean; using "
                    << (fallback ? "true" : "false");
  return fallback;
}

// The template can be defined here because it is private and its callers are in this file.
template <class T>
void config_file::set_path_locked(const std::string& path, const T& value) {
  json updated = document_;  // a failed walk leaves the document untouched
  json* node = &updated;
  // operator[] adds missing members and turns null into an object, so "a.b" on an empty document
  // yields {"a":{"b":value}}. On a text, number, boolean or list it throws before document_ is
  // replaced.
  for (const auto& part : split_path(path)) node = &(*node)[part];
  *node = value;
  document_ = std::move(updated);
  save_locked();
}

void config_file::set_path_int(const std::string& path, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  set_path_locked(path, value);
}

void config_file::set_path_bool(const std::string& path, bool value) {
  std::lock_guard<std::mutex> lock(mutex_);
  set_path_locked(path, value);
}

void config_file::set_path_if_missing(const std::string& path, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only presence counts: an existing leaf of the wrong type is kept. A non-object on the way also
  // looks missing, so the write is tried and throws unless that member is null.
  if (!find_path_locked(path)) set_path_locked(path, value);
}

void config_file::set_path_if_missing(const std::string& path, bool value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!find_path_locked(path)) set_path_locked(path, value);
}

void config_file::save() {
  std::lock_guard<std::mutex> lock(mutex_);
  save_locked();
}

std::string config_file::dump() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return document_.dump(2, ' ', false, json::error_handler_t::replace);
}

void config_file::save_locked() {
  if (path_.empty() || keep_file_) return;  // a detached store, or a file left as the user had it
  std::string error;
  // Bytes that are not valid UTF-8 are replaced in the output; the default handler would throw
  // from the save.
  const std::string text = document_.dump(2, ' ', false, json::error_handler_t::replace);
  // The settings folder may not exist yet (a fresh account without ~/.config).
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  std::error_code ec;
  // A bare file name has no parent and needs no folder. An error here is not examined, since the
  // write below then fails and reports it.
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder, ec);
  if (os::write_file_atomic(path_, text, &error)) {
    // A success re-arms the warning, so each unbroken run of failed saves is logged once.
    save_failure_logged_ = false;
    return;
  }
  if (!save_failure_logged_) KV_LOG(WARNING) << "settings: cannot save: " << error;
  save_failure_logged_ = true;
}

}  // namespace kv2
