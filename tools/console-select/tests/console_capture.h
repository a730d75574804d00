#pragma once
// Redirects standard input and output of the code under test to strings.
#include <iostream>
#include <sstream>
#include <string>

class ConsoleCapture {
 public:
  explicit ConsoleCapture(const std::string& input = "") : in_(input) {
    oldOut_ = std::cout.rdbuf(out_.rdbuf());
    oldIn_ = std::cin.rdbuf(in_.rdbuf());
    std::cin.clear();
  }
  ~ConsoleCapture() {
    std::cout.rdbuf(oldOut_);
    std::cin.rdbuf(oldIn_);
    std::cin.clear();
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::string output() const { return out_.str(); }
  // Input not yet consumed.
  std::string rest() { return std::string(std::istreambuf_iterator<char>(in_), {}); }

 private:
  std::istringstream in_;
  std::ostringstream out_;
  std::streambuf* oldOut_;
  std::streambuf* oldIn_;
};
