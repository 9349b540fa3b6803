// The backend tests drive: keys from a script, the screen only the grid.
#include "support/scripted_backend.h"

#include "files/errors.h"

namespace quillbox {

void ScriptedBackend::Type(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes, 0);
  decoder.Finish();
  while (std::optional<Key> key = decoder.Next(0)) keys_.push_back(*key);
}

std::optional<Key> ScriptedBackend::TakeKey(KeyWait) {
  if (keys_.empty()) return std::nullopt;
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScriptedBackend::WaitForInput(const ScreenState& screen, KeyWait) {
  ++waits_;
  wait_row_ = screen.row;
  wait_column_ = screen.column;
  if (keys_.empty()) throw InputEnded();
}

}  // namespace quillbox
