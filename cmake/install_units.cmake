# Installs the systemd units for the prefix the install is for (given at configure time or
# to `cmake --install --prefix`): their ExecStart names the binary installed there, and they go
# where systemd looks for units of that prefix. Run by install(SCRIPT); ZOQ_UNIT_SOURCES names
# the unit files.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(unit_dir /lib/systemd/system)  # Debian's own units
elseif(prefix STREQUAL "/usr/local")
  set(unit_dir /usr/local/lib/systemd/system)
else()
  set(unit_dir /etc/systemd/system)
endif()
foreach(unit IN LISTS ZOQ_UNIT_SOURCES)
  file(READ "${unit}" text)
  string(REPLACE "/usr/bin/zoq-" "${prefix}/bin/zoq-" text "${text}")
  get_filename_component(name "${unit}" NAME)
  set(target "$ENV{DESTDIR}${unit_dir}/${name}")
  message(STATUS "Installing: ${target}")
  file(WRITE "${target}" "${text}")
endforeach()
