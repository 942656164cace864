# SPDX-License-Identifier: Apache-2.0
# Formats the manual page with every groff warning on; any message fails the check.
#   cmake -DGROFF=groff -DPAGE=build/doc/quarndel.1 -P cmake/check_manual.cmake
execute_process(COMMAND ${GROFF} -ww -man -Tutf8 ${PAGE}
                OUTPUT_QUIET
                ERROR_VARIABLE messages
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  message(FATAL_ERROR "groff -ww -man -Tutf8 ${PAGE} ended with status ${status}:\n${messages}")
endif()
message(STATUS "${PAGE} formats without warnings")
