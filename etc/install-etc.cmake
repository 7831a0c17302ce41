# SPDX-License-Identifier: GPL-2.0-only
# Run by cmake --install: the files of the configuration folder.
set(etc "${CMAKE_INSTALL_PREFIX}/etc")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc /etc)
endif()
set(src "${vorit_etc_source}")
file(INSTALL DESTINATION "${etc}/init.d" TYPE PROGRAM RENAME vorit-ir
     FILES "${src}/vorit-ir.init")
file(INSTALL DESTINATION "${etc}" TYPE FILE FILES "${src}/vorit-ir.conf")
file(INSTALL DESTINATION "${etc}/vorit-ir" TYPE FILE RENAME map
     FILES "${src}/map.sample")
file(INSTALL DESTINATION "${etc}/modprobe.d" TYPE FILE RENAME vorit.conf
     FILES "${src}/vorit.modprobe")
