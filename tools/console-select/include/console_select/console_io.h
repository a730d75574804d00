#pragma once
// Console input and output of the camera tools.
//
// Every message is assembled in memory and written whole by ConsoleWrite
// under one process-wide lock, so output from several threads never
// interleaves inside a message. Input is read a line at a time from standard
// input on the main thread.
//
// IPv4 addresses, masks and gateways are u32 in host order with the first
// dotted octet in the most significant byte; a MAC address is the low 48 bits
// of a u64, first octet in bits 47..40.
#include <cstdint>
#include <string>

// Writes `text` to standard output under the console lock with this
// platform's line ends (WithPlatformLineEnds); no line end is added and
// nothing is flushed (reading standard input flushes the prompt).
void ConsoleWrite(const std::string& text);

// `text` with every "\r\n" and "\n\r" as "\n"; a lone "\r" stays.
std::string WithPlatformLineEnds(const std::string& text);
// ConsoleWrite of `text`, followed by "\n" when `lineEnd` is set.
void PrintConsole(const std::string& text, bool lineEnd);

// Reads one line from standard input without its line end ("\n" or "\r\n").
// Returns false once standard input has ended; the dialogues treat that as
// an abort.
bool ReadConsoleLine(std::string& line);
// Reads one character (the wait for Enter). False at end of input.
bool ReadConsoleChar();
// True once a read has met the end of standard input.
bool ConsoleInputEnded();
// Prints "Press Enter to continue ...", reads one character, prints "\n".
void WaitForEnter();

// 192.168.1.10
std::string FormatIpAddress(std::uint32_t address);
// 00:1A:2B:3C:4D:5E (upper case)
std::string FormatMacAddress(std::uint64_t mac);
// Four decimal octets separated by dots, each at most 255. With
// `checkHostAddress` the first octet must also not be 0 or 127 and be below
// 224. `address` is written only on success.
bool ParseIpAddress(const std::string& text, std::uint32_t& address, bool checkHostAddress);
// Every character is a hexadecimal digit (true for the empty text).
bool IsHexString(const std::string& text);

// "\n<title> (v<version>)\n====...\n\n"
void PrintTitleBanner(const std::string& title, const std::string& version);
inline void PrintToolTitle(const std::string& title, const std::string& version) { PrintTitleBanner(title, version); }

// "|  <name padded to width + 4><address>\n", or "-" in place of the address.
void PrintIpField(const std::string& name, std::uint32_t address, std::uint32_t width);
void PrintEmptyIpField(const std::string& name, std::uint32_t width);
// Address, Subnet Mask and Gateway lines; all "-" when the three are 0.
void PrintIpSettings(std::uint32_t address, std::uint32_t mask, std::uint32_t gateway);
// "| [X] text\n" or "| [ ] text\n"
void PrintCheckboxLine(const std::string& text, bool marked);

// Asks until the answer is y, Y, n, N or empty (the default). The end of
// input answers no.
bool AskYesNo(const std::string& question, bool defaultYes);
