# Reads core/config/app_constants.json into TAVIMOR_* variables and writes the C++ header.
# Each deployment address can be replaced by a cache setting of the same name.
set(_constants_file "${CMAKE_CURRENT_LIST_DIR}/../core/config/app_constants.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_constants_file}")
file(READ "${_constants_file}" _constants)
foreach(_name APP_NAME APP_VERSION RECEIPT_FOOTER_DEFAULT SUPPORT_EMAIL SYSTEM_EMAIL)
  string(JSON TAVIMOR_${_name} GET "${_constants}" ${_name})
endforeach()
# Failures that come and go with the network or the tab's role, as a C++ initializer list.
string(JSON _noise_count LENGTH "${_constants}" SYNC_NOISE)
set(TAVIMOR_SYNC_NOISE "")
math(EXPR _noise_last "${_noise_count} - 1")
foreach(_i RANGE ${_noise_last})
  string(JSON _noise GET "${_constants}" SYNC_NOISE ${_i})
  string(REPLACE "\\" "\\\\" _noise "${_noise}")
  string(REPLACE "\"" "\\\"" _noise "${_noise}")
  string(APPEND TAVIMOR_SYNC_NOISE "\"${_noise}\", ")
endforeach()
set(TAVIMOR_SYNC_NOISE_COUNT ${_noise_count})
foreach(_name API_ORIGIN WEB_APP_URL STOREFRONT_HOST DOWNLOAD_URL)
  string(JSON _default GET "${_constants}" defaults ${_name})
  set(TAVIMOR_${_name} "${_default}" CACHE STRING "Deployment address ${_name}")
endforeach()

if(NOT DEFINED TAVIMOR_BUILD_SHA)
  execute_process(COMMAND git rev-parse --short=8 HEAD
                  WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/.."
                  OUTPUT_VARIABLE _sha OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _git)
  if(_git EQUAL 0 AND _sha)
    set(TAVIMOR_BUILD_SHA "${_sha}")
  else()
    set(TAVIMOR_BUILD_SHA "local")
  endif()
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/../core/config/app_constants.h.in"
               "${CMAKE_BINARY_DIR}/generated/core/app_constants.h" @ONLY)
set(TAVIMOR_GENERATED_INCLUDE "${CMAKE_BINARY_DIR}/generated")
