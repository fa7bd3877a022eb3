# libpq for the Windows build. Debian has no libpq for mingw-w64, so scripts/lib/postgresql-source
# compiles it, static, from Debian's own source package of the PostgreSQL that Debian 12 ships,
# with Debian's patches. Defines PostgreSQL::PostgreSQL as FindPostgreSQL would.

# Where scripts/lib/postgresql-source keeps what it makes; the version is the one in that script.
set(KAV_LIBPQ_DIR "${kav_source_cache}/kav-libpq/15.18-0+deb12u1"
    CACHE PATH "Folder with libpq for the Windows build (scripts/lib/postgresql-source)")

# libpq first: the other two have what it calls of PostgreSQL's own.
set(kav_libpq_archives lib/libpq.a lib/libpgcommon_shlib.a lib/libpgport_shlib.a)
foreach(file include/libpq-fe.h include/postgres_ext.h include/pg_config_ext.h
             ${kav_libpq_archives})
  if(NOT EXISTS "${KAV_LIBPQ_DIR}/${file}")
    message(FATAL_ERROR
      "libpq for the Windows build: ${KAV_LIBPQ_DIR}/${file} is missing. "
      "Run scripts/lib/postgresql-source, which makes it from Debian's source package and "
      "prints its folder, then configure again with -DKAV_LIBPQ_DIR=<that folder> "
      "(scripts/test-windows and scripts/package do both).")
  endif()
endforeach()

add_library(kav_libpq INTERFACE)
# libpq's headers are system ones, not held to the project's warnings.
target_include_directories(kav_libpq SYSTEM INTERFACE "${KAV_LIBPQ_DIR}/include")
list(TRANSFORM kav_libpq_archives PREPEND "${KAV_LIBPQ_DIR}/")
target_link_libraries(kav_libpq INTERFACE ${kav_libpq_archives}
  # What libpq uses of Windows, all of it DLLs that come with Windows: sockets, SSPI
  # authentication, the user's application data folder (for pgpass.conf), and the system's
  # random numbers (for SCRAM).
  ws2_32 secur32 shell32 advapi32)
add_library(PostgreSQL::PostgreSQL ALIAS kav_libpq)
