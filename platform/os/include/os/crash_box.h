#pragma once
// The crash box: an error message with an "OK" and a "Report" answer. The
// text always goes to the standard error descriptor; where a desktop dialog
// program is available (zenity, else kdialog) the box is shown as well.
#include "os/file_dialog.h"

#include <string>

namespace os {

enum class crash_box_answer {
  ok,         // "OK", or no dialog could be shown
  report,     // "Report"
  dismissed,  // closed without choosing (close button, Escape)
};

// Writes `caption`, a line end and `message` to descriptor 2, then shows the
// box and waits for the answer.
crash_box_answer show_crash_box(const std::string& caption, const std::string& message,
                                const dialog_programs& programs = dialog_programs::from_environment());

}  // namespace os
