/*
 * Installs an easylogging++ callback that appends each message it is handed to a list, which a
 * test then copies out or searches. The list and its mutex are static and shared by all instances,
 * so constructing another capture empties what an earlier one gathered.
 */
#pragma once
// Test support: collects the messages of the program logger while alive.
#include "kvutils/log.h"

#include <mutex>
#include <string>
#include <vector>

namespace kvutils::log {

class log_capture {
 public:
  log_capture() {
    logger();
    el::Helpers::installLogDispatchCallback<sink>(sink_id);
    clear();
  }
  ~log_capture() { el::Helpers::uninstallLogDispatchCallback<sink>(sink_id); }
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().messages;
  }
  bool contains(const std::string& part) const {
    // Searches a copy taken under the lock, so messages logged meanwhile cannot invalidate the
    // loop.
    for (const auto& m : messages())
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().messages.clear();
  }

 private:
  static constexpr const char* sink_id = "kvutils-log-capture";
  struct shared {
    std::mutex mutex;
    std::vector<std::string> messages;
  };
  // easylogging++ creates the sink itself, without a pointer to any capture, so both sides meet in
  // this static.
  static shared& state() {
    static shared s;
    return s;
  }
  class sink : public el::LogDispatchCallback {
   protected:
    void handle(const el::LogDispatchData* data) override {
      std::lock_guard<std::mutex> lock(state().mutex);
      state().messages.push_back(data->logMessage()->message());
    }
  };
};

}  // namespace kvutils::log
