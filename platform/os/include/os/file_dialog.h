#pragma once
// Native open and save dialogs through the desktop's dialog programs
// (zenity, else kdialog), run without a shell. When neither is installed or
// there is no display, the result says so and the caller shows its own
// prompt instead.
#include <string>
#include <vector>

namespace os {

enum class dialog_mode { open, save };

struct file_dialog_request {
  dialog_mode mode = dialog_mode::open;
  std::string title;
  std::string default_path;              // folder, file or folder/file; may be empty
  std::string filter_description;        // for example "XML file"
  std::vector<std::string> patterns;     // for example "*.xml"; empty: no filter
};

enum class dialog_outcome { chosen, cancelled, unavailable };

struct file_dialog_result {
  dialog_outcome outcome = dialog_outcome::unavailable;
  std::string path;   // the chosen file when `chosen`
  std::string error;  // why the dialog was unavailable
};

// The dialog programs to use; found in PATH by default.
struct dialog_programs {
  std::string zenity;
  std::string kdialog;
  bool has_display = false;  // DISPLAY or WAYLAND_DISPLAY is set

  static dialog_programs from_environment();
};

file_dialog_result show_file_dialog(const file_dialog_request& request,
                                    const dialog_programs& programs = dialog_programs::from_environment());

}  // namespace os
