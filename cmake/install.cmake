# What `cmake --install` puts in place besides the program: the inflate
# library with its C header tarrow.h and the C++ one over it, tarrow.hpp
# (both at include/), a CMake package
# (find_package(tarrow) gives tarrow::inflate, and tarrow::zlib where it is
# built) and the pkg-config files tarrow-inflate.pc and tarrow-zlib.pc. Both carry the project version, and both are relocatable:
# they find the library relative to where they are installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARROW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarrow)

install(TARGETS inflate EXPORT tarrowTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# libtarrow-zlib, where it is built (Linux): tarrow::zlib (shared) and
# tarrow::zlib-static, with tarrow-zlib.pc.
if(TARGET tarrow-zlib)
  install(TARGETS tarrow-zlib tarrow-zlib-static EXPORT tarrowTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(EXPORT tarrowTargets NAMESPACE tarrow:: DESTINATION ${TARROW_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tarrowConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tarrowConfig.cmake INSTALL_DESTINATION ${TARROW_CMAKE_DIR})
# Within a major version, a newer release keeps the interface of an older one.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarrowConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarrowConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tarrowConfigVersion.cmake
        DESTINATION ${TARROW_CMAKE_DIR})

# The .pc file names its folders from its own place (${pcfiledir}), so it
# holds wherever --prefix puts it.
set(TARROW_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
string(REGEX REPLACE "[^/]+" ".." TARROW_PC_UP "${TARROW_PC_DIR}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TARROW_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TARROW_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# A Windows DLL's users import its symbols (tarrow.h).
set(TARROW_PC_CFLAGS "")
if(BUILD_SHARED_LIBS AND WIN32)
  set(TARROW_PC_CFLAGS " -DTARROW_DLL")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarrow-inflate.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/tarrow-inflate.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarrow-inflate.pc DESTINATION ${TARROW_PC_DIR})
if(TARGET tarrow-zlib)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tarrow-zlib.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/tarrow-zlib.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarrow-zlib.pc DESTINATION ${TARROW_PC_DIR})
endif()
