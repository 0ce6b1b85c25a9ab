# VELNORY_SANITIZE: every target, libraries and tests alike, with
# AddressSanitizer and UndefinedBehaviorSanitizer; any finding aborts.
# VELNORY_FUZZ: the same with clang, plus the coverage libFuzzer steers by.
#
# A JVM that loads a library of such a build needs the sanitizer runtime
# first in its process: velnory_jvm_tests() gives the tests that start JVMs
# the environment for that.
if(VELNORY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELNORY_FUZZ needs clang (CXX=clang++)")
  endif()
  set(VELNORY_SANITIZE ON)
endif()

set(VELNORY_SANITIZER_PRELOAD "")
if(VELNORY_SANITIZE)
  set(_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(VELNORY_FUZZ)
    list(APPEND _flags -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${_flags})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The sanitizers' instrumentation makes GCC 12 see uninitialized members
    # in the standard library's own std::function and std::regex code.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=address,undefined)

  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE _asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The C++ runtime beside it: a process that is not C++ itself (python3)
    # loads it only with our library, after the sanitizer looked for the
    # real __cxa_throw, and the first exception thrown then aborts.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
      OUTPUT_VARIABLE _cxx OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(VELNORY_SANITIZER_PRELOAD "${_asan}:${_cxx}")
  endif()
endif()

# velnory_jvm_tests(TEST... [MEASURES_MEMORY]): these tests start JVMs that
# load libraries of this build. In a sanitizer build the runtime is preloaded
# into them; the JVM catches SIGSEGV on purpose and keeps memory that ASan
# would count as leaked, so only real errors stop it. MEASURES_MEMORY: no
# quarantine of freed memory, which would show as growth.
function(velnory_jvm_tests)
  cmake_parse_arguments(J "MEASURES_MEMORY" "" "" ${ARGN})
  if(NOT VELNORY_SANITIZER_PRELOAD)
    return()
  endif()
  set(options detect_leaks=0:handle_segv=0:allow_user_segv_handler=1)
  if(J_MEASURES_MEMORY)
    string(APPEND options :quarantine_size_mb=0)
  endif()
  set_property(TEST ${J_UNPARSED_ARGUMENTS} APPEND PROPERTY ENVIRONMENT
    "LD_PRELOAD=${VELNORY_SANITIZER_PRELOAD}" "ASAN_OPTIONS=${options}")
endfunction()
