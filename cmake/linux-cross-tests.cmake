# Support of the Linux cross builds, included at the end of project(tarrow):
# the target packages that cannot be installed beside the host's, fetched
# with apt-get download and unpacked with dpkg -x (which installs nothing),
# once per build tree, and GoogleTest for the target (docs/building.md).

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
