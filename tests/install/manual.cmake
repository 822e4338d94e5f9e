# Installs the built tree into a scratch prefix and checks what a user gets
# beside the program: the man page renders with man -l, and the bash
# completion loads and completes options and their values.
# Inputs: BUILD_DIR, WORK_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/fresh_prefix.cmake)
set(prefix "${WORK_DIR}/prefix")
foreach(file bin/kestrin share/man/man1/kestrin.1 share/bash-completion/completions/kestrin
             share/zsh/site-functions/_kestrin share/fish/vendor_completions.d/kestrin.fish)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The man page: rendered without a warning, with the sections and options
# of --help.
execute_process(COMMAND env MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "${prefix}/share/man/man1/kestrin.1"
                RESULT_VARIABLE rc OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(rc OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man -l failed (${rc}): ${warnings}")
endif()
foreach(expected "NAME" "SYNOPSIS" "EXIT STATUS" "--quiet-zone N" "--rotate DEGREES" "row:N")
  string(FIND "${page}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the rendered man page lacks \"${expected}\":\n${page}")
  endif()
endforeach()
execute_process(COMMAND groff -man -Tutf8 -ww -z "${prefix}/share/man/man1/kestrin.1"
                RESULT_VARIABLE rc ERROR_VARIABLE warnings)
if(rc OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff warns about the man page (${rc}): ${warnings}")
endif()

# The bash completion: sourced by a plain bash, it completes a shortened
# option, the values of --format and --rotate, and leaves files to bash.
set(completion "${prefix}/share/bash-completion/completions/kestrin")
function(complete words expected)
  execute_process(
    COMMAND bash --norc --noprofile -c
            "source '${completion}' && COMP_WORDS=(${words}) && COMP_CWORD=$((\${#COMP_WORDS[@]} - 1)) && _kestrin && printf '%s\\n' \"\${COMPREPLY[@]}\""
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc OR NOT err STREQUAL "")
    message(FATAL_ERROR "bash completion failed for '${words}' (${rc}): ${err}")
  endif()
  if(NOT out STREQUAL "${expected}")
    message(FATAL_ERROR "completing '${words}' gave\n${out}instead of\n${expected}")
  endif()
endfunction()
complete("kestrin --quiet-z" "--quiet-zone\n")
complete("kestrin -f p" "png\npdf\n")
complete("kestrin --rotate 2" "270\n")
complete("kestrin --size 19x" "19x19\n19x19c\n")
complete("kestrin --compaction e" "exact\n")
complete("kestrin --set ModuleS" "ModuleSize=\n")
complete("kestrin se" "serve\n")
complete("kestrin serve --max-b" "--max-body\n")
complete("kestrin serve --listen 1" "\n")
complete("kestrin ver" "verify\n")
complete("kestrin verify --expect-b" "--expect-bytes\n")
execute_process(COMMAND bash --norc --noprofile -c "source '${completion}' && complete -p kestrin"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "-F _kestrin")
  message(FATAL_ERROR "the completion is not registered for kestrin: ${out}")
endif()

# zsh and fish, where installed, at least parse theirs.
find_program(zsh zsh)
if(zsh)
  execute_process(COMMAND ${zsh} -n "${prefix}/share/zsh/site-functions/_kestrin" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "zsh cannot parse _kestrin")
  endif()
endif()
find_program(fish fish)
if(fish)
  execute_process(COMMAND ${fish} --no-execute "${prefix}/share/fish/vendor_completions.d/kestrin.fish"
                  RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "fish cannot parse kestrin.fish")
  endif()
endif()
