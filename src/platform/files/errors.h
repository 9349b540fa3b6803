// Owns the program's failures: the error table, the one Fail and the fatal
// error it throws, carrying the operation, errno, path and detail up to the
// report, and the end of input.
#ifndef QUILLBOX_PLATFORM_FILES_ERRORS_H_
#define QUILLBOX_PLATFORM_FILES_ERRORS_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillbox {

// The error codes of the report, with the numbers users have always seen.
enum class ErrorCode : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kFieldOverflow = 50,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

std::string_view ErrorMessage(ErrorCode code);

// Which operation failed; shown in the report's location so that two failures
// with the same message can be told apart. Each operation has a tag of its
// own, and a tag's number never changes.
enum class Operation : uint16_t {
  kConsole = 1,
  kOpenRecordFile = 2,
  kMapFields = 3,
  kReadRecord = 4,
  kWriteRecord = 5,
  kFileLength = 6,
  kCloseAllFiles = 7,
  kDeleteFile = 8,
  kReplaceFile = 9,  // a copy renamed over the file it replaces
  kResolvePath = 10,
  kSort = 11,
  kLock = 12,
  kFileEntry = 13,  // the entry an open record file was opened as
  kCopyModeAndOwner = 14,
  // The plain files of the companion commands.
  kOpenInput = 15,
  kReadInput = 16,
  kInputLength = 17,
  kOpenOutput = 18,
  kWriteOutput = 19,
  kCloseOutput = 20,
  kReplaceOutput = 21,
  kSyncFile = 22,     // making an entry or a file durable
  kLinkFile = 23,     // naming a file made unnamed
  kImportCards = 24,  // what the import itself refuses; the detail says why
};
inline constexpr Operation kLastOperation = Operation::kImportCards;

// A failure that ends the program through the report. Beside the code the
// report shows, it keeps what a Unix user needs to learn the cause: the
// system's errno (0 when the failure is the program's own), the real path
// involved (empty when none), and, where errno says too little, a detail
// ("another quillbox (pid 42) holds the card file").
class FatalError : public std::runtime_error {
 public:
  FatalError(ErrorCode code, Operation operation, int system_error = 0,
             std::string path = {}, std::string detail = {});

  ErrorCode code() const { return code_; }
  Operation operation() const { return operation_; }
  int system_error() const { return system_error_; }
  const std::string& path() const { return path_; }
  const std::string& detail() const { return detail_; }
  // "0004:003D": the operation and the error code, in upper-case hex.
  std::string Location() const;

 private:
  ErrorCode code_;
  Operation operation_;
  int system_error_;
  std::string path_;
  std::string detail_;
};

// The one way a failure starts: thrown as the FatalError of `operation`.
// Views, so that nothing allocates (and no errno moves) while the arguments
// are taken.
[[noreturn]] void Fail(Operation operation, ErrorCode code,
                       int system_error = 0, std::string_view path = {},
                       std::string_view detail = {});

// The line on standard error that tells a Unix user why the program failed:
// "quillbox: cannot open /home/user/Tessary/Quillbox.fil: Permission denied".
// The system's words where there is an errno, the report's message where
// not; a detail, where there is one, says it instead.
std::string CauseLine(const FatalError& error);

// "quillbox: cannot write the screen to standard output: No space left on
// device": `what` went out incompletely, for the reason `error` (an errno).
std::string OutputFailureLine(std::string_view what, int error);

// Writes `text` to standard output, flushes it and closes it. The errno of the
// first failure, or 0 when every byte has gone out.
int FinishStandardOutput(std::string_view text = {});

// `text` safe to show on a terminal: each control character, DEL, C1 control
// (as a character or a raw byte) and byte that is not part of a UTF-8
// character written as "\xHH"; the rest as it is.
std::string Printable(std::string_view text);

// One line on standard error, Printable, for it quotes names and text from
// outside; where even that cannot be written, there is no one left to tell
// but the exit status: ComplaintLost() is then true.
void Complain(std::string_view text);
bool ComplaintLost();

// The error of the table that a failed system call stands for. `deleting`
// turns ENOENT into "File not found"; otherwise it is "Path not found".
ErrorCode ErrorFromErrno(int error_number, bool deleting = false);

// Thrown by the key wait when no key can ever come (input ended, hang-up,
// SIGTERM): the browser then ends as "Q" does.
class InputEnded {};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_ERRORS_H_
