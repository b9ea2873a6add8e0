# The .debs, split as Debian splits a library's plug-ins for other programs:
# kelp (the program, kelp.so and the files around them) and, from the native
# 64-bit build, one package for each image loader, each depending on kelp of
# the same version (the loaders load its /usr/lib/kelp/kelp.so) and on the
# libraries it links, as dpkg-shlibdeps finds them. A package's maintainer
# scripts, where it has any, are in deb/<package>/. Included by
# packaging/CMakeLists.txt; loaders/CMakeLists.txt names the loaders it built
# through kelp_packaged_loader(); a loader it did not
# build (a build without the tests and without that library) has no package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME kelp)
set(CPACK_DEBIAN_UNSPECIFIED_FILE_NAME kelp_${PROJECT_VERSION}_${KELP_DEBIAN_ARCHITECTURE}.deb)
set(CPACK_COMPONENTS_ALL Unspecified)

# The loaders are built only where loaders/CMakeLists.txt builds them, and
# packed only from a build for /usr: they load the kelp.so of the prefix they
# were built for (the linux64-package preset).
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING OR NOT KELP_POINTER_BITS EQUAL 64 OR KELP_SANITIZE)
  return()
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "packaging: the install prefix is not /usr: the .debs hold kelp alone, without the image loaders")
  return()
endif()

set(kelp_same_version "kelp (= ${PROJECT_VERSION})")
# component;package name;section;synopsis;description;other dependencies
set(kelp_loader_packages
  "gdk-pixbuf|kelp-gdk-pixbuf|graphics|Photo CD loader for gdk-pixbuf (kelp)|The gdk-pixbuf loader for Kodak Photo CD pictures (.pcd): GTK programs\\nsuch as Image Viewer (eog), and gdk-pixbuf-thumbnailer, open them at the\\nstored resolution that covers the size they ask for, upright.|"
  "qt5|kelp-qt5-image-formats-plugin|graphics|Photo CD image format plugin for Qt 5 (kelp)|The Qt 5 image format plugin for Kodak Photo CD pictures (.pcd): Qt 5\\nprograms such as Gwenview and Okular open them through QImageReader, at the\\nstored resolution that covers the scaled size asked for, upright.|"
  "qt6|kelp-qt6-image-formats-plugin|graphics|Photo CD image format plugin for Qt 6 (kelp)|The Qt 6 image format plugin for Kodak Photo CD pictures (.pcd): Qt 6\\nprograms open them through QImageReader, at the stored resolution that\\ncovers the scaled size asked for, upright.|"
  "python|python3-kelp-pillow|python|Photo CD plugin for Python Imaging Library (kelp)|kelp_pillow lets Pillow (python3-pil) open Kodak Photo CD pictures (.pcd)\\nat every stored resolution: after kelp_pillow.register(), Image.open gives\\nthe largest one upright, draft() and reduce() a smaller one, and info the\\npicture's date, film and scanner.|python3, python3-pil")
foreach(entry IN LISTS kelp_loader_packages)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  list(GET fields 2 section)
  list(GET fields 3 synopsis)
  list(GET fields 4 description)
  list(GET fields 5 other_dependencies)
  string(TOUPPER ${component} key)
  string(REPLACE "\\n" "\n" description "${description}")
  set(CPACK_DEBIAN_${key}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${key}_FILE_NAME ${package}_${PROJECT_VERSION}_${KELP_DEBIAN_ARCHITECTURE}.deb)
  set(CPACK_DEBIAN_${key}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${key}_DESCRIPTION "${synopsis}\n${description}")
  set(dependencies ${kelp_same_version})
  if(other_dependencies)
    string(APPEND dependencies ", ${other_dependencies}")
  endif()
  set(CPACK_DEBIAN_${key}_PACKAGE_DEPENDS "${dependencies}")
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${package})
    file(GLOB scripts ${CMAKE_CURRENT_LIST_DIR}/${package}/*)
    set(CPACK_DEBIAN_${key}_PACKAGE_CONTROL_EXTRA ${scripts})
    set(CPACK_DEBIAN_${key}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  set_property(GLOBAL PROPERTY KELP_PACKAGE_OF_${component} ${package})
endforeach()

# Called by loaders/CMakeLists.txt for each loader it built: `./run package`
# builds it (kelp_release), and its package's documentation folder is a link
# to kelp's, which it depends on at the same version (Debian policy 12.5).
function(kelp_packaged_loader target component)
  get_property(package GLOBAL PROPERTY KELP_PACKAGE_OF_${component})
  add_dependencies(kelp_release ${target})
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc\")
    file(CREATE_LINK kelp \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}\" SYMBOLIC)
  " COMPONENT ${component})
endfunction()
