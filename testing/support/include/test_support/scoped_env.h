// An environment variable set for the life of the object; then the value it
// had before is again (unset stays unset). Test programs start with names
// of their own in the environment (test_environment.h): a helper that set
// one and then unset it would hand the tests after it the machine's.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace test_support {

class scoped_env {
 public:
  scoped_env(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~scoped_env() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace test_support
