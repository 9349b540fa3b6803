// The table of record files: the fields that view their buffers, records
// read and written one at a time or in bulk, lengths, closing, and the
// descriptors kept past a replacing rename.
#include "files/record_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "files/descriptor_io.h"
#include "files/open_file.h"
#include "files/read_buffer.h"
#include "files/record_view.h"

namespace quillbox {
namespace {

// A file system or kernel that will not copy between these files in the
// kernel; the same bytes then go through a buffer.
bool KernelCopyRefused(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL ||
         error == EOPNOTSUPP || error == ENOTSUP || error == EBADF ||
         error == ETXTBSY || error == EPERM;
}

}  // namespace

std::string_view Field::text() const {
  if (files_ == nullptr || number_ < 1 || number_ > RecordFiles::kMaxFiles) {
    return {};
  }
  const auto& file = files_->files_[number_ - 1];
  if (!file || file->binding != binding_) return {};
  return std::string_view(file->buffer.data() + offset_, width_);
}

RecordFiles::RecordFiles() = default;

RecordFiles::~RecordFiles() {
  for (auto& file : files_) {
    if (file) file->Close();
  }
  ReleaseKept();
  AwaitReleased();
}

const RecordFiles::OpenFile& RecordFiles::Get(int number,
                                              Operation operation) const {
  ErrorCode not_open = operation == Operation::kMapFields
                           ? ErrorCode::kBadFileMode
                           : ErrorCode::kBadFileNameOrNumber;
  if (number < 1 || number > kMaxFiles || !files_[number - 1]) {
    Fail(operation, not_open);
  }
  return *files_[number - 1];
}

RecordFiles::OpenFile& RecordFiles::Get(int number, Operation operation) {
  std::as_const(*this).Get(number, operation);  // throws unless open
  return *files_[number - 1];
}

bool RecordFiles::IsOpen(int number) const {
  return number >= 1 && number <= kMaxFiles && files_[number - 1] != nullptr;
}

std::vector<Field> RecordFiles::MapFields(int number,
                                          std::initializer_list<int> widths) {
  constexpr Operation kOp = Operation::kMapFields;
  const OpenFile& file = Get(number, kOp);
  std::vector<Field> fields;
  int offset = 0;
  for (int width : widths) {
    if (width < 0) Fail(kOp, ErrorCode::kIllegalFunctionCall);
    if (width > file.record_length - offset) {
      Fail(kOp, ErrorCode::kFieldOverflow, 0, file.path);
    }
    Field field;
    field.files_ = this;
    field.number_ = number;
    field.offset_ = offset;
    field.width_ = width;
    field.binding_ = file.binding;
    fields.push_back(field);
    offset += width;
  }
  return fields;
}

void RecordFiles::LeftJustify(std::string_view text, const Field& field) {
  // A field whose file has closed is no longer a view: there is nothing to
  // store into.
  if (field.files_ != this || !IsOpen(field.number_)) return;
  OpenFile& file = *files_[field.number_ - 1];
  if (file.binding != field.binding_) return;
  char* start = file.buffer.data() + field.offset_;
  size_t copied = std::min(text.size(), static_cast<size_t>(field.width_));
  std::memcpy(start, text.data(), copied);
  std::memset(start + copied, ' ', field.width_ - copied);
}

void RecordFiles::ReadRecord(int number, int64_t n) {
  constexpr Operation kOp = Operation::kReadRecord;
  OpenFile& file = Get(number, kOp);
  int64_t offset = file.Offset(n, 1, kOp);
  if (!file.readable) file.Refused(kOp);
  file.Flush(kOp);
  ReadAllAt(file.fd, file.buffer.data(), file.buffer.size(), offset, kOp,
            file.path);
}

void RecordFiles::WriteRecord(int number, int64_t n,
                              const std::function<void()>& before_sync) {
  constexpr Operation kOp = Operation::kWriteRecord;
  OpenFile& file = Get(number, kOp);
  int64_t offset = file.Offset(n, 1, kOp);
  file.Write(file.buffer.data(), file.buffer.size(), offset, kOp, before_sync);
}

int64_t RecordFiles::FileLength(int number) {
  constexpr Operation kOp = Operation::kFileLength;
  const OpenFile& file = Get(number, kOp);
  int64_t length = file.Stat(kOp).st_size;
  if (!file.pending.empty()) length = std::max(length, file.pending_end());
  return length;
}

void RecordFiles::CloseAllFiles() {
  std::optional<FatalError> failure;
  for (auto& file : files_) {
    if (!file) continue;
    std::optional<FatalError> closing = file->Close();
    if (closing && !failure) failure = closing;
    file.reset();
  }
  if (failure) throw *failure;
}

void RecordFiles::Discard(int number) {
  if (!IsOpen(number)) return;
  OpenFile& file = *files_[number - 1];
  file.pending.clear();
  file.unsynced = false;
  close(file.fd);
  file.CloseDirectory();
  files_[number - 1].reset();
}

void RecordFiles::KeepOpen(int number) {
  if (!IsOpen(number)) return;
  OpenFile& file = *files_[number - 1];
  // Nothing of it may be lost by not closing it now.
  file.Flush(Operation::kCloseAllFiles);
  if (file.unsynced) {
    file.SyncOrFail(SyncKind::kAll, Operation::kCloseAllFiles);
  }
  kept_.push_back(file.fd);
  file.CloseDirectory();
  files_[number - 1].reset();
}

void RecordFiles::ReleaseKept() {
  if (kept_.empty()) return;
  AwaitReleased();
  std::vector<int> closing = std::move(kept_);
  kept_.clear();
  if (ReleaseInChild(closing)) return;
  auto close_all = [closing] {
    for (int fd : closing) close(fd);
  };
  try {
    releaser_ = std::thread(close_all);
  } catch (const std::system_error&) {
    close_all();
  }
}

namespace {

// One byte from the other end; false once it has gone instead.
bool ReadByte(int fd) {
  char byte;
  ssize_t got;
  do {
    got = read(fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1;
}

// A socket, not a pipe: a peer that has died must not raise SIGPIPE here.
void SendByte(int fd) {
  while (send(fd, "", 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool RecordFiles::ReleaseInChild(const std::vector<int>& closing) {
  // The child holds nothing but the kept files by the time this returns
  // (not even the terminal or the lock, so that nobody waits for it), and
  // lets go only after this process has: its close is the last one, which
  // does the freeing.
  int link[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) {
    return false;
  }
  std::vector<int> held = closing;
  held.push_back(link[1]);
  std::sort(held.begin(), held.end());
  const pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe after a fork; no memory is taken.
    unsigned from = 0;
    for (int fd : held) {
      if (static_cast<unsigned>(fd) > from) {
        close_range(from, static_cast<unsigned>(fd) - 1, 0);
      }
      from = static_cast<unsigned>(fd) + 1;
    }
    close_range(from, ~0U, 0);
    SendByte(link[1]);
    ReadByte(link[1]);
    close(link[1]);
    for (int fd : closing) close(fd);
    _exit(0);
  }
  close(link[1]);
  if (child > 0) {
    ReadByte(link[0]);
    releasing_process_ = child;
    for (int fd : closing) close(fd);
    SendByte(link[0]);
    // Its end of the link closes just before the kept files do.
    while (ReadByte(link[0])) {
    }
  }
  close(link[0]);
  return child > 0;
}

void RecordFiles::AwaitReleased() {
  if (releaser_.joinable()) releaser_.join();
  // A child still at work is left to it: it holds nothing else.
  if (releasing_process_ > 0 &&
      waitpid(releasing_process_, nullptr, WNOHANG) != 0) {
    releasing_process_ = -1;
  }
}

void RecordFiles::ReadRecords(int number, int64_t first, std::span<char> out) {
  constexpr Operation kOp = Operation::kReadRecord;
  OpenFile& file = Get(number, kOp);
  if (out.size() % file.record_length != 0) {
    Fail(kOp, ErrorCode::kIllegalFunctionCall);
  }
  int64_t count = static_cast<int64_t>(out.size() / file.record_length);
  int64_t offset = file.Offset(first, count, kOp);
  if (!file.readable) file.Refused(kOp);
  file.Flush(kOp);
  ReadAllAt(file.fd, out.data(), out.size(), offset, kOp, file.path);
}

void RecordFiles::AppendRecords(int number, std::span<const char> records) {
  constexpr Operation kOp = Operation::kWriteRecord;
  OpenFile& file = Get(number, kOp);
  if (records.size() % file.record_length != 0) {
    Fail(kOp, ErrorCode::kIllegalFunctionCall);
  }
  if (records.empty()) return;
  int64_t count = static_cast<int64_t>(records.size() / file.record_length);
  int64_t n = file.append_offset / file.record_length + 1;
  int64_t offset = file.Offset(n, count, kOp);
  file.Write(records.data(), records.size(), offset, kOp);
}

void RecordFiles::AppendRecordsOf(int to, int from, int64_t first,
                                  int64_t count) {
  constexpr Operation kOp = Operation::kWriteRecord;
  OpenFile& source = Get(from, Operation::kReadRecord);
  OpenFile& target = Get(to, kOp);
  if (count < 0 || source.record_length != target.record_length) {
    Fail(kOp, ErrorCode::kIllegalFunctionCall);
  }
  if (count == 0) return;
  int64_t in = source.Offset(first, count, Operation::kReadRecord);
  int64_t n = target.append_offset / target.record_length + 1;
  int64_t out = target.Offset(n, count, kOp);
  if (!source.readable) source.Refused(Operation::kReadRecord);
  if (!target.writable) target.Refused(kOp);
  source.Flush(Operation::kReadRecord);
  target.Flush(kOp);
  int64_t left = count * target.record_length;
  target.append_offset = out + left;
  target.unsynced = true;
  while (left > 0 && !target.no_kernel_copy) {
    loff_t in_at = in, out_at = out;
    ssize_t done = copy_file_range(source.fd, &in_at, target.fd, &out_at,
                                   static_cast<size_t>(left), 0);
    if (done < 0 && errno == EINTR) continue;
    // Refused, failed or short: what is left goes through the buffer, which
    // reports a failure in its own words.
    if (done <= 0) {
      if (done < 0 && KernelCopyRefused(errno)) target.no_kernel_copy = true;
      break;
    }
    in += done;
    out += done;
    left -= done;
  }
  constexpr int64_t kPiece = int64_t{1} << 20;
  ReadBuffer piece(static_cast<size_t>(std::min(left, kPiece)));
  while (left > 0) {
    size_t size = static_cast<size_t>(std::min(left, kPiece));
    ReadAllAt(source.fd, piece.data(), size, in, Operation::kReadRecord,
              source.path);
    WriteAllAt(target.fd, piece.data(), size, out, kOp, target.path);
    in += static_cast<int64_t>(size);
    out += static_cast<int64_t>(size);
    left -= static_cast<int64_t>(size);
  }
  target.StartWriteback(out);
}

std::unique_ptr<RecordView> RecordFiles::ViewRecords(int number,
                                                     int64_t count) {
  constexpr Operation kOp = Operation::kReadRecord;
  OpenFile& file = Get(number, kOp);
  if (count < 0) Fail(kOp, ErrorCode::kIllegalFunctionCall);
  file.Offset(1, count, kOp);
  if (!file.readable) file.Refused(kOp);
  file.Flush(kOp);
  return RecordView::Map(file.fd, static_cast<size_t>(count) *
                                      static_cast<size_t>(file.record_length));
}

}  // namespace quillbox
