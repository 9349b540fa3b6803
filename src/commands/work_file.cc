#include "commands/work_file.h"

#include "platform/errors.h"
#include "platform/paths.h"
#include "store/card_store.h"

namespace quillbox {

void OpenFreshWorkFile(RecordFiles& files, std::string_view path) {
  while (ResolvePath(path, Operation::kDeleteFile).exists) {
    files.DeleteFile(path);
  }
  files.OpenRecordFile(path, kWorkFile, kRecordLength, WriteMode::kBuffered);
}

}  // namespace quillbox
