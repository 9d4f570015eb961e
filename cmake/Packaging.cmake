# `cmake --build build --target package` (make package): a Debian package of
# the install rules, its library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "The Kelvane developers")
set(CPACK_PACKAGE_CONTACT "The Kelvane developers <maintainers@kelvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make textures tile without visible seams")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvane shows a texture tiled two by two and reworks the pixels near its
edges (weighted seam, offset seam, speckle) until the seams disappear, or
removes the wrap-around jump without touching the detail (periodize), with
undo, redo and revert. It reads and writes TGA, PNG and TIFF at 8 and 16
bits, EXR, PSD, DDS, JPEG, WebP and bitmaps. kelvane-cli runs the same
operations over many files and whole material sets, keeping each file's depth
and alpha, and scores how visible the seams are.")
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
