# Helpers shared by every target of our own: warnings, include root, layer libraries, tests.

function(corvana_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CORVANA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# corvana_layer(<folder> SOURCES ... DEPS ...)
# One layer per source folder: its sources compile once into corvana_<folder>_obj; the static
# library corvana_<folder> holds them and links the layers below it (DEPS), so a test of one layer
# builds only that layer and what it stands on. corvana_core (src/CMakeLists.txt) holds every layer.
function(corvana_layer folder)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  set(target corvana_${folder})
  if(L_SOURCES)
    add_library(${target}_obj OBJECT ${L_SOURCES})
    target_include_directories(${target}_obj PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target}_obj PUBLIC ${L_DEPS})
    corvana_warnings(${target}_obj)
    add_library(${target} STATIC $<TARGET_OBJECTS:${target}_obj>)
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${L_DEPS})
    set_property(GLOBAL APPEND PROPERTY CORVANA_LAYER_OBJECTS ${target}_obj)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVANA_LAYERS ${target})
endfunction()

# corvana_test(<name> SOURCES ... DEPS ...)
# A GoogleTest program registered with CTest, one per tests/ folder.
function(corvana_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    CORVANA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  corvana_warnings(${name})
  # Limits that only catch a hang: a loaded machine running the sanitizers must stay far below.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 300 PROPERTIES TIMEOUT 1200)
endfunction()
