# Third-party libraries, all from Debian packages (tools/install-deps installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3 fftw3f)

add_library(cadmira_deps INTERFACE)
target_link_libraries(cadmira_deps INTERFACE
  ZLIB::ZLIB BZip2::BZip2 PkgConfig::FFTW3 Threads::Threads ${CMAKE_DL_LIBS})
