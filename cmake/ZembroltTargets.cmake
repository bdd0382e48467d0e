# zembrolt_batch_skip(SOURCES...): the sources listed in ZEMBROLT_BATCH_SKIP
# (paths from the repository root) stay out of batched units.
function(zembrolt_batch_skip)
  foreach(src IN LISTS ARGN)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel IN_LIST ZEMBROLT_BATCH_SKIP)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# zembrolt_library(NAME DIR [PUBLIC libs...] [PRIVATE libs...])
# One static library per source folder. Sources are globbed so adding a file
# needs no CMake edit; the include root is the repository root, so code
# includes "engine/core/GameObject.h" and never reaches across a layer by a
# relative path.
function(zembrolt_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # Per-platform backends: files under web/ build only for the browser,
  # files under native/ everywhere else.
  if(EMSCRIPTEN)
    set(other_platform native)
  else()
    set(other_platform web)
  endif()
  set(kept)
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    if(NOT rel MATCHES "(^|/)${other_platform}/")
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(srcs ${kept})
  if(NOT srcs)
    # A layer with headers only (or none yet) still takes part in linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
    return()
  endif()
  zembrolt_batch_skip(${srcs})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# zembrolt_test(NAME DIR LIBS...)
# One GoogleTest binary per test folder, every *.cpp in it.
function(zembrolt_test name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  zembrolt_batch_skip(${srcs})
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZEMBROLT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZEMBROLT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
