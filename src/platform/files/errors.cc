// The error table, the mapping of system errors onto it, and the lines that
// explain a failure on standard error.
#include "files/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace quillbox {
namespace {

// Carries a failure from the place it happens to the line the user reads. Fail throws a FatalError
// holding the operation, code, errno, path and detail; CauseLine later builds one sentence from
// whichever of these are present. Complain sends a line to standard error after Printable has
// escaped it, and remembers if that could not be written. FinishStandardOutput instead returns an
// errno, which OutputFailureLine can put into words.
constexpr std::string_view kProgram = "quillbox: ";

// What the program was doing, as "cannot ..." says it; empty where the
// operation is no single thing a user did.
std::string_view Verb(Operation operation) {
  switch (operation) {
    case Operation::kConsole:
    case Operation::kImportCards:
      return {};
    case Operation::kOpenRecordFile:
      return "open";
    case Operation::kMapFields:
      return "map the fields of";
    case Operation::kReadRecord:
      return "read";
    case Operation::kWriteRecord:
      return "write";
    case Operation::kFileLength:
      return "find the length of";
    case Operation::kCloseAllFiles:
      return "close";
    case Operation::kDeleteFile:
      return "delete";
    case Operation::kReplaceFile:
    case Operation::kReplaceOutput:
      return "rename";
    case Operation::kResolvePath:
      return "find";
    case Operation::kSort:
      return "sort";
    case Operation::kLock:
      return "lock";
    case Operation::kFileEntry:
      return "find the entry of";
    case Operation::kOpenInput:
    case Operation::kOpenOutput:
      return "open";
    case Operation::kReadInput:
      return "read";
    case Operation::kInputLength:
      return "find the length of";
    case Operation::kWriteOutput:
      return "write";
    case Operation::kCloseOutput:
      return "close";
    case Operation::kCopyModeAndOwner:
      return "set the mode and owner of";
    case Operation::kSyncFile:
      return "sync";
    case Operation::kLinkFile:
      return "give a name to";
  }
  // No case matched, which only a value outside the enum can cause; CauseLine then leaves out the
  // "cannot ..." part, as it does for kConsole.
  return {};
}

}  // namespace

void Fail(Operation operation, ErrorCode code, int system_error,
          std::string_view path, std::string_view detail) {
  // The views are copied into strings here because the exception outlives the buffers the caller's
  // arguments may point to.
  throw FatalError(code, operation, system_error, std::string(path),
                   std::string(detail));
}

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
  // kOpenInput (15) with kPathNotFound (76) gives "000F:004C".
  std::snprintf(text, sizeof text, "%04X:%04X",
                static_cast<unsigned>(operation_) & 0xFFFF,
                static_cast<unsigned>(code_) & 0xFFFF);
  return text;
}

std::string CauseLine(const FatalError& error) {
  std::string line(kProgram);
  std::string_view verb = Verb(error.operation());
  // A detail replaces both the system's words and the table's message. With a path the line reads
  // "quillbox: PATH: DETAIL"; without one the verb leads, as in "quillbox: cannot lock: DETAIL".
  if (!error.detail().empty()) {
    if (!error.path().empty()) {
      line += error.path();
    } else if (!verb.empty()) {
      line += "cannot ";
      line += verb;
    }
    // The separator is added only if something follows the program's name, so an error with
    // neither path nor verb does not get a second colon.
    if (line.size() > kProgram.size()) line += ": ";
    return line + error.detail();
  }
  if (!verb.empty()) {
    line += "cannot ";
    line += verb;
    if (!error.path().empty()) line += ' ';
  }
  line += error.path();
  if (line.size() > kProgram.size()) line += ": ";
  // An errno of 0 marks a failure of the program's own, for which strerror would have nothing
  // useful to say.
  if (error.system_error() != 0) {
    return line + std::strerror(error.system_error());
  }
  return line + std::string(ErrorMessage(error.code()));
}

std::string OutputFailureLine(std::string_view what, int error) {
  std::string line(kProgram);
  line += "cannot write ";
  line += what;
  line += " to standard output: ";
  return line + std::strerror(error);
}

// Closes stdout whatever happened before, so it has to be the last use of that stream. Each later
// step still runs after a failure, but only the first error is kept, being the nearest to the
// cause.
int FinishStandardOutput(std::string_view text) {
  int error = 0;
  // Cleared so that a short fwrite which sets no errno is told apart from one that does, rather
  // than reporting a stale value.
  errno = 0;
  if (!text.empty() &&
      std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    error = errno != 0 ? errno : EIO;
  }
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  // Catches a failure of some earlier write to the stream; its errno is long gone, so EIO is
  // reported.
  if (std::ferror(stdout) && error == 0) error = EIO;
  // A failure that only close(2) learns of (a full NFS disk) loses the output
  // too.
  if (std::fclose(stdout) != 0 && error == 0) error = errno;
  return error;
}

ErrorCode ErrorFromErrno(int error_number, bool deleting) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past a file-size limit: the cause line says which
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
      return ErrorCode::kDeviceIoError;
  }
}

namespace {
bool complaint_lost = false;
}  // namespace

namespace {

// The length of the UTF-8 character that starts `text`, or 0 where its first
// byte starts none (a stray, overlong, surrogate or cut-off sequence).
size_t Utf8Length(std::string_view text) {
  // Past the end this yields 0, which is in no continuation range, so a cut-off sequence fails the
  // same tests as a malformed one. It also means that empty text would count as a one-byte
  // character; Printable calls only with text left.
  const auto byte = [&](size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0;
  };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF, the last code point.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string Printable(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = Utf8Length(text);
    // U+0080 to U+009F are C2 80 to C2 9F.
    const bool control = lead < 0x20 || lead == 0x7F ||
                         (lead == 0xC2 && length == 2 &&
                          static_cast<unsigned char>(text[1]) < 0xA0);
    if (length > 0 && !control) {
      out += text.substr(0, length);
    } else {
      // A byte that starts no character is escaped alone and decoding resumes at the next one: E2
      // 82 followed by "A" becomes "\xE2\x82A". A valid C1 control such as C2 85 has both its
      // bytes escaped in one go.
      length = std::max<size_t>(length, 1);
      for (size_t k = 0; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
    text.remove_prefix(length);
  }
  return out;
}

void Complain(std::string_view text) {
  // Escaping turns a newline inside the text into "\x0A", so each call stays one line on the
  // terminal.
  const std::string line = Printable(text);
  if (std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()),
                   line.data()) < 0 ||
      std::fflush(stderr) != 0) {
    // Never reset, so one lost line is remembered for the rest of the run.
    complaint_lost = true;
  }
}

bool ComplaintLost() { return complaint_lost; }

}  // namespace quillbox
