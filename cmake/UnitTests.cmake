# Unit tests that need calls only POSIX has (posix_spawn, waitpid,
# fopencookie, fmemopen, FIFOs; the LDAP tests that start a private server,
# and of the LDIF reader, built with the slapd tools), left out of a Windows
# build.
set(kestrova_posix_only_tests
  client/ldap/config_view_test.cpp
  client/ldap/ds389_rights_test.cpp
  client/ldap/ds389_test_server_test.cpp
  client/ldap/ldap_directory_test.cpp
  client/ldap/ldif_test.cpp
  client/ldap/server_refusals_test.cpp
  common/archive_lines_test.cpp
  common/archive_reader_test.cpp
  client/trace_test.cpp
  tools/archive_text_test.cpp
  tools/ndstree_test.cpp)

# kestrova_unit_tests(<target> <libraries>...): one test executable from every
# *_test.cpp of the calling folder, registered with CTest; a *_posix_test.cpp
# (and those listed above) only on POSIX hosts, a *_win32_test.cpp only on
# Windows.
function(kestrova_unit_tests target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix_test\\.cpp$")
    foreach(posix_only ${kestrova_posix_only_tests})
      list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${posix_only})
    endforeach()
  else()
    list(FILTER sources EXCLUDE REGEX "_win32_test\\.cpp$")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    KESTROVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KESTROVA_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  if(WIN32)
    target_compile_options(${target} PRIVATE
      -include ${PROJECT_SOURCE_DIR}/tests/windows/posix_shims.h)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listed when the tests run, under the emulator, not at every build.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
