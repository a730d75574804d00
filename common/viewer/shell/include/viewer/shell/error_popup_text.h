// Texts of the error popup: its header, the suppression key that makes
// messages differing only in hexadecimal words equal, and the reflow that
// joins the lines of a paragraph.
#pragma once

#include <set>
#include <string>

namespace kv2 {

// U+F071 (the warning glyph) followed by " Oops, something went wrong!".
const std::string& error_popup_header();

// The message with every word that starts "0x" (up to a space or comma)
// replaced by "address".
std::string error_suppression_key(const std::string& message);

// Single line breaks inside a paragraph become spaces; blank lines and breaks
// after a colon stay. Spaces before every line break are dropped.
std::string reflow_error_text(const std::string& message);

// The line above the message: "Korvane error calling " and the failed
// function followed by ":" for an SDK error's text ("<type> in
// <function>(<arguments>):..."), else "" (the message names no function).
std::string error_popup_lead(const std::string& message);

// Suppression keys the user chose not to see again, for the rest of the run.
std::set<std::string>& suppressed_errors();

// The "Don't show this error again" check box, shared by all popups.
bool& dont_show_again();

}  // namespace kv2
