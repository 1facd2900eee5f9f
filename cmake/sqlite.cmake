# The one SQLite engine of every home: the amalgamation fetched by tools/fetch-sqlite.sh.
if(TARGET tavimor_sqlite)
  return()
endif()
set(TAVIMOR_DEPS_DIR "${CMAKE_CURRENT_LIST_DIR}/../.deps" CACHE PATH "Folder of fetched dependencies")
set(TAVIMOR_SQLITE_DIR "${TAVIMOR_DEPS_DIR}/sqlite3")
if(NOT EXISTS "${TAVIMOR_SQLITE_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLite amalgamation missing in ${TAVIMOR_SQLITE_DIR}: run tools/fetch-sqlite.sh")
endif()
add_library(tavimor_sqlite STATIC "${TAVIMOR_SQLITE_DIR}/sqlite3.c")
target_include_directories(tavimor_sqlite SYSTEM PUBLIC "${TAVIMOR_SQLITE_DIR}")
# A page split's scratch space (some 30 KiB) comes off the stack instead of the heap.
target_compile_definitions(tavimor_sqlite PUBLIC
  SQLITE_DQS=0
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_USE_ALLOCA
  SQLITE_ENABLE_COLUMN_METADATA)
if(EMSCRIPTEN)
  target_compile_definitions(tavimor_sqlite PUBLIC SQLITE_THREADSAFE=0 SQLITE_TEMP_STORE=3)
else()
  target_compile_definitions(tavimor_sqlite PUBLIC SQLITE_THREADSAFE=1)
  find_package(Threads REQUIRED)
  target_link_libraries(tavimor_sqlite PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  # Most of a call's time is spent in the engine: -O3 takes about 2% off its instructions where
  # it writes (a pulled page, a payment). In position-independent code every public function
  # counts as replaceable at load time, so the engine's own calls to them (a mutex, a value's
  # type) could not be inlined; nothing here replaces them.
  target_compile_options(tavimor_sqlite PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3> -fno-semantic-interposition)
endif()
# JSON functions are built in since 3.38; nothing to switch on.
set_target_properties(tavimor_sqlite PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_compile_options(tavimor_sqlite PRIVATE -w)
