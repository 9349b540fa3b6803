// Owns reading text in an encoding other than UTF-8: the system's iconv,
// into UTF-8.
#ifndef QUILLBOX_PLATFORM_TEXT_RECODER_H_
#define QUILLBOX_PLATFORM_TEXT_RECODER_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillbox {

class Recoder {
 public:
  // Nothing where the system knows no encoding of that name.
  static std::optional<Recoder> Open(const std::string& from);
  Recoder(Recoder&& other) noexcept;
  Recoder& operator=(Recoder&& other) noexcept;
  ~Recoder();

  struct Step {
    size_t used = 0;       // bytes of the input taken
    size_t made = 0;       // bytes of UTF-8 written
    bool invalid = false;  // stopped at bytes that are no character
  };
  // As much of `in` as fits into `out`; a character cut short at the end
  // of `in` is left for the next call.
  Step Convert(std::string_view in, std::span<char> out);

 private:
  explicit Recoder(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TEXT_RECODER_H_
