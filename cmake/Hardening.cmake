# Hardening as Debian builds its packages: fortified libc calls, a stack
# protector, a position-independent executable, and relocations read-only
# and bound at start. Each is added only where the packager's own flags have
# not already chosen it, and after their flags, so theirs still count.
option(QUILLBOX_HARDENING "Build with the hardening flags Debian uses" ON)
set(QUILLBOX_FORTIFY OFF)  # whether this build adds _FORTIFY_SOURCE
if(NOT QUILLBOX_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

string(TOUPPER "${CMAKE_BUILD_TYPE}" _quillbox_build_type)
set(_quillbox_cxx_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_quillbox_build_type}}")
set(_quillbox_link_flags "${CMAKE_EXE_LINKER_FLAGS}")

# Fortify needs optimisation, and it does not mix with AddressSanitizer's own
# checks of the same calls. Some compilers define it themselves.
set(CMAKE_REQUIRED_FLAGS -O2)
check_cxx_source_compiles([[
#include <cstdio>
#ifdef _FORTIFY_SOURCE
#error fortified already
#endif
int main() {}
]] QUILLBOX_COMPILER_LEAVES_FORTIFY_UNSET)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT QUILLBOX_SANITIZE AND NOT QUILLBOX_FUZZ AND QUILLBOX_COMPILER_LEAVES_FORTIFY_UNSET
   AND NOT _quillbox_cxx_flags MATCHES "_FORTIFY_SOURCE"
   AND _quillbox_cxx_flags MATCHES "(^| )-O([1-3sz]|fast)?( |$)")
  add_compile_definitions(_FORTIFY_SOURCE=2)
  set(QUILLBOX_FORTIFY ON)
endif()

if(NOT _quillbox_cxx_flags MATCHES "-f(no-)?stack-protector")
  check_cxx_compiler_flag(-fstack-protector-strong QUILLBOX_HAS_STACK_PROTECTOR)
  if(QUILLBOX_HAS_STACK_PROTECTOR)
    add_compile_options(-fstack-protector-strong)
  endif()
endif()

if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

foreach(_quillbox_z relro now)
  if(NOT _quillbox_link_flags MATCHES "-z,?${_quillbox_z}")
    check_linker_flag(CXX "LINKER:-z,${_quillbox_z}" QUILLBOX_LINKER_HAS_Z_${_quillbox_z})
    if(QUILLBOX_LINKER_HAS_Z_${_quillbox_z})
      add_link_options("LINKER:-z,${_quillbox_z}")
    endif()
  endif()
endforeach()
