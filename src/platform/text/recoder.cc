// Other encodings into UTF-8 through iconv.
#include "text/recoder.h"

#include <errno.h>
#include <iconv.h>

#include <utility>

namespace quillbox {

std::optional<Recoder> Recoder::Open(const std::string& from) {
  iconv_t handle = iconv_open("UTF-8", from.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  return Recoder(handle);
}

Recoder::Recoder(Recoder&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

// Never counted: std::optional's assignment needs it to compile, and the
// program only ever fills an empty one.
Recoder& Recoder::operator=(Recoder&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

Recoder::~Recoder() {
  if (handle_ != nullptr) iconv_close(static_cast<iconv_t>(handle_));
}

Recoder::Step Recoder::Convert(std::string_view in, std::span<char> out) {
  char* in_at = const_cast<char*>(in.data());
  size_t in_left = in.size();
  char* out_at = out.data();
  size_t out_left = out.size();
  Step step;
  if (iconv(static_cast<iconv_t>(handle_), &in_at, &in_left, &out_at,
            &out_left) == static_cast<size_t>(-1)) {
    step.invalid = errno == EILSEQ;
  }
  step.used = in.size() - in_left;
  step.made = out.size() - out_left;
  return step;
}

}  // namespace quillbox
