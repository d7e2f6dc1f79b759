# The libraries the native programs take from the system, compiled for the web
# from Debian's own sources of the same versions (hosts/web/sources.sh puts
# them in LUMIVEX_WEB_SOURCES): zlib and libpng as PNG::PNG, so that the page
# and the node replay write a snapshot byte for byte as the native programs
# do, and giflib as GIF::GIF.
set(LUMIVEX_WEB_SOURCES "${CMAKE_BINARY_DIR}/third-party" CACHE PATH
  "Debian's sources of zlib, libpng and giflib (hosts/web/sources.sh)")
set(lvsrc ${LUMIVEX_WEB_SOURCES})
enable_language(C)
if(NOT EXISTS ${lvsrc}/zlib/deflate.c OR NOT EXISTS ${lvsrc}/libpng/pngwrite.c)
  message(FATAL_ERROR "No zlib and libpng sources in ${lvsrc}: run hosts/web/sources.sh ${lvsrc} (./lumivex.sh web does)")
endif()

add_library(lvzlib STATIC
  ${lvsrc}/zlib/adler32.c ${lvsrc}/zlib/compress.c ${lvsrc}/zlib/crc32.c ${lvsrc}/zlib/deflate.c
  ${lvsrc}/zlib/infback.c ${lvsrc}/zlib/inffast.c ${lvsrc}/zlib/inflate.c ${lvsrc}/zlib/inftrees.c
  ${lvsrc}/zlib/trees.c ${lvsrc}/zlib/uncompr.c ${lvsrc}/zlib/zutil.c)
target_include_directories(lvzlib SYSTEM PUBLIC ${lvsrc}/zlib)
target_compile_options(lvzlib PRIVATE -w)
target_compile_definitions(lvzlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H)

# libpng's configuration is the one its own build makes by default.
set(lvpngconf ${CMAKE_BINARY_DIR}/libpng-conf)
configure_file(${lvsrc}/libpng/scripts/pnglibconf.h.prebuilt ${lvpngconf}/pnglibconf.h COPYONLY)
add_library(lvpng STATIC
  ${lvsrc}/libpng/png.c ${lvsrc}/libpng/pngerror.c ${lvsrc}/libpng/pngget.c ${lvsrc}/libpng/pngmem.c
  ${lvsrc}/libpng/pngpread.c ${lvsrc}/libpng/pngread.c ${lvsrc}/libpng/pngrio.c ${lvsrc}/libpng/pngrtran.c
  ${lvsrc}/libpng/pngrutil.c ${lvsrc}/libpng/pngset.c ${lvsrc}/libpng/pngtrans.c ${lvsrc}/libpng/pngwio.c
  ${lvsrc}/libpng/pngwrite.c ${lvsrc}/libpng/pngwtran.c ${lvsrc}/libpng/pngwutil.c)
target_include_directories(lvpng SYSTEM PUBLIC ${lvsrc}/libpng ${lvpngconf})
target_compile_options(lvpng PRIVATE -w)
target_link_libraries(lvpng PUBLIC lvzlib)
add_library(ZLIB::ZLIB ALIAS lvzlib)
add_library(PNG::PNG ALIAS lvpng)
# find_package(PNG) and find_package(GIF) then find these and keep the targets.
set(ZLIB_INCLUDE_DIR ${lvsrc}/zlib CACHE PATH "" FORCE)
set(ZLIB_LIBRARY lvzlib CACHE STRING "" FORCE)
set(PNG_PNG_INCLUDE_DIR ${lvsrc}/libpng CACHE PATH "" FORCE)
set(PNG_LIBRARY lvpng CACHE STRING "" FORCE)

if(EXISTS ${lvsrc}/giflib/egif_lib.c)
  add_library(lvgiflib STATIC
    ${lvsrc}/giflib/dgif_lib.c ${lvsrc}/giflib/egif_lib.c ${lvsrc}/giflib/gifalloc.c ${lvsrc}/giflib/gif_err.c
    ${lvsrc}/giflib/gif_font.c ${lvsrc}/giflib/gif_hash.c ${lvsrc}/giflib/openbsd-reallocarray.c
    ${lvsrc}/giflib/quantize.c)
  target_include_directories(lvgiflib SYSTEM PUBLIC ${lvsrc}/giflib)
  target_compile_options(lvgiflib PRIVATE -w)
  add_library(GIF::GIF ALIAS lvgiflib)
  set(GIF_INCLUDE_DIR ${lvsrc}/giflib CACHE PATH "" FORCE)
  set(GIF_LIBRARY lvgiflib CACHE STRING "" FORCE)
endif()
