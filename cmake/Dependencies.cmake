# Every third-party library comes from Debian packages (see scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(FLTK CONFIG REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(TBB REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(nlohmann_json REQUIRED)
if(ORVANE_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ORVANE_BENCH)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(TREE_SITTER REQUIRED IMPORTED_TARGET tree-sitter)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

# FLTK's exported targets carry no include directory on Debian.
add_library(orvane_fltk INTERFACE)
target_include_directories(orvane_fltk SYSTEM INTERFACE ${FLTK_INCLUDE_DIRS})
target_link_libraries(orvane_fltk INTERFACE fltk fltk_images)

# Asio needs <utility> before its headers on g++ 12; the definitions keep every file alike.
add_library(orvane_asio INTERFACE)
target_link_libraries(orvane_asio INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(orvane_asio INTERFACE BOOST_ASIO_NO_DEPRECATED)

# Grammar sources fetched by scripts/setup into an ignored folder.
set(ORVANE_GRAMMARS ${CMAKE_SOURCE_DIR}/.deps/grammars)
if(NOT EXISTS ${ORVANE_GRAMMARS}/lua/src/parser.c OR NOT EXISTS ${ORVANE_GRAMMARS}/regex/src/parser.c)
  message(FATAL_ERROR "tree-sitter grammars missing: run scripts/setup")
endif()
add_library(orvane_grammars STATIC
  ${ORVANE_GRAMMARS}/lua/src/parser.c ${ORVANE_GRAMMARS}/lua/src/scanner.c
  ${ORVANE_GRAMMARS}/regex/src/parser.c)
set_source_files_properties(${ORVANE_GRAMMARS}/lua/src/parser.c ${ORVANE_GRAMMARS}/lua/src/scanner.c
  PROPERTIES INCLUDE_DIRECTORIES ${ORVANE_GRAMMARS}/lua/src COMPILE_OPTIONS "-w")
set_source_files_properties(${ORVANE_GRAMMARS}/regex/src/parser.c
  PROPERTIES INCLUDE_DIRECTORIES ${ORVANE_GRAMMARS}/regex/src COMPILE_OPTIONS "-w")
target_link_libraries(orvane_grammars PUBLIC PkgConfig::TREE_SITTER)

# The query texts shipped with the grammars, compiled in for the code editors.
set(grammar_queries_cpp ${CMAKE_BINARY_DIR}/generated/grammar_queries.cpp)
set(grammar_queries "// Generated from the grammars' query files.\n#include <string_view>\nnamespace orvane::grammar_queries {\n")
foreach(query lua/highlights lua/injections lua/locals regex/highlights)
  string(REPLACE "/" ";" parts ${query})
  list(GET parts 0 grammar)
  list(GET parts 1 kind)
  set(file ${ORVANE_GRAMMARS}/${grammar}/queries/${kind}.scm)
  file(READ ${file} text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  string(APPEND grammar_queries "extern const std::string_view ${grammar}_${kind} = R\"orvane_query(${text})orvane_query\";\n")
endforeach()
string(APPEND grammar_queries "}  // namespace orvane::grammar_queries\n")
# Written through a copy that only touches the source when a query changed.
file(WRITE ${grammar_queries_cpp}.new "${grammar_queries}")
configure_file(${grammar_queries_cpp}.new ${grammar_queries_cpp} COPYONLY)
target_sources(orvane_grammars PRIVATE ${grammar_queries_cpp})
