# VELNORY_SANITIZE: every target, libraries and tests alike, with
# AddressSanitizer and UndefinedBehaviorSanitizer; any finding aborts.
# VELNORY_FUZZ: the same with clang, plus the coverage libFuzzer steers by.
#
# A JVM that loads a library of such a build needs the sanitizer runtime
# first in its process: VELNORY_SANITIZER_PRELOAD names it (for LD_PRELOAD),
# and VELNORY_JAVA_SANITIZER_ENV is the environment a Java test runs with.
if(VELNORY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELNORY_FUZZ needs clang (CXX=clang++)")
  endif()
  set(VELNORY_SANITIZE ON)
endif()

set(VELNORY_JAVA_SANITIZER_ENV "")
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
      OUTPUT_VARIABLE VELNORY_SANITIZER_PRELOAD OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The JVM catches SIGSEGV on purpose and keeps memory ASan counts as
    # leaked; only real errors in the libraries should stop it.
    set(VELNORY_JAVA_SANITIZER_ENV
      "LD_PRELOAD=${VELNORY_SANITIZER_PRELOAD}"
      "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1")
  endif()
endif()
