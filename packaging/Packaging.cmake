# Installing and packaging. `cmake --install` lays the program out in the usual prefix: the binary in bin/, the
# default page in share/velunar/, the desktop entry, its icon and the AppStream metainfo; `cpack -G DEB` makes the
# Debian package of the same tree.
include(GNUInstallDirs)

set(VELUNAR_APP_ID th.velunar.Velunar)
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)

# The program looks for its page as ../share/velunar/rep01.svg from its own folder, so the two must keep that shape.
cmake_path(RELATIVE_PATH CMAKE_INSTALL_DATADIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR} OUTPUT_VARIABLE _data_from_bin)
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}" OR NOT _data_from_bin STREQUAL "../share")
    message(WARNING "CMAKE_INSTALL_BINDIR=${CMAKE_INSTALL_BINDIR} and CMAKE_INSTALL_DATADIR=${CMAKE_INSTALL_DATADIR}: "
                    "the installed program will not find share/velunar/rep01.svg and prints its built-in page")
endif()

install(TARGETS velunar velunar-read RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/report/rep01.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/velunar)
# For web developers: the client module of the local link and a page that fills a form with it. The module's one
# source is in the extension's folder, which the extension's worker is built on and cannot reach out of.
install(FILES ${PROJECT_SOURCE_DIR}/web/extension/velunar-client.js ${PROJECT_SOURCE_DIR}/src/weblink/web/example.html
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velunar/web)
# The browser extension, loadable unpacked from there as it stands (it has no build step).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/web/extension DESTINATION ${CMAKE_INSTALL_DATADIR}/velunar/web)
install(FILES ${_packaging}/${VELUNAR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/${VELUNAR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The same file the windows show as their icon (src/ui compiles it in).
install(FILES ${_packaging}/${VELUNAR_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The headless agent as a systemd user unit, not enabled: the README says when and how to enable it.
# Its RestartPreventExitStatus= is the status the agent ends with when the link's port is taken.
configure_file(${_packaging}/velunar-agent.service.in ${CMAKE_BINARY_DIR}/packaging/velunar-agent.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/velunar-agent.service DESTINATION lib/systemd/user)
# The administrator's settings file, every line commented out, where the program looks for it. Only in the
# package (a component outside "all"): `cmake --install --prefix DIR` must not write to /etc. A conffile, so an
# administrator's edits survive an upgrade.
install(FILES ${_packaging}/velunar-managed.INI DESTINATION /etc/xdg/velunar RENAME velunar.INI
        COMPONENT managed EXCLUDE_FROM_ALL)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "/etc/xdg/velunar/velunar.INI\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
set(CPACK_COMPONENTS_ALL Unspecified managed)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# The MIT licence, where Debian keeps each package's copyright and licence.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velunar RENAME copyright)

set(CPACK_PACKAGE_NAME velunar)
set(CPACK_PACKAGE_VENDOR "VELUNAR")
set(CPACK_PACKAGE_CONTACT "VELUNAR developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Thai national ID smart card reader")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY velunar)
set(CPACK_STRIP_FILES ON)
# `package_source` packs the work tree without the history and the build folders.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/node_modules/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's long description, in lines short enough for apt; the summary above becomes its first line.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "VELUNAR reads Thai national ID smart cards through any PC/SC card reader,\n"
    "read only, shows the holder's data and photograph, and hands them on: a QR\n"
    "code of any field, a printed page from an SVG template, a data log with the\n"
    "saved photographs, and Fill Form, which types the data into whatever window\n"
    "has the focus. Its interface is Thai, with English captions.\n"
    "Licence: MIT.")
# The linked libraries come from dpkg-shlibdeps. The rest is used at run time only: the PC/SC library is opened
# with dlopen and talks to pcscd, Qt's X11 platform plugin draws the windows, Qt's SVG icon engine (in libqt6svg6)
# draws the pictures, Loma and libthai set Thai text.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpcsclite1, pcscd, qt6-qpa-plugins, libqt6svg6, fonts-thai-tlwg, libthai0")
# Printing to a printer needs a CUPS service; saving the page as PDF does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups")

include(CPack)
