# Packages for download, made by `cpack` in the build folder:
# - a Windows build gives quorvale-<version>-win64.zip, one folder holding
#   quorvale.exe, README.txt, LICENSE.txt and the manual page as
#   quorvale-manual.txt, all text with CRLF line ends for Notepad;
# - a Linux build gives quorvale_<version>_<arch>.deb, installing
#   /usr/bin/quorvale, the manual page and the copyright and changelog files.
set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_VENDOR "Quorvale authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "GEDCOM filter rewriting non-standard constructs into standard GEDCOM")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  # The texts beside quorvale.exe, made when the program is built; the
  # manual page needs groff to become text.
  set(texts "${PROJECT_SOURCE_DIR}/packaging/README-windows.txt|README.txt"
            "${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.txt")
  find_program(QUORVALE_GROFF groff)
  if(QUORVALE_GROFF)
    list(APPEND texts "${QUORVALE_MANUAL}|quorvale-manual.txt")
  else()
    message(STATUS "groff not found (apt-get install groff-base): "
                   "the Windows package goes without quorvale-manual.txt")
  endif()
  set(made)
  foreach(pair IN LISTS texts)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    set(groff)
    if(source MATCHES "[.]1$")
      set(groff "-DGROFF=${QUORVALE_GROFF}")
    endif()
    set(text "${PROJECT_BINARY_DIR}/windows/${name}")
    add_custom_command(
      OUTPUT "${text}"
      COMMAND "${CMAKE_COMMAND}" "-DIN=${source}"
              "-DOUT=${text}" "-DVERSION=${PROJECT_VERSION}" ${groff}
              -P "${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake"
      DEPENDS "${source}"
              "${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake"
      COMMENT "Writing ${name} for Windows")
    list(APPEND made "${text}")
  endforeach()
  add_custom_target(windows_texts ALL DEPENDS ${made})
  install(FILES ${made} DESTINATION . COMPONENT program)
else()
  set(CPACK_GENERATOR DEB)
  set(QUORVALE_DEB_MAINTAINER "Quorvale authors <authors@quorvale.invalid>"
      CACHE STRING "Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVALE_DEB_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION
"Quorvale reads a GEDCOM genealogy file and turns the non-standard constructs
that many genealogy programs write into standard GEDCOM: the custom event
tags _MILT, _DEG and _MDCL become EVEN events, ALIA lines under a person's
NAME line become NICK lines,
free-form dates become date phrases, modifiers, periods and ranges, and all
repository pointers go to one repository record. Every other line passes
through byte for byte, at any length.

It runs as a filter, with file names as arguments (quorvale in.ged out.ged)
or a GEDCOM file on standard input (quorvale <in.ged >out.ged), writing
GEDCOM only and its messages on standard error; or, started without
arguments at a terminal, it prompts for a command line on which < and > name
the input and output files, as on the Windows console where it runs the same
way.")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

  # A stripped install (the package's) strips as Debian does, the compilers'
  # notes included.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(
      COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvale\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT program)

  # The package takes the program, not the plain manual page: Debian wants
  # it compressed, and wants a copyright file and a changelog beside it.
  # Those are made when the program is built and installed only for the
  # package (their component is left out of a plain `cmake --install`).
  find_program(QUORVALE_GZIP gzip REQUIRED)
  set(debian "${PROJECT_BINARY_DIR}/debian")
  add_custom_command(
    OUTPUT "${debian}/quorvale.1.gz" "${debian}/changelog.gz"
           "${debian}/copyright"
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "-DMANUAL=${QUORVALE_MANUAL}"
            "-DOUT_DIR=${debian}" "-DGZIP=${QUORVALE_GZIP}"
            -P "${PROJECT_SOURCE_DIR}/cmake/debian_files.cmake"
    DEPENDS "${QUORVALE_MANUAL}"
            "${PROJECT_SOURCE_DIR}/cmake/debian/changelog"
            "${PROJECT_SOURCE_DIR}/LICENSE"
            "${PROJECT_SOURCE_DIR}/cmake/debian_files.cmake"
    COMMENT "Writing the Debian package's manual page, changelog, copyright")
  add_custom_target(debian_files ALL
    DEPENDS "${debian}/quorvale.1.gz" "${debian}/changelog.gz"
            "${debian}/copyright")
  install(FILES "${debian}/quorvale.1.gz"
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT debian EXCLUDE_FROM_ALL)
  # Lintian's remarks that do not hold for this package, each with its reason.
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME quorvale COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES "${debian}/copyright" "${debian}/changelog.gz"
          DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${PROJECT_BINARY_DIR};quorvale;program;/"
      "${PROJECT_BINARY_DIR};quorvale;debian;/")

  # Each release gets an entry in the changelog, newest first.
  file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/debian/changelog" newest
       LIMIT_COUNT 1)
  if(NOT newest MATCHES "^quorvale \\(${PROJECT_VERSION}\\) ")
    message(WARNING "cmake/debian/changelog has no entry for "
                    "${PROJECT_VERSION} at the top")
  endif()
endif()

include(CPack)
