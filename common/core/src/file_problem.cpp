#include "core/file_problem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace kv2 {

namespace {

// The line and column of byte `at` of `text`, counted from 1.
std::string place(const std::string& text, size_t at) {
    const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    const size_t line_start = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const size_t column = line_start == std::string::npos ? at + 1 : at - line_start;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A number the parser read but cannot hold: "number overflow parsing '<text>'".
std::string number_overflow_text(const std::string& path, const std::string& text, const std::string& what) {
    const size_t open = what.find('\''), close = what.rfind('\'');
    const std::string number = open < close ? what.substr(open + 1, close - open - 1) : std::string();
    const size_t at = number.empty() ? std::string::npos : text.find(number);
    const std::string shown = number.size() > 24 ? number.substr(0, 20) + "..." : number;
    return "The file \"" + path + "\" is not valid JSON: " + (at == std::string::npos ? "" : place(text, at) + ": ") +
           "the number " + shown + " is too large to be read.";
}

}  // namespace

std::string json_syntax_error_text(const std::string& path, const std::string& text,
                                   const nlohmann::json::exception& any_error) {
    const auto* syntax = dynamic_cast<const nlohmann::json::parse_error*>(&any_error);
    if (!syntax) return number_overflow_text(path, text, any_error.what());
    const nlohmann::json::parse_error& error = *syntax;
    // The parser counts bytes from 1 up to the last one it read; a token it
    // did not expect, or a word it does not know, is pointed at by its first
    // byte.
    size_t at = std::min(error.byte > 0 ? error.byte - 1 : 0, text.size());
    const std::string what = error.what();
    if (at < text.size() &&
        (what.find(" - unexpected ") != std::string::npos || what.find(" - invalid literal") != std::string::npos)) {
        if (what.find("unexpected string literal") != std::string::npos && text[at] == '"') {
            while (at > 0 && !(text[at - 1] == '"' && (at < 2 || text[at - 2] != '\\'))) --at;
            if (at > 0) --at;
        } else {
            const auto in_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-'; };
            if (in_word(text[at]))
                while (at > 0 && in_word(text[at - 1])) --at;
        }
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error ... - unexpected ','"
    std::string reason = what;
    const size_t colon = reason.find(": ");
    reason = colon == std::string::npos ? std::string() : reason.substr(colon + 2);
    const size_t dash = reason.find(" - ");
    if (dash != std::string::npos) reason = reason.substr(dash + 3);
    // The parser's echo of what it read and its token names, in words.
    const size_t echo = reason.find("; last read: ");
    if (echo != std::string::npos) reason.erase(echo);
    const std::pair<const char*, const char*> words[] = {
        {"string literal", "text in double quotes"},
        {"number literal", "number"},
        {"invalid literal", "a word or sign that JSON does not know"},
        {"invalid string: ", ""},
    };
    for (const auto& [token, word] : words)
        for (size_t at = reason.find(token); at != std::string::npos; at = reason.find(token, at + std::strlen(word)))
            reason.replace(at, std::strlen(token), word);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        reason = "the file is empty";
    else if (reason.empty() || reason.find("unexpected end of input") != std::string::npos)
        reason = "the text ends too early";
    return "The file \"" + path + "\" is not valid JSON: " + place(text, at) + ": " + reason + ".";
}

std::string unreadable_file_text(const std::string& path, int errno_value) {
    struct stat st {};
    const std::string file = "The file \"" + path + "\" ";
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return file + "is a folder, not a file.";
    switch (errno_value) {
        case ENOENT:
            return file + "does not exist.";
        case EACCES:
        case EPERM:
            return file + "cannot be read: permission denied.";
        default: {
            std::string reason = std::strerror(errno_value);
            if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
            return file + "cannot be read: " + reason + ".";
        }
    }
}

}  // namespace kv2
