#include "answer_file.h"

#include "os/atomic_file.h"

namespace os {

bool take_answer(const std::string& path, std::string& answer) {
  std::string answers;
  if (!read_file(path, answers) || answers.empty()) return false;
  const std::size_t end = answers.find('\n');
  answer = answers.substr(0, end);
  write_file_atomic(path, end == std::string::npos ? std::string() : answers.substr(end + 1));
  return true;
}

}  // namespace os
