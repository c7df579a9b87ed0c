# Read by cpack for each generator, before it installs into its staging
# tree. Debian keeps games' programs in /usr/games, and a package of
# section games with programs in /usr/bin is refused by lintian.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(ENV{KREL_LINK_DIR} games)
endif()
