#pragma once

#include <stdexcept>
#include <string>

namespace tavro::base {

// The run-time errors of the form run time. Handlers that mend a failure
// catch RuntimeError and show its message; anything left uncaught reaches the
// fatal error report.
enum class ErrorCode {
  kFileNotFound,
  kBadFileNameOrNumber,
  kInputPastEndOfFile,
  kInvalidPropertyValue,
  kIllegalFunctionCall,
  kOverflow,
  kDiskFull,
  kPathNotFound,
  kPermissionDenied,
  kPathFileAccessError,
  kDeviceIoError,
  kOutOfMemory,
};

// The message the user sees for an error code ("File not found", ...).
const char* ErrorMessage(ErrorCode code);

class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(ErrorCode code) : std::runtime_error(ErrorMessage(code)), code_(code) {}
  RuntimeError(ErrorCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

// Maps an errno value from a failed file operation to the run-time error a
// user understands.
ErrorCode ErrorFromErrno(int err);
[[noreturn]] void ThrowErrno(int err);

}  // namespace tavro::base
