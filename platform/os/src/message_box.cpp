#include "os/message_box.h"

#include "answer_file.h"

#include <filesystem>
#include <fstream>

namespace os {

box_answer show_message_box(const std::string& root, const std::string& text, const std::string& caption,
                            const std::string& buttons) {
  const std::string ui = root + "/ui";
  std::error_code ec;
  std::filesystem::create_directories(ui, ec);
  {
    std::ofstream shown(ui + "/shown", std::ios::app);
    shown << caption << '\t' << text << '\t' << buttons << '\n';
  }
  std::string answer;
  if (!take_answer(ui + "/answers", answer)) return box_answer::none;
  if (answer == "ok") return box_answer::ok;
  if (answer == "cancel") return box_answer::cancel;
  return box_answer::none;
}

}  // namespace os
