# One library per folder: STATIC over the folder's *.cpp (sources are globbed, so that units can
# be added without touching the build files), or, with HEADER_ONLY, an INTERFACE library of the
# headers it lists. A part that is missing fails the configure step instead of leaving a target
# out: a folder without sources, a listed header or an excluded source that does not exist.
function(bxf2_folder_library name)
  cmake_parse_arguments(ARG "" "" "HEADER_ONLY;DEPS;EXCLUDE" ${ARGN})
  if(ARG_HEADER_ONLY)
    foreach(header ${ARG_HEADER_ONLY})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "${name}: header ${CMAKE_CURRENT_SOURCE_DIR}/${header} is missing")
      endif()
    endforeach()
    add_library(${name} INTERFACE)
    target_sources(${name} INTERFACE FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}
      FILES ${ARG_HEADER_ONLY})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
      message(FATAL_ERROR "${name}: excluded source ${CMAKE_CURRENT_SOURCE_DIR}/${excluded} is missing")
    endif()
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "${name}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}; "
      "a library meant to be headers only says HEADER_ONLY and lists them")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest executable per test folder, every *.cpp in it; a test folder without one fails.
# ctest's names are GoogleTest's own: a parameterised suite names its cases (a name generator),
# where CMake would otherwise append the printed parameter, bytes and quotes among them.
function(bxf2_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${name}: no test sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    BXF2_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    BXF2_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()
