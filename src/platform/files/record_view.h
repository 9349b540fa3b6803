// Owns reading a record file in place: a read-only mapping of its records
// for passes that take a part of each record, or the records in another
// order, without copying the file through a buffer first.
#ifndef QUILLBOX_PLATFORM_FILES_RECORD_VIEW_H_
#define QUILLBOX_PLATFORM_FILES_RECORD_VIEW_H_

#include <cstddef>
#include <memory>

namespace quillbox {

// One view at a time may exist. Another program may cut the file while it
// is mapped: the process is then not ended by SIGBUS, the whole view reads
// as zeros from that moment, and cut() says so, for the pass to stop and
// refuse the changed file. Any thread may read the view.
class RecordView {
 public:
  // The first `bytes` of the open file `fd`; nothing where the file cannot
  // be mapped or another view exists, and the caller reads instead.
  static std::unique_ptr<RecordView> Map(int fd, size_t bytes);
  ~RecordView();
  RecordView(const RecordView&) = delete;
  RecordView& operator=(const RecordView&) = delete;

  const char* data() const { return data_; }
  bool cut() const;

 private:
  RecordView(const char* data, size_t bytes) : data_(data), bytes_(bytes) {}
  const char* data_;
  size_t bytes_;
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_RECORD_VIEW_H_
