# The sanitizer build: -DQUORL_SANITIZE=ON (clang only) compiles everything with AddressSanitizer
# and UndefinedBehaviorSanitizer, any finding ending the program, and builds the fuzzers.
#
# The `vptr` and `function` checks are left out: clang 14 cannot compile them together with the
# coroutines. Every object also carries libFuzzer's coverage counters (fuzzer-no-link), so the
# fuzzers, linked against the same libraries as the tests, see the code they drive; the tests do
# not use the counters.
#
# quorl_fuzzer(NAME <name> SOURCES <files...> LIBS <libs...> CORPUS <seed folder>)
#   In the sanitizer build: the libFuzzer program <name>_fuzzer, and the CTest test fuzz_<name>
#   (label `fuzz`) that runs it for QUORL_FUZZ_SECONDS on a copy of the committed seeds; a crash,
#   a sanitizer finding, a leak or a time-out fails the test. In other builds: nothing.
option(QUORL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer, with the fuzzers" OFF)
set(QUORL_FUZZ_SECONDS 20 CACHE STRING "How long each fuzzer runs as a test")

if(QUORL_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUORL_SANITIZE needs clang (libFuzzer and the sanitizers)")
  endif()
  set(quorl_sanitizers -fsanitize=address,undefined -fno-sanitize=vptr,function -fno-sanitize-recover=all)
  add_compile_options(${quorl_sanitizers} -fsanitize=fuzzer-no-link -fno-omit-frame-pointer)
  add_link_options(${quorl_sanitizers})
endif()

function(quorl_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT QUORL_SANITIZE)
    return()
  endif()
  add_executable(${F_NAME}_fuzzer ${F_SOURCES})
  target_link_libraries(${F_NAME}_fuzzer PRIVATE ${F_LIBS} Threads::Threads)
  target_link_options(${F_NAME}_fuzzer PRIVATE -fsanitize=fuzzer)
  add_test(NAME fuzz_${F_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/run-fuzzer.sh $<TARGET_FILE:${F_NAME}_fuzzer>
            ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS} ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${F_NAME} ${QUORL_FUZZ_SECONDS})
  math(EXPR timeout "${QUORL_FUZZ_SECONDS} + 120")
  set_tests_properties(fuzz_${F_NAME} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
endfunction()
