# The update key and the release configuration.
#
# The program trusts one Ed25519 public key for its update manifests. It is given to the build:
#
#   -DQUORL_UPDATE_PUBLIC_KEY=<key>   the 44-character standard Base64 text of the 32-byte key, or
#                                     the path of a PEM public key file ("BEGIN PUBLIC KEY")
#
# A release configuration (-DQUORL_RELEASE=ON, or -DCMAKE_BUILD_TYPE=Release) is the only one
# that can be installed or packaged. It must be given the service's key and refuses the test key,
# whose private half lies in the repository for the tests. Any other configuration is a build
# for development and tests: without a key it trusts the test key and says so (at configure time
# and on standard error when the program starts); it cannot be installed or packaged.

option(QUORL_RELEASE "Release configuration: installable and packageable; needs QUORL_UPDATE_PUBLIC_KEY" OFF)
set(QUORL_UPDATE_PUBLIC_KEY "" CACHE STRING
    "The service's Ed25519 update public key: Base64 of its 32 bytes, or the path of a PEM public key file")

set(QUORL_TEST_UPDATE_KEY_PEM ${CMAKE_SOURCE_DIR}/src/connect/update/tests/fixtures/update_signing_key.pub.pem)

if(QUORL_RELEASE OR CMAKE_BUILD_TYPE STREQUAL "Release")
  set(QUORL_RELEASE_BUILD ON)
else()
  set(QUORL_RELEASE_BUILD OFF)
endif()

# quorl_update_key_base64(<value> <out>): the key's Base64 text from either form; stops the
# configure step with a message when the value is neither.
function(quorl_update_key_base64 value out)
  # Base64 of 32 bytes: 43 characters and one '=', the last character carrying 2 zero bits.
  set(b64_re "^[A-Za-z0-9+/][A-Za-z0-9+/][A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
  if(value MATCHES "${b64_re}")
    string(LENGTH "${value}" len)
    if(len EQUAL 44)
      set(${out} "${value}" PARENT_SCOPE)
      return()
    endif()
  endif()
  if(NOT IS_ABSOLUTE "${value}")
    get_filename_component(value "${value}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  endif()
  if(NOT EXISTS "${value}" OR IS_DIRECTORY "${value}")
    message(FATAL_ERROR "QUORL_UPDATE_PUBLIC_KEY is neither the Base64 text of a 32-byte Ed25519 public key "
                        "nor the path of a PEM public key file: ${value}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${value}")
  file(READ "${value}" pem)
  # An Ed25519 SubjectPublicKeyInfo is 44 bytes: a fixed 12-byte head (Base64 "MCowBQYDK2VwAyEA",
  # 16 characters exactly) and the key, whose Base64 text is therefore the rest of the body.
  if(NOT pem MATCHES "-----BEGIN PUBLIC KEY-----([A-Za-z0-9+/=\r\n\t ]*)-----END PUBLIC KEY-----")
    message(FATAL_ERROR "QUORL_UPDATE_PUBLIC_KEY: ${value} holds no PEM public key (BEGIN PUBLIC KEY)")
  endif()
  string(REGEX REPLACE "[\r\n\t ]" "" body "${CMAKE_MATCH_1}")
  string(LENGTH "${body}" len)
  if(NOT len EQUAL 60 OR NOT body MATCHES "^MCowBQYDK2VwAyEA")
    message(FATAL_ERROR "QUORL_UPDATE_PUBLIC_KEY: ${value} is not an Ed25519 public key")
  endif()
  string(SUBSTRING "${body}" 16 44 key)
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

quorl_update_key_base64("${QUORL_TEST_UPDATE_KEY_PEM}" quorl_test_update_key)

if(QUORL_UPDATE_PUBLIC_KEY STREQUAL "")
  if(QUORL_RELEASE_BUILD)
    message(FATAL_ERROR
      "A release build needs the service's update key. Configure it with "
      "-DQUORL_UPDATE_PUBLIC_KEY=<Base64 of the 32-byte Ed25519 public key, or the path of its PEM file>.")
  endif()
  set(QUORL_UPDATE_KEY_BASE64 "${quorl_test_update_key}")
else()
  quorl_update_key_base64("${QUORL_UPDATE_PUBLIC_KEY}" QUORL_UPDATE_KEY_BASE64)
endif()

if(QUORL_UPDATE_KEY_BASE64 STREQUAL quorl_test_update_key)
  set(QUORL_TRUSTS_TEST_KEY ON)
  if(QUORL_RELEASE_BUILD)
    message(FATAL_ERROR
      "QUORL_UPDATE_PUBLIC_KEY is the test update key: its private half is in the repository, so anyone "
      "could sign an update that the program would install. A release build takes the service's key.")
  endif()
  message(WARNING "Test build: the program trusts the test update key (anyone can sign updates for it). "
                  "It cannot be installed or packaged; a release build needs -DQUORL_RELEASE=ON and "
                  "-DQUORL_UPDATE_PUBLIC_KEY=<the service's key>.")
else()
  set(QUORL_TRUSTS_TEST_KEY OFF)
endif()
