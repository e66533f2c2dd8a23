# The Linux builds link with lld when the compiler can use it: the build links some forty
# programs and libraries, most with full debug information, and lld links them in a fraction of
# the time of the default linker. Without lld (or in the Windows build) the default linker is
# used.
include_guard(GLOBAL)
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld)
  check_cxx_source_compiles("int main() { return 0; }" QUARNEL_HAVE_LLD)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(QUARNEL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
