# What `cmake --install` puts in place besides the program: the inflate
# library with its C header tarrow.h and the C++ one over it, tarrow.hpp
# (both at include/), a CMake package
# (find_package(tarrow) gives tarrow::inflate, and tarrow::zlib where it is
# built) and the pkg-config files tarrow-inflate.pc and tarrow-zlib.pc. Both carry the project version, and both are relocatable:
# they find the library relative to where they are installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARROW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarrow)

# Installed programs find an installed shared library from their own place,
# whatever the prefix (a RUNPATH relative to bin/, where tool/ and
# examples/zcat/ install them); build-tree programs keep the build tree's.
# Windows finds the DLL beside them in bin/.
if(BUILD_SHARED_LIBS AND NOT WIN32)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(TARROW_RUNPATH "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH TARROW_BIN_TO_LIB /prefix/bin /prefix/${CMAKE_INSTALL_LIBDIR})
    if(APPLE)
      set(TARROW_RUNPATH "@loader_path/${TARROW_BIN_TO_LIB}")
    else()
      set(TARROW_RUNPATH "$ORIGIN/${TARROW_BIN_TO_LIB}")
    endif()
  endif()
  set_target_properties(tarrow tarrow-zcat PROPERTIES INSTALL_RPATH "${TARROW_RUNPATH}")
endif()

# The runtime that the library's C++ code calls (operator new, exceptions,
# the math library, threads), which a program linked by a C compiler lacks:
# the C++ compiler's own link libraries less the C compiler's. A static
# library carries them in its package, for CMake's C links and for
# pkg-config --static; a shared one has them as its own dependencies.
find_package(Threads REQUIRED)
target_link_libraries(inflate PRIVATE Threads::Threads)
enable_language(C)
set(TARROW_CXX_RUNTIME ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM TARROW_CXX_RUNTIME ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_DUPLICATES TARROW_CXX_RUNTIME)
if(NOT BUILD_SHARED_LIBS)
  foreach(lib IN LISTS TARROW_CXX_RUNTIME)
    target_link_libraries(inflate INTERFACE $<$<NOT:$<LINK_LANGUAGE:CXX>>:${lib}>)
  endforeach()
endif()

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
set(TARROW_PC_LIBS_PRIVATE "")
foreach(lib IN LISTS TARROW_CXX_RUNTIME)
  string(APPEND TARROW_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND TARROW_PC_LIBS_PRIVATE " ${CMAKE_THREAD_LIBS_INIT}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarrow-inflate.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/tarrow-inflate.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarrow-inflate.pc DESTINATION ${TARROW_PC_DIR})
if(TARGET tarrow-zlib)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tarrow-zlib.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/tarrow-zlib.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarrow-zlib.pc DESTINATION ${TARROW_PC_DIR})
endif()
