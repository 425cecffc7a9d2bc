# The layer check on a small tree that breaks each rule once: it must refuse
# exactly these includes and no others (a listed coupling, a generated
# header, platform/ from game code, backend headers in their own unit, a part
# including one below it, an unlisted part and the top of platform/ pass).
#   cmake -DCHECK=cmake/check_layers.cmake -DFIXTURE=tests/layers/fixture -P this file
get_filename_component(FIXTURE "${FIXTURE}" ABSOLUTE)
execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${FIXTURE} -P ${CHECK}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(APPEND out "${err}")
if(code EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that crosses the layers:\n${out}")
endif()
set(expected
  "platform/core/engine.h: includes session/keys.h: platform/core may not reach into session"
  "runner/runner_movement.cpp: includes platform/physics/world.h, which is private to platform/physics"
  "runner/runner_movement.cpp: includes geo/anchor.h: runner may not reach into geo"
  "runner/runner_movement.cpp: includes <sqlite3.h>, a backend header only platform/prefs, platform/clouddb may use"
  "geo/anchor.h: includes tickets/ticket.h: geo may not reach into tickets"
  "session/keys.h: includes runner/runner.h: session may not reach into runner"
  "hub/avatar/wall_run_ctrl.h: includes runner/runner.h: hub/avatar may not reach into runner"
  "frontend/draw.cpp: includes runner/runner.h: frontend may not reach into runner"
  "runner/runner_movement.cpp: includes platform/core/files.h, which only platform/ and app/ may use"
  "platform/core/files.h: includes platform/prefs/prefs.h: platform/core sits below platform/prefs in platform's order"
)
foreach(line IN LISTS expected)
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not refused: ${line}\nthe check said:\n${out}")
  endif()
endforeach()
list(LENGTH expected n)
if(NOT out MATCHES "${n} include\\(s\\) cross the layers")
  message(FATAL_ERROR "expected exactly ${n} refusals; the check said:\n${out}")
endif()
