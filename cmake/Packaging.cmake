# `cmake --build build --target package` (make package): a Debian package of
# the install rules, its library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "The Kelvane developers")
set(CPACK_PACKAGE_CONTACT "The Kelvane developers <maintainers@kelvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make textures tile without visible seams")
# The description's formats come from the formats table at build time
# (data/formats.txt); cpack fills them in and wraps the text
# (cmake/PackageDescription.cmake).
set(KELVANE_PACKAGE_DESCRIPTION
    "Kelvane shows a texture tiled two by two and reworks the pixels near its edges (weighted seam, offset seam, speckle) until the seams disappear, or removes the wrap-around jump without touching the detail (periodize), with undo, redo and revert. FORMATS_SENTENCE kelvane-cli runs the same operations over many files and whole material sets, keeping each file's depth and alpha, and scores how visible the seams are.")
set(KELVANE_FORMATS_FILE ${PROJECT_BINARY_DIR}/data/formats.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/PackageDescription.cmake.in ${PROJECT_BINARY_DIR}/PackageDescription.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/PackageDescription.cmake)
set(CPACK_PACKAGE_HOMEPAGE_URL "${KELVANE_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plug-ins the libraries load at run time, which dpkg-shlibdeps cannot see:
# the image formats beyond Qt's own (TIFF, WebP, TGA) and more platforms.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

include(CPack)
