# SQLite for the Windows build. Debian has no SQLite for mingw-w64, so it is compiled here
# from the amalgamation (sqlite3.c, sqlite3.h) that scripts/lib/sqlite-source makes from
# Debian's own source package of the SQLite that Debian 12 ships, with Debian's patches.
# Defines SQLite::SQLite3 as FindSQLite3 would.
enable_language(C)

# Where scripts/lib/sqlite-source keeps what it makes; the version is the one in that script.
set(KAV_SQLITE_AMALGAMATION_DIR "${kav_source_cache}/kav-sqlite/3.40.1-2+deb12u2"
    CACHE PATH "Folder with sqlite3.c and sqlite3.h for the Windows build (scripts/lib/sqlite-source)")

foreach(file sqlite3.c sqlite3.h)
  if(NOT EXISTS "${KAV_SQLITE_AMALGAMATION_DIR}/${file}")
    message(FATAL_ERROR
      "SQLite for the Windows build: ${KAV_SQLITE_AMALGAMATION_DIR}/${file} is missing. "
      "Run scripts/lib/sqlite-source, which makes it from Debian's source package and prints "
      "its folder, then configure again with -DKAV_SQLITE_AMALGAMATION_DIR=<that folder> "
      "(scripts/test-windows and scripts/package do both).")
  endif()
endforeach()

add_library(kav_sqlite3 STATIC "${KAV_SQLITE_AMALGAMATION_DIR}/sqlite3.c")
# SQLite's own code: not held to the project's warnings, and its header is a system one.
set_target_properties(kav_sqlite3 PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
target_compile_options(kav_sqlite3 PRIVATE -w)
target_compile_definitions(kav_sqlite3 PRIVATE
  # Several stations' threads write records at once.
  SQLITE_THREADSAFE=1
  # A static program loads no extensions; neither does kavflash.
  SQLITE_OMIT_LOAD_EXTENSION)
target_include_directories(kav_sqlite3 SYSTEM INTERFACE "${KAV_SQLITE_AMALGAMATION_DIR}")
add_library(SQLite::SQLite3 ALIAS kav_sqlite3)
