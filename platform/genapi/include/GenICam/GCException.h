// GenICam exceptions. Every failure of the GenApi layer is a GenericException
// or one of its subclasses; the *_EXCEPTION macros build one with a printf
// style message and the throwing source location:
//
//   throw RUNTIME_EXCEPTION("GetRegister(%x, %x) failed", address, value);
#pragma once

#include <exception>
#include <string>
#include <type_traits>

namespace GenICam {

// Owns copies of all its strings, so callers may pass temporaries, and the pointers its accessors
// return last as long as the exception object.
class GenericException : public std::exception {
 public:
  GenericException(const char* pDescription, const char* pSourceFileName, unsigned int SourceLine);
  // pExceptionType is the name put in front of the what() text. The subclasses pass their own name
  // here.
  GenericException(const char* pDescription, const char* pSourceFileName, unsigned int SourceLine,
                   const char* pExceptionType);
  ~GenericException() noexcept override;

  virtual const char* GetDescription() const noexcept;
  virtual const char* GetSourceFileName() const noexcept;
  virtual unsigned int GetSourceLine() const noexcept;
  const char* what() const noexcept override;

 private:
  std::string m_Description;
  std::string m_SourceFileName;
  unsigned int m_SourceLine;
  std::string m_What;
};

// The subclasses add no state, so a handler for GenericException loses nothing but the type. Each
// needs the four-argument constructor, because ExceptionReporter calls it.
#define GENICAM_DECLARE_EXCEPTION(Name)                                                    \
  class Name : public GenericException {                                                   \
   public:                                                                                 \
    Name(const char* pDescription, const char* pSourceFileName, unsigned int SourceLine)  \
        : GenericException(pDescription, pSourceFileName, SourceLine, #Name) {}            \
    Name(const char* pDescription, const char* pSourceFileName, unsigned int SourceLine,  \
         const char* pExceptionType)                                                       \
        : GenericException(pDescription, pSourceFileName, SourceLine, pExceptionType) {}   \
  };

GENICAM_DECLARE_EXCEPTION(BadAllocException)
GENICAM_DECLARE_EXCEPTION(InvalidArgumentException)
GENICAM_DECLARE_EXCEPTION(OutOfRangeException)
GENICAM_DECLARE_EXCEPTION(PropertyException)
GENICAM_DECLARE_EXCEPTION(RuntimeException)
GENICAM_DECLARE_EXCEPTION(LogicalErrorException)
GENICAM_DECLARE_EXCEPTION(AccessException)
GENICAM_DECLARE_EXCEPTION(TimeoutException)
GENICAM_DECLARE_EXCEPTION(DynamicCastException)

#undef GENICAM_DECLARE_EXCEPTION

// printf-style formatting shared by the reporters.
std::string FormatExceptionMessage(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

// Strings passed to a reporter are formatted through their characters.
template <class T>
auto ExceptionArgument(const T& value) {
  // gcstring derives from std::string and takes this branch too. A class object must not go
  // through the C variadic call, so its character pointer is passed. The branch not taken is
  // discarded, which lets the return type differ by T.
  if constexpr (std::is_base_of_v<std::string, T>)
    return value.c_str();
  else
    return value;
}

// Builds an exception of type E carrying a source location.
template <class E>
class ExceptionReporter {
 public:
  // Keeps the bare pointers, which is fine for the string literals that the macros pass.
  ExceptionReporter(const char* pSourceFileName, unsigned int SourceLine, const char* pExceptionType)
      : m_SourceFileName(pSourceFileName), m_SourceLine(SourceLine), m_ExceptionType(pExceptionType) {}

  template <class... Args>
  E Report(const char* pFormat, Args... args) const {
    // The formatted string is a temporary that lives until the end of this expression, long enough
    // for E to copy it.
    return E(FormatExceptionMessage(pFormat, ExceptionArgument(args)...).c_str(), m_SourceFileName, m_SourceLine, m_ExceptionType);
  }
  // With a single argument this overload is preferred to the template, so the text is not treated
  // as a format: Report("100%") keeps its percent sign.
  E Report(const char* pText) const { return E(pText, m_SourceFileName, m_SourceLine, m_ExceptionType); }
  E Report(const std::string& Text) const { return Report(Text.c_str()); }
  E Report() const { return Report(""); }

 private:
  const char* m_SourceFileName;
  unsigned int m_SourceLine;
  const char* m_ExceptionType;
};

}  // namespace GenICam

// Ends in .Report without brackets, so the brackets written at the point of use become the call.
// It has to be a macro for __FILE__ and __LINE__ to name that place. It only builds the exception;
// the caller writes throw.
#define GENICAM_EXCEPTION_REPORTER(Type) \
  ::GenICam::ExceptionReporter<::GenICam::Type>(__FILE__, __LINE__, #Type).Report

#define GENERIC_EXCEPTION GENICAM_EXCEPTION_REPORTER(GenericException)
#define BAD_ALLOC_EXCEPTION GENICAM_EXCEPTION_REPORTER(BadAllocException)
#define INVALID_ARGUMENT_EXCEPTION GENICAM_EXCEPTION_REPORTER(InvalidArgumentException)
#define OUT_OF_RANGE_EXCEPTION GENICAM_EXCEPTION_REPORTER(OutOfRangeException)
#define PROPERTY_EXCEPTION GENICAM_EXCEPTION_REPORTER(PropertyException)
#define RUNTIME_EXCEPTION GENICAM_EXCEPTION_REPORTER(RuntimeException)
#define LOGICAL_ERROR_EXCEPTION GENICAM_EXCEPTION_REPORTER(LogicalErrorException)
#define ACCESS_EXCEPTION GENICAM_EXCEPTION_REPORTER(AccessException)
#define TIMEOUT_EXCEPTION GENICAM_EXCEPTION_REPORTER(TimeoutException)
#define DYNAMICCAST_EXCEPTION GENICAM_EXCEPTION_REPORTER(DynamicCastException)
