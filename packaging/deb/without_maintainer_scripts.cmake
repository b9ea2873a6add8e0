# Run by CPack after it made the .debs (CPACK_POST_BUILD_SCRIPTS): takes out
# the postinst and postrm that CPack writes for any shared object under
# /usr/lib. They only call ldconfig, which has nothing to do for the
# plug-in's own folder, and a package with a postrm stays behind as
# "config-files" after apt-get remove. It also gives each loader's package
# its own synopsis.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/without-scripts)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} RESULT_VARIABLE extracted)
  if(NOT extracted EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${package}")
  endif()
  # A package's own scripts (deb/<package>/) stay.
  foreach(script postinst postrm)
    if(EXISTS ${tree}/DEBIAN/${script})
      file(READ ${tree}/DEBIAN/${script} text)
      if(text MATCHES "ldconfig" AND NOT text MATCHES "py3compile|py3clean")
        file(REMOVE ${tree}/DEBIAN/${script})
      endif()
    endif()
  endforeach()
  # CPack opens every package's description with the project's summary; a
  # loader's package has its own synopsis, the first line after it
  # (deb/loader_packages.cmake).
  file(READ ${tree}/DEBIAN/control control)
  if(NOT control MATCHES "(^|\n)Package: kelp\n")
    string(REPLACE "Description: ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n " "Description: " control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
                  OUTPUT_QUIET RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot pack ${package} again")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
