# Runs inside CPack after the install step, before the package is made, for
# the Debian and the RPM package alike: the manual page and the changelog
# compressed, the copyright and changelog under /usr/share/doc/<package>, as
# Debian wants them and as RPM takes them (the copyright as the licence).
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB pages "${root}/share/man/man1/*.1")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_VECLOAD_PACKAGING_DIR}/debian/copyright" "${CPACK_VECLOAD_PACKAGING_DIR}/debian/changelog"
     DESTINATION "${doc}")
execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
