/*
 * Turns the errno of a failed operation into a run-time error with a message the user can read.
 * ThrowErrno has ErrorFromErrno pick the code and throws it; RuntimeError's one-argument
 * constructor then takes its text from ErrorMessage.
 */
#include "base/error.h"

#include <cerrno>

namespace tavro::base {

const char* ErrorMessage(ErrorCode code) {
  switch (code) {
    case ErrorCode::kFileNotFound:
      return "File not found";
    case ErrorCode::kBadFileNameOrNumber:
      return "Bad file name or number";
    case ErrorCode::kInputPastEndOfFile:
      return "Input past end of file";
    case ErrorCode::kInvalidPropertyValue:
      return "Invalid property value";
    case ErrorCode::kIllegalFunctionCall:
      return "Illegal function call";
    case ErrorCode::kOverflow:
      return "Overflow";
    case ErrorCode::kDiskFull:
      return "Disk full";
    case ErrorCode::kPathNotFound:
      return "Path not found";
    case ErrorCode::kPermissionDenied:
      return "Permission denied";
    case ErrorCode::kPathFileAccessError:
      return "Path/File access error";
    case ErrorCode::kDeviceIoError:
      return "Device I/O error";
    case ErrorCode::kOutOfMemory:
      return "Out of memory";
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast. With no
  // default label above, a compiler can warn when a new code lacks its message.
  return "Unknown error";
}

ErrorCode ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return ErrorCode::kFileNotFound;
    case ENOTDIR:
      return ErrorCode::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCode::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::kDiskFull;
    case ENOMEM:
      return ErrorCode::kOutOfMemory;
    case EBADF:
      return ErrorCode::kBadFileNameOrNumber;
    case EIO:
      return ErrorCode::kDeviceIoError;
    // Whatever is not listed lands here, EISDIR for example, so the caller gets a code for any
    // number.
    default:
      return ErrorCode::kPathFileAccessError;
  }
}

void ThrowErrno(int err) {
  throw RuntimeError(ErrorFromErrno(err));
}

}  // namespace tavro::base
