# Compile options of the fuzz build: every source of the shell library and of the fuzz targets
# is built with clang's coverage for libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (any report ends the run).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TAVEX_FUZZ needs clang as the C++ compiler (CMAKE_CXX_COMPILER=clang++)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# libstdc++ 12's std::expected needs what clang of this release cannot compile; LLVM's own
# library has it. fmt is then used header-only, as its compiled library speaks libstdc++.
add_compile_options(-stdlib=libc++)
add_link_options(-stdlib=libc++)
set(TAVEX_FMT fmt::fmt-header-only)
