/*
 * Writes console output, reads answers from standard input, and formats or parses the addresses
 * and settings blocks the tools show. All output here passes through ConsoleWrite, which
 * normalises line ends and holds one process-wide lock, so texts from two threads do not
 * interleave. The readers share the state of std::cin: once a read fails there, ConsoleInputEnded
 * reports it.
 */
#include "console_select/console_io.h"

#include <cctype>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>

namespace {

std::mutex& ConsoleLock() {
  static std::mutex lock;
  return lock;
}

// Reads decimal digits at `pos`; false when there are none. A value beyond
// 255 saturates, so any number of digits stays safe.
bool ReadOctet(const std::string& text, std::size_t& pos, unsigned& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // Accumulation stops once the value passes 255, so it peaks at 2559 and cannot overflow:
    // "12345678901" stays at 1234, which the caller refuses as an octet.
    if (value <= 255) value = value * 10 + static_cast<unsigned>(text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

}  // namespace

std::string WithPlatformLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Pairs are matched from the left and use up both characters, so "\r\n\r" becomes "\n\r": the
    // last carriage return has no partner left.
    const bool pair = i + 1 < text.size() && ((c == '\r' && text[i + 1] == '\n') || (c == '\n' && text[i + 1] == '\r'));
    out += pair ? '\n' : c;
    if (pair) ++i;
  }
  return out;
}

void ConsoleWrite(const std::string& text) {
  std::lock_guard<std::mutex> hold(ConsoleLock());
  std::cout << WithPlatformLineEnds(text);
}

void PrintConsole(const std::string& text, bool lineEnd) { ConsoleWrite(lineEnd ? text + "\n" : text); }

bool ReadConsoleLine(std::string& line) {
  line.clear();
  // getline fails only when it extracts nothing, so a last line without a line end still counts as
  // an answer.
  if (!std::getline(std::cin, line)) {
    line.clear();
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool ReadConsoleChar() {
  return std::cin.get() != std::char_traits<char>::eof();
}

// Tests for a failed read, not for the end being reached: it stays false after an unterminated
// last line and turns true with the next read.
bool ConsoleInputEnded() { return !std::cin; }

void WaitForEnter() {
  ConsoleWrite("Press Enter to continue ...");
  ReadConsoleChar();
  ConsoleWrite("\n");
}

std::string FormatIpAddress(std::uint32_t address) {
  std::ostringstream out;
  out << (address >> 24) << '.' << ((address >> 16) & 0xFF) << '.' << ((address >> 8) & 0xFF) << '.' << (address & 0xFF);
  return out.str();
}

std::string FormatMacAddress(std::uint64_t mac) {
  std::ostringstream out;
  out << std::hex << std::uppercase << std::setfill('0');
  for (int shift = 40; shift >= 0; shift -= 8) {
    // setw applies to one output only and must be repeated for each byte; the hex, upper-case and
    // fill settings persist.
    out << std::setw(2) << ((mac >> shift) & 0xFF);
    if (shift != 0) out << ':';
  }
  return out.str();
}

bool ParseIpAddress(const std::string& text, std::uint32_t& address, bool checkHostAddress) {
  unsigned octet[4];
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    if (!ReadOctet(text, pos, octet[i]) || octet[i] > 255) return false;
  }
  if (pos != text.size()) return false;
  if (checkHostAddress && (octet[0] == 0 || octet[0] == 127 || octet[0] > 223)) return false;
  address = octet[0] << 24 | octet[1] << 16 | octet[2] << 8 | octet[3];
  return true;
}

bool IsHexString(const std::string& text) {
  // An empty text passes. The cast is needed because isxdigit is undefined for negative char
  // values.
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

void PrintTitleBanner(const std::string& title, const std::string& version) {
  const std::string heading = title + " (v" + version + ")";
  ConsoleWrite("\n" + heading + "\n" + std::string(heading.size(), '=') + "\n\n");
}

namespace {

std::string IpFieldLabel(const std::string& name, std::uint32_t width) {
  std::ostringstream out;
  out << "|  " << std::left << std::setw(static_cast<int>(width + 4)) << name;
  return out.str();
}

}  // namespace

void PrintIpField(const std::string& name, std::uint32_t address, std::uint32_t width) {
  ConsoleWrite(IpFieldLabel(name, width) + FormatIpAddress(address) + "\n");
}

void PrintEmptyIpField(const std::string& name, std::uint32_t width) { ConsoleWrite(IpFieldLabel(name, width) + "-\n"); }

void PrintIpSettings(std::uint32_t address, std::uint32_t mask, std::uint32_t gateway) {
  constexpr std::uint32_t kWidth = 11;
  // Dashes appear only when all three are zero; with just a gateway set, the other two print as
  // 0.0.0.0.
  if (address != 0 || mask != 0 || gateway != 0) {
    PrintIpField("Address", address, kWidth);
    PrintIpField("Subnet Mask", mask, kWidth);
    PrintIpField("Gateway", gateway, kWidth);
  } else {
    PrintEmptyIpField("Address", kWidth);
    PrintEmptyIpField("Subnet Mask", kWidth);
    PrintEmptyIpField("Gateway", kWidth);
  }
}

void PrintCheckboxLine(const std::string& text, bool marked) {
  ConsoleWrite(std::string("| [") + (marked ? "X" : " ") + "] " + text + "\n");
}

bool AskYesNo(const std::string& question, bool defaultYes) {
  ConsoleWrite(question + " " + (defaultYes ? "[Y/n]" : "[y/N]") + "\n");
  std::string answer;
  while (ReadConsoleLine(answer)) {
    if (answer == "y" || answer == "Y") return true;
    if (answer == "n" || answer == "N") return false;
    if (answer.empty()) return defaultYes;
    ConsoleWrite("Invalid input!\n");
  }
  // End of input answers no even when the default is yes, so a caller that repeats on yes cannot
  // loop forever on closed input.
  return false;
}
