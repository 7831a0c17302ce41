# SPDX-License-Identifier: GPL-2.0-only
# Our warnings, for the project and the guests' own CMake projects alike. On
# in our scripts and CI only: another compiler or build type may warn where
# ours do not, and must not fail a user's build for it.
option(VORIT_WERROR "Treat warnings as errors (our scripts and CI)" OFF)
add_compile_options(-Wall -Wextra)
if(VORIT_WERROR)
  add_compile_options(-Werror)
endif()
