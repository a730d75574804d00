#include "os/crash_box.h"

#include "os/child_process.h"
#include "os/fd_write.h"

#include <unistd.h>

namespace os {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// zenity: "OK" exits 0; the extra button prints its label and exits 1; a
// close exits 1 (or 5 on a timeout) and prints nothing.
crash_box_answer ask_zenity(const std::string& program, const std::string& caption, const std::string& message) {
  const child_result run = run_child({program, "--error", "--no-markup", "--title=" + caption, "--text=" + message,
                                      "--ok-label=OK", "--extra-button=Report"},
                                     true);
  if (!run.started) return crash_box_answer::ok;
  if (run.exit_code == 0) return crash_box_answer::ok;
  if (trimmed(run.output) == "Report") return crash_box_answer::report;
  return crash_box_answer::dismissed;
}

// kdialog: yes ("OK") exits 0, no ("Report") 1, cancel or a close 2.
crash_box_answer ask_kdialog(const std::string& program, const std::string& caption, const std::string& message) {
  const child_result run = run_child({program, "--title", caption, "--warningyesnocancel", message, "--yes-label",
                                      "OK", "--no-label", "Report"},
                                     true);
  if (!run.started || run.exit_code == 0) return crash_box_answer::ok;
  if (run.exit_code == 1) return crash_box_answer::report;
  return crash_box_answer::dismissed;
}

}  // namespace

crash_box_answer show_crash_box(const std::string& caption, const std::string& message,
                                const dialog_programs& programs) {
  write_all(STDERR_FILENO, caption + "\n" + message + "\n");
  if (!programs.has_display) return crash_box_answer::ok;
  if (!programs.zenity.empty()) return ask_zenity(programs.zenity, caption, message);
  if (!programs.kdialog.empty()) return ask_kdialog(programs.kdialog, caption, message);
  return crash_box_answer::ok;
}

}  // namespace os
