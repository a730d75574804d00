#include "viewer/shell/error_popup_text.h"

#include <cctype>

namespace kv2 {

const std::string& error_popup_header() {
    static const std::string header = "\xef\x81\xb1 Oops, something went wrong!";
    return header;
}

// The rule of the pattern \b(0x)([^ ,]*): "0x" where the character before it
// is not a word character, then everything up to a space or a comma.
std::string error_suppression_key(const std::string& message) {
    auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::string key;
    key.reserve(message.size());
    for (size_t i = 0; i < message.size();) {
        const bool at_boundary = i == 0 || !word_char(message[i - 1]);
        if (at_boundary && message.compare(i, 2, "0x") == 0) {
            i = message.find_first_of(" ,", i + 2);
            if (i == std::string::npos) i = message.size();
            key += "address";
            continue;
        }
        key += message[i++];
    }
    return key;
}

std::string error_popup_lead(const std::string& message) {
    // "<type> in <function>(": the type a word of letters and underscores,
    // the function a name that does not start with a digit.
    const auto word = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    const size_t in = message.find(" in ");
    if (in == std::string::npos || in == 0) return {};
    for (size_t i = 0; i < in; ++i)
        if (!word(message[i])) return {};
    const size_t begin = in + 4;
    size_t end = begin;
    while (end < message.size() &&
           (word(message[end]) || std::isdigit(static_cast<unsigned char>(message[end])) || message[end] == ':'))
        ++end;
    if (end == begin || !word(message[begin]) || end >= message.size() || message[end] != '(') return {};
    return "Korvane error calling " + message.substr(begin, end - begin) + ":";
}

std::string reflow_error_text(const std::string& message) {
    std::string out;
    out.reserve(message.size());
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c != '\n') {
            out += c;
            continue;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        const bool joins = i + 1 < message.size() && message[i + 1] != '\n' && !out.empty() &&
                           out.back() != ':' && out.back() != '\n';
        out += joins ? ' ' : '\n';
    }
    return out;
}

std::set<std::string>& suppressed_errors() {
    static std::set<std::string> keys;
    return keys;
}

bool& dont_show_again() {
    static bool flag = false;
    return flag;
}

}  // namespace kv2
