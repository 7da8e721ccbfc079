# quorl_test(NAME <target> SOURCES <files...> LIBS <libs...> LABELS <unit|integration|desktop...>)
#
# Tests live beside the code they test (src/<folder>/tests/). Labels pick the tier:
#   unit         no X server, no network;
#   integration  real servers and processes on loopback, no desktop;
#   desktop      needs the private desktop of scripts/with-desktop (X11, D-Bus, PulseAudio, keyring).
include(GoogleTest)
#
# A release configuration neither builds nor registers them (they need the test build's key); the
# targets still exist, outside the default build, for the folders that refer to them.
function(quorl_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(QUORL_RELEASE_BUILD)
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${T_NAME} ${T_SOURCES})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE QUORL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                               QUORL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(QUORL_RELEASE_BUILD)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()
