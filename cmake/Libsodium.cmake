# libsodium for the Windows build. Debian has no libsodium for mingw-w64, so
# scripts/lib/libsodium-source compiles it, static, from Debian's own source package of the
# libsodium that Debian 12 ships, with Debian's patches. Defines Sodium::Sodium.

# Where scripts/lib/libsodium-source keeps what it makes; the version is the one in that script.
set(KAV_LIBSODIUM_DIR "${kav_source_cache}/kav-libsodium/1.0.18-1+deb12u1"
    CACHE PATH "Folder with libsodium for the Windows build (scripts/lib/libsodium-source)")

foreach(file include/sodium.h lib/libsodium.a)
  if(NOT EXISTS "${KAV_LIBSODIUM_DIR}/${file}")
    message(FATAL_ERROR
      "libsodium for the Windows build: ${KAV_LIBSODIUM_DIR}/${file} is missing. "
      "Run scripts/lib/libsodium-source, which makes it from Debian's source package and "
      "prints its folder, then configure again with -DKAV_LIBSODIUM_DIR=<that folder> "
      "(scripts/test-windows and scripts/package do both).")
  endif()
endforeach()

add_library(kav_libsodium INTERFACE)
# Its headers are system ones, not held to the project's warnings; linked statically, they must
# not ask for a DLL's imports.
target_include_directories(kav_libsodium SYSTEM INTERFACE "${KAV_LIBSODIUM_DIR}/include")
target_compile_definitions(kav_libsodium INTERFACE SODIUM_STATIC)
# Its random numbers come from the system's (advapi32), a DLL that comes with Windows.
target_link_libraries(kav_libsodium INTERFACE "${KAV_LIBSODIUM_DIR}/lib/libsodium.a" advapi32)
add_library(Sodium::Sodium ALIAS kav_libsodium)
