# Third-party libraries, all from Debian packages (tools/install-deps installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3 fftw3f)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(MAD REQUIRED IMPORTED_TARGET mad)

add_library(cadmira_deps INTERFACE)
target_link_libraries(cadmira_deps INTERFACE
  ZLIB::ZLIB BZip2::BZip2 PkgConfig::FFTW3 PkgConfig::FLAC PkgConfig::MAD Threads::Threads ${CMAKE_DL_LIBS})

# Image files: PNG through libpng 1.6, JPEG through libjpeg-turbo.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(cadmira_deps INTERFACE PNG::PNG JPEG::JPEG)

# Glyphs through FreeType.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(cadmira_deps INTERFACE PkgConfig::FREETYPE)

# Windows on X11 (library/platform/RPlatformX11): Xlib, XRandR for monitors, Xcursor for image cursors,
# XInput2 for touch screens.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xrandr xcursor xi)
target_link_libraries(cadmira_deps INTERFACE PkgConfig::X11)

# OpenGL on X11: GLX through libGL (Mesa), the extension entry points through GLEW, error texts
# through GLU. Only the GUI links them (platform/RPlatformGL is pulled in by the OpenGL drawer).
pkg_check_modules(GLX REQUIRED IMPORTED_TARGET glew glu gl)
add_library(cadmira_gl_deps INTERFACE)
target_link_libraries(cadmira_gl_deps INTERFACE PkgConfig::GLX)
