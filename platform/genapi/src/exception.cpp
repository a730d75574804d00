/*
 * Stores an exception's texts, composing the what() string once in the constructor, and formats
 * printf-style messages into a std::string.
 */
#include "GenICam/GCException.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace GenICam {

GenericException::GenericException(const char* pDescription, const char* pSourceFileName, unsigned int SourceLine)
    : GenericException(pDescription, pSourceFileName, SourceLine, "GenericException") {}

GenericException::GenericException(const char* pDescription, const char* pSourceFileName, unsigned int SourceLine,
                                   const char* pExceptionType)
    : m_Description(pDescription ? pDescription : ""),
      m_SourceFileName(pSourceFileName ? pSourceFileName : ""),
      m_SourceLine(SourceLine) {
  // For example "RuntimeException: no data (port.cpp:12)"; the bracketed part is dropped when
  // there is no file name.
  m_What = std::string(pExceptionType ? pExceptionType : "GenericException") + ": " + m_Description;
  if (!m_SourceFileName.empty()) m_What += " (" + m_SourceFileName + ":" + std::to_string(m_SourceLine) + ")";
}

GenericException::~GenericException() noexcept = default;

const char* GenericException::GetDescription() const noexcept { return m_Description.c_str(); }
const char* GenericException::GetSourceFileName() const noexcept { return m_SourceFileName.c_str(); }
unsigned int GenericException::GetSourceLine() const noexcept { return m_SourceLine; }
const char* GenericException::what() const noexcept { return m_What.c_str(); }

std::string FormatExceptionMessage(const char* pFormat, ...) {
  if (!pFormat) return {};
  va_list args;
  va_start(args, pFormat);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It uses up the copy, since a va_list cannot be read twice, and
  // args stays fresh for the second pass.
  const int needed = std::vsnprintf(nullptr, 0, pFormat, copy);
  va_end(copy);
  std::string text;
  // A formatting error (negative) or an empty result returns an empty string.
  if (needed > 0) {
    // One extra byte for the terminating null, which is not copied into text.
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), pFormat, args);
    text.assign(buffer.data(), static_cast<size_t>(needed));
  }
  va_end(args);
  return text;
}

}  // namespace GenICam
