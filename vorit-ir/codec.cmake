# SPDX-License-Identifier: GPL-2.0-only
# The remote-control codec as a library of its own, included by this
# folder's CMakeLists.txt and by the guest's test program
# (tests/target/guest), which builds it for the target.
# Like rtsmon, nothing here may need the C++ runtime.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/runtime_free.cmake)
set(vorit_ir_codec_sources durations.cpp jvc.cpp manchester.cpp nec.cpp
                           protocol.cpp pulse_distance.cpp rc5.cpp rc6.cpp
                           rcmm.cpp sanyo.cpp sharp.cpp sony.cpp)
list(TRANSFORM vorit_ir_codec_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(vorit_ir_codec STATIC ${vorit_ir_codec_sources})
target_include_directories(vorit_ir_codec PUBLIC ${CMAKE_CURRENT_LIST_DIR}
                           PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../include)
vorit_runtime_free(vorit_ir_codec)
