# A Debian package through CPack: `cpack -G DEB` in the build folder, or
# scripts/package, which builds and packages into dist/.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaline)
set(CPACK_PACKAGE_VENDOR "The Tessaline AI developers")
set(CPACK_PACKAGE_CONTACT "The Tessaline AI developers <maintainers@tessaline.ai>" CACHE STRING
  "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Explain, fix and review code with a local language model")
set(CPACK_PACKAGE_DESCRIPTION
  "Tessaline AI explains, bug-fixes and reviews Python, C and C++ code with a language model
that runs on your own machine through the Ollama model server. Users sign in against
an account store (MongoDB); tessaline-accounts adds and manages those accounts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSALINE_HOMEPAGE})
# Libraries the programs link come from dpkg-shlibdeps. What they only reach at
# run time is named here: the system's certificate authorities, which verify
# the account store's certificate.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
# Recommended, for what the program shows and where it runs: the
# interface's texts carry emoji, and Qt needs its Wayland plugin to run
# natively on a Wayland desktop (without it, it falls back to X11).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, qt6-wayland")
# Two links (the sign-up page, the Ollama download page) open the browser
# through QDesktopServices, which asks xdg-open and otherwise $BROWSER or a
# browser it knows by name. Every desktop has xdg-open already; recommending
# it here would bring in its own recommendations too (Perl libraries, X
# tools, a terminal emulator: some fifty packages) for one command. When no
# browser opens, the program shows the address instead.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
include(CPack)
