// Owns the memory that files are read into. Some processors copy several
// times slower where the destination lies a few bytes past the source
// (counted within a page), so such memory starts on a page, as the page
// cache's bytes do: a read at a whole-record offset then copies at full
// speed.
#ifndef QUILLBOX_PLATFORM_FILES_READ_BUFFER_H_
#define QUILLBOX_PLATFORM_FILES_READ_BUFFER_H_

#include <cstddef>
#include <new>
#include <vector>

namespace quillbox {

template <typename T>
struct PageAlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{4096};

  PageAlignedAllocator() = default;
  template <typename U>
  explicit PageAlignedAllocator(const PageAlignedAllocator<U>& /*other*/) {}

  T* allocate(size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), kAlignment));
  }
  void deallocate(T* p, size_t /*n*/) { ::operator delete(p, kAlignment); }

  template <typename U>
  bool operator==(const PageAlignedAllocator<U>& /*other*/) const {
    return true;
  }
};

// Zeroed when made with a size, as std::vector<char> is.
using ReadBuffer = std::vector<char, PageAlignedAllocator<char>>;

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_READ_BUFFER_H_
