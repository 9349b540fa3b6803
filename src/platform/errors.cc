// The error table and the mapping of system errors onto it.
#include "platform/errors.h"

#include <cerrno>
#include <cstdio>
#include <utility>

namespace quillbox {

// Turns the program's error codes into fixed texts, and errno values into those codes. A failed
// system call's errno goes through ErrorFromErrno, and the resulting code can then be put in a
// FatalError, whose base class takes the matching ErrorMessage text for what(). Location gives the
// operation and the code as one short tag. Nothing here keeps state between calls.
std::string_view ErrorMessage(ErrorCode code) {
  switch (code) {
    case ErrorCode::kIllegalFunctionCall:
      return "Illegal function call";
    case ErrorCode::kOutOfMemory:
      return "Out of memory";
    case ErrorCode::kFieldOverflow:
      return "FIELD overflow";
    case ErrorCode::kBadFileNameOrNumber:
      return "Bad file name or number";
    case ErrorCode::kFileNotFound:
      return "File not found";
    case ErrorCode::kBadFileMode:
      return "Bad file mode";
    case ErrorCode::kFileAlreadyOpen:
      return "File already open";
    case ErrorCode::kDeviceIoError:
      return "Device I/O error";
    case ErrorCode::kDiskFull:
      return "Disk full";
    case ErrorCode::kBadRecordNumber:
      return "Bad record number";
    case ErrorCode::kBadFileName:
      return "Bad file name";
    case ErrorCode::kTooManyFiles:
      return "Too many files";
    case ErrorCode::kPermissionDenied:
      return "Permission denied";
    case ErrorCode::kDiskNotReady:
      return "Disk not ready";
    case ErrorCode::kDiskMediaError:
      return "Disk-media error";
    case ErrorCode::kPathFileAccessError:
      return "Path/File access error";
    case ErrorCode::kPathNotFound:
      return "Path not found";
  }
  // Reached only by a value that matches no case, such as an integer cast to the enum, so that a
  // caller still gets a text to show.
  return "Device I/O error";
}

FatalError::FatalError(ErrorCode code, Operation operation, int system_error,
                       std::string path, std::string detail)
    : std::runtime_error(std::string(ErrorMessage(code))),
      code_(code),
      operation_(operation),
      system_error_(system_error),
      path_(std::move(path)),
      detail_(std::move(detail)) {}

std::string FatalError::Location() const {
  char text[16];
  // The masks hold each number to four hex digits, so the text takes nine characters and its
  // terminator, well within the buffer.
  std::snprintf(text, sizeof text, "%04X:%04X",
                static_cast<unsigned>(operation_) & 0xFFFF,
                static_cast<unsigned>(code_) & 0xFFFF);
  return text;
}

ErrorCode ErrorFromErrno(int error_number, bool deleting) {
  switch (error_number) {
    case ENOSPC:
    // A user's spent quota reads the same as a full disk, since either way no more can be written.
    case EDQUOT:
      return ErrorCode::kDiskFull;
    case ENOENT:
      return deleting ? ErrorCode::kFileNotFound : ErrorCode::kPathNotFound;
    case ENOTDIR:
      return ErrorCode::kPathNotFound;
    case EACCES:
    case EPERM:
      return ErrorCode::kPathFileAccessError;
    case EROFS:
    case EAGAIN:  // a lock held elsewhere
      return ErrorCode::kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return ErrorCode::kTooManyFiles;
    case ENAMETOOLONG:
      return ErrorCode::kBadFileName;
    default:
      // An errno not listed above, 0 included, ends up here, so the caller is given a code
      // whatever it passes.
      return ErrorCode::kDeviceIoError;
  }
}

}  // namespace quillbox
