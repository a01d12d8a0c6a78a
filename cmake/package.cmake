# The Debian package: `cpack -G DEB` in a build tree (tests/package builds
# one without sanitizers).  Its library dependencies come from
# dpkg-shlibdeps; the Qt platform plugins are loaded, not linked, so they
# are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Who answers for the package: set it to your own address when you build
# one to hand out.
set(CORVANE_MAINTAINER "Corvane developers <corvane-devel@example.org>" CACHE STRING
    "the package's maintainer, as Name <address>")
set(CORVANE_HOMEPAGE "https://corvane.example.org/" CACHE STRING "the project's home page")
set(CPACK_PACKAGE_CONTACT "${CORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CORVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PROVIDES "mail-reader")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop mail client for a local UNIX mailbox")
set(CPACK_PACKAGE_DESCRIPTION
  "Corvane lists the messages of a local UNIX mailbox, shows a message through
the user's pager program, marks messages read, replied, deleted or saved, and
commits the marks by rewriting the mailbox without losing mail.  It saves
messages to files and other mailboxes, composes new mail, replies and
forwards through the user's editor program, and hands outgoing mail to the
system's sendmail interface with a copy in a sent-mail file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# corvane-send hands mail to /usr/sbin/sendmail; corvane-view opens
# attachments with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-mta | mail-transport-agent, xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "getmail6 | fetchmail")
set(CPACK_STRIP_FILES ON)


# The copyright file in the machine-readable form, and the changelog.
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(corvane-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
