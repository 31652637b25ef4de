# Conventions of every project folder:
#   include/<name>/   public headers         src/        sources (globbed)
#   tests/*_test.cpp  unit tests, run in parallel
#   tests/*_gui_test.cpp  tests that need the X display; each runs in a test session of its own
#   tests/*_wm_gui_test.cpp  display tests under a window manager (openbox), in an executable
#                     <lib>_wm_gui_tests of their own, which scripts/with-test-session knows by name
#   fuzz/*_fuzz.cpp   libFuzzer targets (ORVANE_FUZZ builds)

# SOURCES_DIR: where the sources lie (default src/); tests/ and fuzz/ below it are skipped.
# SOURCES_PUBLIC: the sources folder is also an include folder of the users (the client).
function(orvane_library name)
  cmake_parse_arguments(A "SOURCES_PUBLIC" "SOURCES_DIR" "PUBLIC;PRIVATE;EXCLUDE" ${ARGN})
  if(NOT A_SOURCES_DIR)
    set(A_SOURCES_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_SOURCES_DIR}/*.cpp ${A_SOURCES_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/(tests|fuzz)/")
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${A_SOURCES_DIR})
    if(A_SOURCES_PUBLIC)
      target_include_directories(${name} PUBLIC ${A_SOURCES_DIR})
    endif()
    target_link_libraries(${name} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE})
    target_compile_options(${name} PRIVATE ${ORVANE_FUZZ_COVERAGE})
    orvane_unity(${name} ${srcs})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    if(A_SOURCES_PUBLIC)
      target_include_directories(${name} INTERFACE ${A_SOURCES_DIR})
    endif()
    target_link_libraries(${name} INTERFACE ${A_PUBLIC} ${A_PRIVATE})
  endif()
endfunction()

set(ORVANE_TESTKIT_MAIN ${CMAKE_SOURCE_DIR}/testkit/src/main_plain.cpp)
set(ORVANE_TESTKIT_GUI_MAIN ${CMAKE_SOURCE_DIR}/testkit/src/main_gui.cpp)

function(orvane_add_test_exe exe gui)
  set(files ${ARGN})
  add_executable(${exe} ${files})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${ORVANE_TEST_LIBS} orvane_testkit GTest::gtest GTest::gmock)
  target_compile_definitions(${exe} PRIVATE ORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  if(NOT ORVANE_TESTS_NO_UNITY AND (NOT gui OR ORVANE_TESTS_DISPLAY_UNITY))
    orvane_unity(${exe} ${files})
  endif()
  # The third-party libraries' own leaks and races are suppressed however the tests are started.
  set(env "")
  if(ORVANE_SANITIZE)
    set(env ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp")
  elseif(ORVANE_TSAN)
    # A lock-order report names where both locks were taken, not only the second.
    set(env ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/tsan.supp:second_deadlock_stack=1")
  endif()
  if(gui)
    # Each display test gets a session of its own (X server, home, Secret Service), so that
    # they run side by side instead of one at a time on a shared display.
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/with-test-session)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS gui TIMEOUT 300 ${env})
  else()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS unit TIMEOUT 300 ${env})
  endif()
endfunction()

# Units of one target share most of their headers and template instances: compiled in batches
# they cost a third to a half less. A file that uses X11 itself (FLTK's platform header, X11's
# own) stays a unit of its own. Many FLTK headers (fl_draw.H, Fl_Text_Display.H, ...) bring in
# X11's macros (Status, Bool, Success, None, ...) too, which would rewrite the names of the next
# file in the batch; they are undefined after each file, since no batched file uses them.
if(ORVANE_UNITY)
  list(TRANSFORM FLTK_INCLUDE_DIRS PREPEND -I OUTPUT_VARIABLE fltk_includes)
  set(probe ${CMAKE_BINARY_DIR}/generated/x11_macros_probe.cpp)
  file(WRITE ${probe} "#include <FL/Fl.H>\n#include <FL/x.H>\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -x c++ -std=c++20 -dM -E ${fltk_includes} ${probe}
    OUTPUT_VARIABLE with_x11 RESULT_VARIABLE failed)
  file(WRITE ${probe} "#include <FL/Fl.H>\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -x c++ -std=c++20 -dM -E ${fltk_includes} ${probe}
    OUTPUT_VARIABLE without_x11 RESULT_VARIABLE failed_too)
  if(failed OR failed_too)
    message(FATAL_ERROR "could not list X11's macros")
  endif()
  string(REGEX MATCHALL "#define [A-Za-z][A-Za-z0-9_]*" x11_macros "${with_x11}")
  string(REGEX MATCHALL "#define [A-Za-z][A-Za-z0-9_]*" fltk_macros "${without_x11}")
  list(REMOVE_ITEM x11_macros ${fltk_macros})
  # FLTK's own names stay: later files use them.
  list(FILTER x11_macros EXCLUDE REGEX "^#define (FL_|Fl_|fl_)")
  list(TRANSFORM x11_macros REPLACE "^#define " "#undef ")
  list(JOIN x11_macros "\n" x11_undefs)
  set(ORVANE_X11_RESET ${CMAKE_BINARY_DIR}/generated/x11_macros_reset.h)
  file(WRITE ${ORVANE_X11_RESET}.new "// Generated: X11's macros, undefined between the files of a batch.\n${x11_undefs}\n")
  configure_file(${ORVANE_X11_RESET}.new ${ORVANE_X11_RESET} COPYONLY)
endif()

# Whether a file must stay out of every batch: it uses X11 itself, or it is a testkit main.
function(orvane_unit_of_its_own file out)
  file(STRINGS ${file} x11 REGEX "^#include <(FL/x\\.H|FL/platform\\.H|X11/)")
  if(x11 OR file STREQUAL ORVANE_TESTKIT_MAIN OR file STREQUAL ORVANE_TESTKIT_GUI_MAIN)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

function(orvane_unity target)
  if(NOT ORVANE_UNITY)
    return()
  endif()
  foreach(f IN LISTS ARGN)
    orvane_unit_of_its_own(${f} alone)
    if(alone)
      set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVANE_UNITY_BATCH}
    UNITY_BUILD_CODE_AFTER_INCLUDE "#include \"${ORVANE_X11_RESET}\"")
  # g++ takes a batched file for a header, and a type of the file that holds one of the file's
  # own (anonymous namespace) types for a header's mistake.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# orvane_tests(<lib> [NO_UNITY] [DISPLAY_UNITY] [LIBS extra...]): one executable for plain tests,
# one for display tests. Plain test files compile in batches unless NO_UNITY; display test files
# one per unit unless DISPLAY_UNITY, then in batches too.
# tests/support/*.cpp, shared by both, are compiled once into <lib>_test_support.
# ORVANE_TEST_FOLDERS limits which folders build their tests ("all" by default).
function(orvane_tests lib)
  if(NOT ORVANE_TESTS)
    return()
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT "all" IN_LIST ORVANE_TEST_FOLDERS AND NOT folder IN_LIST ORVANE_TEST_FOLDERS)
    return()
  endif()
  cmake_parse_arguments(A "NO_UNITY;DISPLAY_UNITY" "" "LIBS" ${ARGN})
  set(ORVANE_TEST_LIBS ${lib} ${A_LIBS})
  set(ORVANE_TESTS_NO_UNITY ${A_NO_UNITY})
  set(ORVANE_TESTS_DISPLAY_UNITY ${A_DISPLAY_UNITY})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB gui CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_gui_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  if(support)
    add_library(${lib}_test_support STATIC ${support})
    target_include_directories(${lib}_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${lib}_test_support PUBLIC ${ORVANE_TEST_LIBS} orvane_testkit GTest::gtest GTest::gmock)
    target_compile_definitions(${lib}_test_support PRIVATE ORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    orvane_unity(${lib}_test_support ${support})
    list(APPEND ORVANE_TEST_LIBS ${lib}_test_support)
  endif()
  file(GLOB wm CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_wm_gui_test.cpp)
  set(plain ${all})
  if(gui)
    list(REMOVE_ITEM plain ${gui})
  endif()
  if(wm)
    list(REMOVE_ITEM gui ${wm})
  endif()
  if(plain)
    orvane_add_test_exe(${lib}_tests OFF ${plain} ${ORVANE_TESTKIT_MAIN})
  endif()
  if(gui)
    orvane_add_test_exe(${lib}_gui_tests ON ${gui} ${ORVANE_TESTKIT_GUI_MAIN})
  endif()
  if(wm)
    orvane_add_test_exe(${lib}_wm_gui_tests ON ${wm} ${ORVANE_TESTKIT_GUI_MAIN})
  endif()
endfunction()

# orvane_fuzzers(<lib>): each fuzz/<name>_fuzz.cpp becomes the target fuzz_<name>.
function(orvane_fuzzers lib)
  if(NOT ORVANE_FUZZ)
    return()
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(f IN LISTS files)
    get_filename_component(stem ${f} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" stem ${stem})
    add_executable(fuzz_${stem} ${f})
    target_include_directories(fuzz_${stem} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(fuzz_${stem} PRIVATE ${lib} -fsanitize=fuzzer)
    target_compile_options(fuzz_${stem} PRIVATE ${ORVANE_FUZZ_COVERAGE})
    set_target_properties(fuzz_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    set_property(GLOBAL APPEND PROPERTY ORVANE_FUZZ_TARGET_LIST fuzz_${stem})
  endforeach()
endfunction()

# Nearly every unit of the client, the script library's tests and the client's tests begins with
# these standard, FLTK, Asio, spdlog, json and message headers: parsed once per target, the units
# cost a third less. The libraries' own units still include them plainly, so a warning in one of
# our headers still fails the build. Nothing here brings in X11's macros.
set(ORVANE_SHARED_HEADERS
  <utility> <algorithm> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional>
  <string> <variant> <vector> <FL/Fl.H> <nlohmann/json.hpp>
  [["platform/log.hpp"]] [["platform/runtime.hpp"]] [["dov_azu_support/ui_message.hpp"]]
  [["dov_azu_support/script_runner/control_message.hpp"]])

# orvane_shared_headers(<target>...): precompiles ORVANE_SHARED_HEADERS for each target that
# exists; test executables also get gtest's header.
function(orvane_shared_headers)
  foreach(t IN LISTS ARGN)
    if(NOT TARGET ${t})
      continue()
    endif()
    set(headers ${ORVANE_SHARED_HEADERS})
    if(t MATCHES "_tests$")
      list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${t} PRIVATE ${headers})
    # Without the header's time stamp in it, a precompiled header restored by ccache stays usable.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${t} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endforeach()
endfunction()
