#pragma once
// The settings store: one JSON document kept in a file, read once and
// written back whole after every change, plus an in-memory table of
// registered defaults that is never written.
//
// Most settings are flat members of the top-level object whose names hold
// dots ("window.width") and whose values are JSON strings: integers in
// decimal, booleans as "1"/"0". A number or a boolean written there by hand
// reads as that text. A few are nested ("context.dds.enabled":
// each dot opens an object, the leaf is a typed JSON value) and are reached
// through the *_path_* operations.
//
// Every operation holds the store's mutex, so other threads may read while
// the UI thread writes.
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <set>
#include <string>

namespace kv2 {

// A setting's text with the conversions its readers use.
class config_value {
 public:
  explicit config_value(std::string text) : text_(std::move(text)) {}

  const std::string& str() const { return text_; }
  int as_int() const;
  bool as_bool() const;
  float as_float() const;

  operator std::string() const { return text_; }
  operator int() const { return as_int(); }
  operator bool() const { return as_bool(); }
  operator float() const { return as_float(); }

 private:
  std::string text_;
};

class config_file {
 public:
  // The process-wide store for "korvane-config.json" in the user's
  // application-data folder; built on first use.
  static config_file& instance();

  // The file of the process-wide store.
  static std::string default_path();

  // Loads `path`. A missing file starts empty. A file that is not valid
  // JSON or holds no object also starts empty, logged with its place and
  // kept beside as path + ".invalid"; an unreadable one is moved there. A
  // file that cannot be kept (a folder, a folder that cannot be written) is
  // never written.
  explicit config_file(std::string path);

  // A detached store: no file, an empty object, no defaults.
  config_file();

  // A detached copy of another store's document and defaults.
  config_file(const config_file& other);

  // Takes the other store's document and defaults, keeps this store's file
  // and saves to it.
  config_file& operator=(const config_file& other);

  // Equal documents; files and defaults are not compared.
  bool operator==(const config_file& other) const;
  bool operator!=(const config_file& other) const { return !(*this == other); }

  // Flat keys.
  bool contains(const std::string& key) const;
  // The stored string, else the registered default, else "".
  config_value get(const std::string& key) const;
  // The stored value when present, else the fallback (defaults not used).
  int get_int(const std::string& key, int fallback) const;
  bool get_or_default(const std::string& key, bool fallback) const;
  // The stored value, else the registered default, else the fallback.
  bool get_bool(const std::string& key, bool fallback) const;

  void set(const std::string& key, const std::string& value);
  void set(const std::string& key, const char* value) { set(key, std::string(value)); }
  template <class T>
  void set(const std::string& key, const T& value) {
    set(key, format(value));
  }
  void set_int(const std::string& key, int value) { set(key, format(value)); }
  void set_text(const std::string& key, const std::string& value) { set(key, value); }
  void remove(const std::string& key);

  void set_default(const std::string& key, const std::string& value);
  void set_default(const std::string& key, const char* value) { set_default(key, std::string(value)); }
  template <class T>
  void set_default(const std::string& key, const T& value) {
    set_default(key, format(value));
  }

  // Dotted paths into nested objects. Reads give the fallback when a member
  // on the way is missing or not an object, or when the leaf has the wrong
  // type (logged). Writes create missing objects; a
  // member on the way that holds a non-object throws type_error (305) and
  // nothing changes.
  int get_path_int(const std::string& path, int fallback) const;
  bool get_path_bool(const std::string& path, bool fallback) const;
  void set_path_int(const std::string& path, int value);
  void set_path_bool(const std::string& path, bool value);
  // Writes only when some element of the path is missing.
  void set_path_if_missing(const std::string& path, int value);
  void set_path_if_missing(const std::string& path, bool value);

  // Sets a file of the wrong shape aside as path + ".invalid" (a value that
  // a reader or a path write met with the wrong type) and goes on with an
  // empty document, which is written at once.
  void set_aside(const std::string& reason);

  // What was wrong with the file when it was loaded or set aside and what
  // the store did about it, in words for the user; empty when nothing was.
  std::string load_problem() const;

  // Writes the document to the file (temporary file, then rename), creating
  // the file's folder and its parents when missing. Failures
  // leave the file as it was; the document keeps the change.
  void save();

  // The document as it would be written.
  std::string dump() const;

 private:
  template <class T>
  static std::string format(const T& value) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << value;
    return s.str();
  }

  void save_locked();
  // Keeps `text`, the file's content, as path + ".invalid" and logs
  // `problem` with what the store does about it.
  void set_aside_locked(const std::string& problem, const std::string& text);
  void tell_load_problem(const std::string& text);
  // The flat setting's value as text: a JSON text as it stands, a number in
  // its JSON form, a boolean as "1" or "0". False for anything else (logged
  // once) or when absent.
  bool flat_text_locked(const std::string& key, std::string& text) const;
  nlohmann::json& object_document_locked();
  template <class T>
  void set_path_locked(const std::string& path, const T& value);
  const nlohmann::json* find_path_locked(const std::string& path) const;

  mutable std::mutex mutex_;
  // Wrong-typed leaves already warned about (path, value and the type
  // wanted), so that a value read every frame is warned once.
  mutable std::set<std::string> warned_;
  bool first_warning_locked(const std::string& path, const nlohmann::json& leaf, const char* wanted) const;
  std::map<std::string, std::string> defaults_;
  std::string path_;
  nlohmann::json document_;
  bool save_failure_logged_ = false;
  // The file could not be read or kept aside: it is never written over.
  bool keep_file_ = false;
  std::string load_problem_;
};

}  // namespace kv2
