# Run by CPack after the packages are made (CPACK_POST_BUILD_SCRIPTS). The debug symbols
# package that CPack 3.25 writes lists its files in md5sums with the staging directory's
# absolute path and has no documentation directory; this rewrites md5sums with the paths dpkg
# expects and points /usr/share/doc/mirvale-dbgsym at the documentation of mirvale (which the
# package depends on in exactly its version), as Debian's own debug symbols packages do.
# Compressed fast: the symbols are large and the package test makes them every run.
cmake_minimum_required(VERSION 3.22)

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(dir ${package}.tree)
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND dpkg-deb -R ${package} ${dir} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "MirvaleDbgsymFixup: cannot unpack ${package}")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/usr/*)
  list(SORT files)
  set(sums "")
  foreach(f IN LISTS files)
    if(NOT IS_SYMLINK ${dir}/${f})
      file(MD5 ${dir}/${f} md5)
      string(APPEND sums "${md5}  ${f}\n")
      file(CHMOD ${dir}/${f} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
  file(WRITE ${dir}/DEBIAN/md5sums "${sums}")
  file(MAKE_DIRECTORY ${dir}/usr/share/doc)
  file(CREATE_LINK mirvale ${dir}/usr/share/doc/mirvale-dbgsym SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z1 -b ${dir} ${package}
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "MirvaleDbgsymFixup: cannot rebuild ${package}")
  endif()
  file(REMOVE_RECURSE ${dir})
endforeach()
