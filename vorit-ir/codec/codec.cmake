# SPDX-License-Identifier: GPL-2.0-only
# The remote-control codec as a library of its own, included by vorit-ir's
# CMakeLists.txt and by the guest's test program (tests/target/guest), which
# builds it for the target. Every source of this folder is the codec's: a
# protocol is added by adding its file (and its rows in protocol_list.h).
# Its users see this folder only, and include protocol.h alone.
# Like rtsmon, nothing here may need the C++ runtime.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/runtime_free.cmake)
file(GLOB vorit_ir_codec_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(vorit_ir_codec STATIC ${vorit_ir_codec_sources})
target_include_directories(vorit_ir_codec PUBLIC ${CMAKE_CURRENT_LIST_DIR}
                           PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../include)
vorit_runtime_free(vorit_ir_codec)
