# Support of the Linux cross builds ("aarch64" and "s390x" presets), included
# at the end of project(tarrow): the target's packages that Debian cannot
# install beside the host's, unpacked into the build tree, and GoogleTest
# compiled for the target (googletest-source.cmake).
#
# The packages are fetched with `apt-get download`, which needs the target
# architecture in apt's lists (dpkg --add-architecture, then apt-get update;
# .ci/run does both), and unpacked with `dpkg -x`, which installs nothing. A
# build tree fetches them once; a changed package list fetches them again.

function(tarrow_unpack_target_packages)
  set(root ${TARROW_TARGET_PACKAGES_ROOT})
  set(stamp ${root}/packages.txt)
  string(JOIN " " wanted ${TARROW_TARGET_PACKAGES})
  if(EXISTS ${stamp})
    file(READ ${stamp} unpacked)
    if(unpacked STREQUAL wanted)
      return()
    endif()
  endif()

  set(debs ${CMAKE_BINARY_DIR}/target-debs)
  file(REMOVE_RECURSE ${root} ${debs})
  file(MAKE_DIRECTORY ${debs})
  list(TRANSFORM TARROW_TARGET_PACKAGES APPEND :${TARROW_DEB_ARCH} OUTPUT_VARIABLE qualified)
  message(STATUS "Fetching ${wanted} (${TARROW_DEB_ARCH})")
  execute_process(COMMAND apt-get download ${qualified}
                  WORKING_DIRECTORY ${debs} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(WARNING "apt-get download ${qualified} failed (does apt know the architecture? "
                    "dpkg --add-architecture ${TARROW_DEB_ARCH} && apt-get update):\n${err}")
    return()
  endif()
  file(GLOB files ${debs}/*.deb)
  foreach(deb IN LISTS files)
    execute_process(COMMAND dpkg -x ${deb} ${root} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg -x ${deb} failed")
    endif()
  endforeach()
  file(WRITE ${stamp} ${wanted})
endfunction()

if(TARROW_TARGET_PACKAGES)
  tarrow_unpack_target_packages()
endif()

if(DEFINED TARROW_TESTS AND NOT TARROW_TESTS)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/googletest-source.cmake)
