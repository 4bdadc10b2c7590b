# The one place that spells the sanitizer flags. TESSALINE_SANITIZE picks a set:
#   address  AddressSanitizer with UndefinedBehaviorSanitizer; the first report
#            of either stops the program
#   thread   ThreadSanitizer
#   fuzz     the address set for libFuzzer targets (clang only)
# -O1 with line tables only: a third of the build time of RelWithDebInfo, and
# reports still name file and line.
set(TESSALINE_SANITIZE "" CACHE STRING "Sanitizer set: address, thread, fuzz, or empty")
set(_tess_asan -fsanitize=address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
if(TESSALINE_SANITIZE STREQUAL "address")
  add_compile_options(-O1 -g1 ${_tess_asan})
  add_link_options(${_tess_asan})
elseif(TESSALINE_SANITIZE STREQUAL "thread")
  add_compile_options(-O1 -g1 -fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(TESSALINE_SANITIZE STREQUAL "fuzz")
  add_compile_options(-O1 -g ${_tess_asan} -fsanitize=fuzzer-no-link)
  add_link_options(${_tess_asan} -fsanitize=fuzzer)
elseif(NOT TESSALINE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TESSALINE_SANITIZE must be address, thread, fuzz or empty")
endif()
