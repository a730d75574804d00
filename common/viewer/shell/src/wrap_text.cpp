/*
 * Wraps text at spaces to fit a given width, measuring with a supplied function or with ImGui's
 * current font. Existing newlines stay as breaks, and each line between them is filled greedily,
 * word by word.
 */
#include "viewer/shell/wrap_text.h"

#include <imgui.h>

#include <vector>

namespace kv2 {

namespace {

std::vector<std::string> split_lines(const std::string& text) {
    // A final newline adds no empty line: "a\n" gives one line, while "a\n\nb" gives three.
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

void drop_leading_spaces(std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    // A string of spaces alone stays as it is; wrap_line then finds an empty first word and stops.
    if (first != std::string::npos) s.erase(0, first);
}

std::string wrap_line(std::string rest, int width,
                      const std::function<float(const std::string&)>& measure) {
    drop_leading_spaces(rest);
    const float space = measure(" ");
    std::string line, result;
    bool first = true;
    for (;;) {
        const size_t end = rest.find(' ');
        const std::string word = rest.substr(0, end);
        if (word.empty()) break;
        const float needed = first ? measure(word) : space + measure(line) + measure(word);
        if (width >= needed) {
            if (!first) line += ' ';
            line += word;
        } else {
            // A word wider than width is not split but gets a line of its own. At 10 per character
            // and width 50, "ab cd" needs exactly 50 and fits, while a following "ef" moves down.
            result += line;
            if (!first) result += '\n';
            line = word;
        }
        first = false;
        if (end == std::string::npos) break;
        rest.erase(0, end + 1);
        drop_leading_spaces(rest);
    }
    return result + line;
}

}  // namespace

std::string wrap_text(const std::string& text, int width,
                      const std::function<float(const std::string&)>& measure) {
    if (width < 32) return text;
    std::string wrapped;
    bool first = true;
    for (const std::string& line : split_lines(text)) {
        if (!first) wrapped += '\n';
        wrapped += wrap_line(line, width, measure);
        first = false;
    }
    return wrapped;
}

std::string wrap_text(const std::string& text, int width) {
    return wrap_text(text, width, [](const std::string& piece) {
        return ImGui::CalcTextSize(piece.c_str(), piece.c_str() + piece.size()).x;
    });
}

}  // namespace kv2
