# Writes OUT (a header defining VESK_REVISION) from the commit checked out in
# SRC, at every build; the file changes only when the commit does, so nothing
# is rebuilt otherwise. Outside a git checkout the revision is
# VESK_REVISION from the environment, or seven zeros (unknown).
set(revision "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SRC} rev-parse HEAD
                  OUTPUT_VARIABLE revision ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    set(revision "")
  endif()
endif()
if(NOT revision MATCHES "^[0-9a-f]+$")
  set(revision "$ENV{VESK_REVISION}")
endif()
if(NOT revision MATCHES "^[0-9a-fA-F]+$")
  set(revision "0000000")
endif()
set(text "// Made by cmake/revision.cmake at build time.\n#pragma once\n#define VESK_REVISION \"${revision}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
