# ORVEX_FUZZ=ON (clang only, scripts/fuzz.sh sets it up in a build folder of its own): every
# target is compiled with libFuzzer's coverage hooks and with AddressSanitizer and
# UndefinedBehaviorSanitizer, so the fuzz executables under fuzz/ see into the code they test.
option(ORVEX_FUZZ "Build the libFuzzer targets under fuzz/ (clang)" OFF)
if(ORVEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVEX_FUZZ needs clang (libFuzzer); use scripts/fuzz.sh")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  message(STATUS "Fuzz build: libFuzzer, address, undefined")
endif()
