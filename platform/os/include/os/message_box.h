#pragma once
// Confirmation boxes of a program without a window. There is no desktop
// behind the stand-in: each box shown is appended to root/ui/shown, and the
// answer is the next line of root/ui/answers ("ok" or "cancel"), which the
// box consumes. With no answer waiting the box cannot be answered and counts
// as not confirmed.
#include <string>

namespace os {

enum class box_answer { none, ok, cancel };

// `buttons` names the buttons and icon as the caller chose them (for the
// record only), e.g. "okcancel|information".
box_answer show_message_box(const std::string& root, const std::string& text, const std::string& caption,
                            const std::string& buttons);

}  // namespace os
