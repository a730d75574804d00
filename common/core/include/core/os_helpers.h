#pragma once
// The viewer's operating-system helpers: open and save dialogs, opening a
// web address, time-stamped file names.
#include "os/file_dialog.h"

#include <string>

namespace kv2 {

constexpr int file_dialog_open_mode = 1;
constexpr int file_dialog_save_mode = 2;

// Shows the open (mode 1, "Open File") or save (mode 2, "Save File") dialog.
// `filter` is a block of NUL-terminated texts ended by an empty one: a
// description, then patterns ("JSON file\0*.json\0"); it may be null, as may
// the default folder and file name. Returns the chosen path (valid until the
// next dialog on this thread), or null when the user cancelled, the mode is
// neither 1 nor 2, or no dialog program is available (see file_dialog).
const char* file_dialog_open(int mode, const char* filter, const char* default_folder, const char* default_file);

// The same dialog with its full outcome, for callers that show their own
// prompt when no dialog program is available.
os::file_dialog_result file_dialog(int mode, const char* filter, const char* default_folder,
                                   const char* default_file);

// The local time as "%Y%m%d_%H%M%S".
std::string get_timestamped_file_name();

// Opens an http or https address in the browser. Throws
// std::invalid_argument("The URL provided is not valid: " + url) for an
// address that is not a plain web address, std::runtime_error("Failed
// opening URL") when the address is null or the opener fails. The address
// is handed to the opener as one argument, never to a shell.
void open_url(const char* url);

// The program open_url starts (xdg-open unless replaced); returns the one it
// replaces. For tests that need an opener that fails.
std::string set_url_opener(std::string program);

// The address test of open_url.
bool is_valid_url(const std::string& url);

}  // namespace kv2
