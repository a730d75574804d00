#include "os/file_dialog.h"

#include "os/child_process.h"

#include <cstdlib>

namespace os {
namespace {

std::string join_patterns(const std::vector<std::string>& patterns) {
  std::string joined;
  for (const auto& p : patterns) {
    if (!joined.empty()) joined += ' ';
    joined += p;
  }
  return joined;
}

// The filter's description without the separator each program reserves.
std::string clean_description(std::string text, char reserved) {
  for (char& c : text)
    if (c == reserved) c = ' ';
  return text;
}

std::vector<std::string> zenity_args(const std::string& program, const file_dialog_request& r) {
  std::vector<std::string> args{program, "--file-selection", "--title=" + r.title};
  if (r.mode == dialog_mode::save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  if (!r.default_path.empty()) args.push_back("--filename=" + r.default_path);
  if (!r.patterns.empty()) {
    const std::string name = r.filter_description.empty() ? join_patterns(r.patterns) : r.filter_description;
    args.push_back("--file-filter=" + clean_description(name, '|') + " | " + join_patterns(r.patterns));
  }
  return args;
}

std::vector<std::string> kdialog_args(const std::string& program, const file_dialog_request& r) {
  std::vector<std::string> args{program, "--title", r.title,
                                r.mode == dialog_mode::save ? "--getsavefilename" : "--getopenfilename",
                                r.default_path.empty() ? std::string(".") : r.default_path};
  if (!r.patterns.empty()) {
    std::string filter = join_patterns(r.patterns);
    if (!r.filter_description.empty()) filter += "|" + clean_description(r.filter_description, '|');
    args.push_back(filter);
  }
  return args;
}

}  // namespace

dialog_programs dialog_programs::from_environment() {
  dialog_programs p;
  p.zenity = find_program("zenity");
  p.kdialog = find_program("kdialog");
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  p.has_display = (x11 && *x11) || (wayland && *wayland);
  return p;
}

file_dialog_result show_file_dialog(const file_dialog_request& request, const dialog_programs& programs) {
  file_dialog_result result;
  if (!programs.has_display) {
    result.error = "no display for a dialog";
    return result;
  }
  std::vector<std::string> args;
  if (!programs.zenity.empty()) {
    args = zenity_args(programs.zenity, request);
  } else if (!programs.kdialog.empty()) {
    args = kdialog_args(programs.kdialog, request);
  } else {
    result.error = "neither zenity nor kdialog is installed";
    return result;
  }
  const child_result run = run_child(args, true);
  if (!run.started) {
    result.error = run.error;
    return result;
  }
  // Both programs exit with 0 after a choice and 1 after a cancel.
  if (run.exit_code == 1) {
    result.outcome = dialog_outcome::cancelled;
    return result;
  }
  std::string path = run.output;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (run.exit_code != 0 || path.empty()) {
    result.error = args[0] + " failed with status " + std::to_string(run.exit_code);
    return result;
  }
  result.outcome = dialog_outcome::chosen;
  result.path = path;
  return result;
}

}  // namespace os
