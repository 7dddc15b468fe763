# Run by cmake --install: installs the package kestrel where the Python of the install prefix
# looks for it. Debian's interpreter reads lib/python3/dist-packages under /usr (its own
# packages) and lib/python3.X/dist-packages under /usr/local; any other prefix (a user's
# ~/.local, a virtual environment, a folder of one's own) is read through
# lib/python3.X/site-packages, as for every other Python. The prefix is the one of this
# install (cmake --install --prefix), not the one of the configure.
if(KESTREL_PYTHON_INSTALL_DIR)
  set(dir "${KESTREL_PYTHON_INSTALL_DIR}")
else()
  cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
  if(prefix STREQUAL "/usr")
    set(dir "lib/python3/dist-packages")
  elseif(prefix STREQUAL "/usr/local")
    set(dir "lib/python${KESTREL_PYTHON_VERSION}/dist-packages")
  else()
    set(dir "lib/python${KESTREL_PYTHON_VERSION}/site-packages")
  endif()
endif()
if(IS_ABSOLUTE "${dir}")
  set(destination "${dir}/kestrel")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${dir}/kestrel")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES ${KESTREL_PYTHON_FILES})
file(INSTALL DESTINATION "${destination}" TYPE MODULE FILES "${KESTREL_PYTHON_MODULE}")
# The HDF helper beside the module, where the module looks for it first: a package installed
# under another prefix than the one configured still reads and writes NeXus files.
file(INSTALL DESTINATION "${destination}" TYPE PROGRAM FILES "${KESTREL_HDF_HELPER_FILE}")
file(RPATH_REMOVE FILE "$ENV{DESTDIR}${destination}/kestrel-hdf")
# As install(TARGETS) does: the build tree's library path has no use once installed.
get_filename_component(module "${KESTREL_PYTHON_MODULE}" NAME)
file(RPATH_REMOVE FILE "$ENV{DESTDIR}${destination}/${module}")
