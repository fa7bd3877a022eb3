# cpp-httplib for the Windows build. Debian has no cpp-httplib for mingw-w64, so the serve
# command compiles in the whole header that scripts/lib/httplib-source takes from Debian's own
# source package of the cpp-httplib that Debian 12 ships, with Debian's patches; Linux links
# Debian's shared library of the same version. Defines Httplib::Httplib.

# Where scripts/lib/httplib-source keeps what it makes; the version is the one in that script.
set(KAV_HTTPLIB_DIR "${kav_source_cache}/kav-httplib/0.11.4+ds-1+deb12u1"
    CACHE PATH "Folder with cpp-httplib's httplib.h for the Windows build (scripts/lib/httplib-source)")

if(NOT EXISTS "${KAV_HTTPLIB_DIR}/httplib.h")
  message(FATAL_ERROR
    "cpp-httplib for the Windows build: ${KAV_HTTPLIB_DIR}/httplib.h is missing. "
    "Run scripts/lib/httplib-source, which takes it from Debian's source package and prints "
    "its folder, then configure again with -DKAV_HTTPLIB_DIR=<that folder> "
    "(scripts/test-windows and scripts/package do both).")
endif()

add_library(kav_httplib INTERFACE)
# Its header is a system one, not held to the project's warnings.
target_include_directories(kav_httplib SYSTEM INTERFACE "${KAV_HTTPLIB_DIR}")
# Built as Debian builds it: poll (WSAPoll here), not select, whose sets are small on Windows.
target_compile_definitions(kav_httplib INTERFACE CPPHTTPLIB_USE_POLL)
# Its sockets are Windows' own (ws2_32), a DLL that comes with Windows.
target_link_libraries(kav_httplib INTERFACE ws2_32)
add_library(Httplib::Httplib ALIAS kav_httplib)
