# Checks that the build holds the seams between the stages: a small source that includes across a
# seam the wrong way does not compile where a real source of that stage would stand, and one that
# includes only what the stage may use does. Each probe is preprocessed (which is where an include
# is found or not) with the very command by which the build compiles a named source
# (compile_commands.json), up to the first error.
#   cmake -DBINARY_DIR=<build> -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch> -DMODULE=<ON|OFF>
#         -P stage_seams_test.cmake

# For every source of src/, the arguments by which the build compiles it, without its output and
# input, in command_<source>, and the folder it is compiled in, in directory_<source>.
file(READ "${BINARY_DIR}/compile_commands.json" commands)
string(JSON command_count LENGTH "${commands}")
math(EXPR last "${command_count} - 1")
foreach(i RANGE ${last})
  string(JSON entry GET "${commands}" ${i})
  string(JSON file GET "${entry}" file)
  string(FIND "${file}" "${SOURCE_DIR}/src/" at)
  if(NOT at EQUAL 0)
    continue()
  endif()
  string(LENGTH "${SOURCE_DIR}/src/" prefix)
  string(SUBSTRING "${file}" ${prefix} -1 source)
  string(JSON line GET "${entry}" command)
  string(JSON directory_${source} GET "${entry}" directory)
  separate_arguments(arguments UNIX_COMMAND "${line}")
  set(command_${source} "")
  set(skip_next FALSE)
  foreach(argument ${arguments})
    if(skip_next)
      set(skip_next FALSE)
    elseif(argument MATCHES "^-(o|c|MT|MF|MQ)$")
      set(skip_next TRUE)
    elseif(NOT argument MATCHES "^-(MD|MMD)$")
      list(APPEND command_${source} "${argument}")
    endif()
  endforeach()
endforeach()

set(probe_count 0)
# Preprocesses a source of the given #include lines as the source src/<as> would be, and tells how
# it went in `how`: found (every header is found), missing (a header is not found) or fenced (a
# header is one of RapidJSON's, shadowed for this source); the compiler's text in `text`.
function(compile_probe as how text)
  if(NOT DEFINED command_${as})
    message(FATAL_ERROR "src/${as} is not in ${BINARY_DIR}/compile_commands.json")
  endif()
  math(EXPR n "${probe_count} + 1")
  set(probe_count ${n} PARENT_SCOPE)
  set(source "${WORK_DIR}/probe_${n}.cpp")
  set(lines "")
  foreach(include ${ARGN})
    string(APPEND lines "#include ${include}\n")
  endforeach()
  file(WRITE "${source}" "${lines}")
  execute_process(COMMAND ${command_${as}} -E -Wfatal-errors -o "${source}.i" "${source}"
    WORKING_DIRECTORY "${directory_${as}}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${text} "exit ${code}:\n${out}${err}" PARENT_SCOPE)
  if(code EQUAL 0)
    set(${how} found PARENT_SCOPE)
  elseif(err MATCHES "RapidJSON is read only by")
    set(${how} fenced PARENT_SCOPE)
  elseif(err MATCHES "No such file|not found")
    set(${how} missing PARENT_SCOPE)
  else()
    set(${how} "another error" PARENT_SCOPE)
  endif()
endfunction()

# The includes, all in one source, are found where src/<as> stands.
function(allowed as)
  compile_probe(${as} how text ${ARGN})
  set(probe_count ${probe_count} PARENT_SCOPE)
  if(NOT how STREQUAL found)
    message(SEND_ERROR "src/${as} may include ${ARGN}, but they are not all found there (${how}), "
      "${text}")
  endif()
endfunction()

# The include, a spelling such as "resolve/columns.h" or <rapidjson/fwd.h>, does not compile where
# src/<as> stands, for the reason `expected`: missing (that very header is not found, as GCC and
# clang word it) or fenced (it is RapidJSON's, or reaches RapidJSON).
function(refused as expected include)
  compile_probe(${as} how text ${include})
  set(probe_count ${probe_count} PARENT_SCOPE)
  string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" header "${include}")
  set(named "${header}")
  if(expected STREQUAL missing)
    set(named "${header}: No such file|'${header}' file not found")
  endif()
  if(NOT how STREQUAL expected OR NOT text MATCHES "${named}")
    message(SEND_ERROR "#include ${include} where src/${as} stands: expected '${expected}', got "
      "'${how}', ${text}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The template stage: its own headers, the shared vocabulary and RapidJSON, nothing of the later
# stages.
allowed(template/plot_spec.cpp "\"template/spec_compiler.h\"" "\"common/tokens.h\""
  "<rapidjson/document.h>")
refused(template/plot_spec.cpp missing "\"resolve/columns.h\"")
refused(template/plot_spec.cpp missing "\"render/geometry.h\"")
refused(template/plot_spec.cpp missing "\"python/py_plot.h\"")
refused(template/plot_spec.cpp missing "\"request/request_pipeline.h\"")

# The render stage: neither the template nor resolution, and RapidJSON only where it reads the
# template's font entries.
allowed(render/cpu_renderer.cpp "\"render/draw_commands.h\"" "\"common/style_enums.h\"")
refused(render/cpu_renderer.cpp missing "\"template/text_spec.h\"")
refused(render/cpu_renderer.cpp missing "\"resolve/columns.h\"")
refused(render/cpu_renderer.cpp fenced "<rapidjson/fwd.h>")
refused(render/cpu_renderer.cpp missing "\"request/request_pipeline.h\"")
allowed(render/font_registration.cpp "\"render/font_registration.h\"" "<rapidjson/document.h>")
refused(render/font_registration.cpp missing "\"template/json_text.h\"")

# The resolve stage: the template's records and the render stage, never JSON, not even through a
# header of another stage.
allowed(resolve/figure.cpp "\"resolve/columns.h\"" "\"template/layer_spec.h\""
  "\"render/font_style.h\"" "\"common/data_category.h\"")
refused(resolve/figure.cpp fenced "<rapidjson/fwd.h>")
refused(resolve/figure.cpp fenced "<rapidjson/document.h>")
refused(resolve/figure.cpp fenced "\"template/spec_compiler.h\"")
refused(resolve/figure.cpp fenced "\"template/json_text.h\"")
refused(resolve/figure.cpp fenced "\"render/font_registration.h\"")
refused(resolve/figure.cpp missing "\"python/requests.h\"")
refused(resolve/figure.cpp missing "\"request/request_pipeline.h\"")

# The request stage drives the three below it and hands the template document on, never the
# module.
allowed(request/request_pipeline.cpp "\"template/spec_compiler.h\"" "\"resolve/figure.h\""
  "\"render/request_text_engine.h\"" "\"common/tokens.h\"" "<rapidjson/document.h>")
refused(request/request_pipeline.cpp missing "\"python/py_plot.h\"")

# The module drives the request and reads JSON.
if(MODULE)
  allowed(python/requests.cpp "\"request/request_pipeline.h\"" "\"template/spec_compiler.h\""
    "\"resolve/columns.h\"" "\"render/font_registration.h\"")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
