# Interface targets every layer links: warnings always, sanitizers on request.
option(LORVANE_WERROR "Make every warning an error (CI builds with it)" OFF)
add_library(lorvane_warnings INTERFACE)
target_compile_options(lorvane_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wpedantic)
if(LORVANE_WERROR)
  target_compile_options(lorvane_warnings INTERFACE -Werror)
endif()

add_library(lorvane_sanitizers INTERFACE)
if(LORVANE_SANITIZE)
  target_compile_options(lorvane_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(lorvane_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
# The fuzzers' build (tests/fuzz, clang only): coverage for libFuzzer in every object;
# only the fuzz executables link libFuzzer's main.
if(LORVANE_FUZZ)
  target_compile_options(lorvane_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()

add_library(lorvane_options INTERFACE)
target_link_libraries(lorvane_options INTERFACE lorvane_warnings lorvane_sanitizers)
