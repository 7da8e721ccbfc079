# The service's addresses built into the program: its endpoint list and the pins of its server keys.
#
#   -DQUORL_ENDPOINTS=<list>   the endpoint list in its text form: entries "id=https://host[:port]",
#                              each optionally followed by "#pin" and/or "#fallback", joined with
#                              ","; a release build takes the service's two endpoints in the shape
#                              "ru-1=https://<host name>,ru-1-ip=https://<IPv4 address>:<port>#pin#fallback",
#                              for example
#                              "ru-1=https://chat.example.net,ru-1-ip=https://192.0.2.7:8443#pin#fallback"
#   -DQUORL_PINS=<pins>        the pins of the service's server keys: the Base64 text of the SHA-256
#                              digest of each key's SubjectPublicKeyInfo, joined with ","
#
# A release configuration must be given both, refuses the test build's placeholders, which reach
# no service, and refuses an endpoint list of another shape. Any other configuration keeps the
# placeholders when they are not given and takes any list whose entries parse.
# The QUORL_DESKTOP_TEST_ENDPOINTS and QUORL_DESKTOP_TEST_PINS variables still replace them at run time.

include(${CMAKE_CURRENT_LIST_DIR}/QuorlReleaseEndpoints.cmake)

set(QUORL_ENDPOINTS "" CACHE STRING
    "The service's endpoint list; a release build takes ${QUORL_RELEASE_ENDPOINTS_SHAPE} (a test build: id=https://host[:port][#pin][#fallback], joined with ',')")
set(QUORL_PINS "" CACHE STRING
    "The pins of the service's server keys: Base64 SHA-256 of each SubjectPublicKeyInfo, joined with ','")

set(quorl_placeholder_endpoints "ru-1=https://chat.quorl.example,ru-1-ip=https://203.0.113.10:8443#pin#fallback")
set(quorl_placeholder_pins "N+2WLvQBgTicQj3ueBgb2tVlIUd84U77MdKTsSFhO1Y=")

if(QUORL_RELEASE_BUILD)
  set(quorl_missing "")
  if(QUORL_ENDPOINTS STREQUAL "")
    list(APPEND quorl_missing "QUORL_ENDPOINTS (the service's endpoint list)")
  endif()
  if(QUORL_PINS STREQUAL "")
    list(APPEND quorl_missing "QUORL_PINS (the pins of the service's server keys)")
  endif()
  if(quorl_missing)
    list(JOIN quorl_missing " and " quorl_missing_text)
    message(FATAL_ERROR "A release build needs the service's addresses; missing: ${quorl_missing_text}. "
                        "Configure them with -DQUORL_ENDPOINTS=${QUORL_RELEASE_ENDPOINTS_SHAPE} "
                        "-DQUORL_PINS=<Base64 SHA-256 pin,...>.")
  endif()
  if(QUORL_ENDPOINTS STREQUAL quorl_placeholder_endpoints OR QUORL_PINS STREQUAL quorl_placeholder_pins)
    message(FATAL_ERROR "QUORL_ENDPOINTS or QUORL_PINS is the test build's placeholder, which reaches no "
                        "service. A release build takes the service's own addresses and pins.")
  endif()
  quorl_release_endpoints_problem("${QUORL_ENDPOINTS}" quorl_shape_problem)
  if(NOT quorl_shape_problem STREQUAL "")
    message(FATAL_ERROR "QUORL_ENDPOINTS: ${quorl_shape_problem}. A release build takes the service's two "
                        "endpoints in this shape: ${QUORL_RELEASE_ENDPOINTS_SHAPE} (no path, query or "
                        "trailing '/' in either URL; the host name a DNS name, the IPv4 address a dotted "
                        "quad, the port 1-65535).")
  endif()
endif()

set(QUORL_BUILTIN_ENDPOINTS "${QUORL_ENDPOINTS}")
if(QUORL_BUILTIN_ENDPOINTS STREQUAL "")
  set(QUORL_BUILTIN_ENDPOINTS "${quorl_placeholder_endpoints}")
endif()
set(QUORL_BUILTIN_PINS "${QUORL_PINS}")
if(QUORL_BUILTIN_PINS STREQUAL "")
  set(QUORL_BUILTIN_PINS "${quorl_placeholder_pins}")
endif()

# Every entry must parse, so that a typing error cannot drop an endpoint without a word (the
# program skips entries it cannot read). The texts go into the program as they stand, so quotes,
# backslashes and blanks are refused rather than escaped.
foreach(text IN ITEMS "${QUORL_BUILTIN_ENDPOINTS}" "${QUORL_BUILTIN_PINS}")
  string(FIND "${text}" ";" semicolon)
  if(NOT semicolon EQUAL -1)
    message(FATAL_ERROR "QUORL_ENDPOINTS and QUORL_PINS are joined with ',', not ';': ${text}")
  endif()
endforeach()
string(REPLACE "," ";" quorl_entries "${QUORL_BUILTIN_ENDPOINTS}")
set(QUORL_BUILTIN_MAIN_ADDRESS "")
foreach(entry IN LISTS quorl_entries)
  string(FIND "${entry}" "\"" quote)
  string(FIND "${entry}" "\\" backslash)
  if(NOT quote EQUAL -1 OR NOT backslash EQUAL -1 OR entry MATCHES "[ \t]"
     OR NOT entry MATCHES "^[^=]+=(https://[^#/]+[^#]*)(#pin|#fallback)*$")
    message(FATAL_ERROR "QUORL_ENDPOINTS: \"${entry}\" is not an endpoint entry "
                        "(id=https://host[:port], optionally followed by #pin and/or #fallback; no blanks, "
                        "quotes or backslashes)")
  endif()
  if(QUORL_BUILTIN_MAIN_ADDRESS STREQUAL "")
    # The first entry's address stands in when no entry of the list can be read.
    string(REGEX MATCH "=(https://[^#]*)" unused "${entry}")
    string(REGEX REPLACE "/+$" "" QUORL_BUILTIN_MAIN_ADDRESS "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(QUORL_BUILTIN_MAIN_ADDRESS STREQUAL "")
  message(FATAL_ERROR "QUORL_ENDPOINTS holds no endpoint entry")
endif()

string(REPLACE "," ";" quorl_pin_items "${QUORL_BUILTIN_PINS}")
foreach(pin IN LISTS quorl_pin_items)
  # A SHA-256 digest in standard Base64: 43 characters and one '='.
  string(LENGTH "${pin}" len)
  if(NOT len EQUAL 44 OR NOT pin MATCHES "^[A-Za-z0-9+/]+=$")
    message(FATAL_ERROR "QUORL_PINS: \"${pin}\" is not a pin (the 44-character Base64 text of a SHA-256 digest)")
  endif()
endforeach()
