# Writes a manual page from a program's help text, compressed with gzip -9n.
#   cmake -DNAME=mirvale-cli -DOUTPUT=mirvale-cli.1.gz -DVERSION=5.6.0 -DDATE=2026-12-14
#         (-DPROGRAM=path/to/program | -DINPUT=help.txt) -P MirvaleManPage.cmake
# With PROGRAM the text is what `PROGRAM --help` prints, so the page and the help never differ.
#
# The help text's layout (what mirvale-cli --help prints, and docs/man/*.txt):
#   Usage: NAME ARGS          first line: the synopsis
#   One-line summary          second line: the NAME section's text
#   paragraphs                the description, until the first heading
#   Heading:                  a line of letters and spaces ending in ':' starts a section
#     term                    an item: two spaces, then the term (a command, option, file)
#         text                its text, indented by six spaces, on as many lines as needed
#   paragraphs                text at column 0 inside a section

cmake_minimum_required(VERSION 3.22)

foreach(var NAME OUTPUT VERSION DATE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "MirvaleManPage: ${var} is not set")
  endif()
endforeach()

if(DEFINED PROGRAM)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                          ${PROGRAM} --help
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "MirvaleManPage: ${PROGRAM} --help failed (${rc}): ${errors}")
  endif()
else()
  file(READ ${INPUT} text)
endif()

# Roff needs its escape character escaped; CMake lists need ';' and brackets kept out of the way.
string(REPLACE "\\" "\\e" text "${text}")
string(REPLACE ";" "%SEMI%" text "${text}")
string(REPLACE "[" "%LB%" text "${text}")
string(REPLACE "]" "%RB%" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

# An option, a command word: bold; a placeholder in capitals: italic; hyphens as \-.
function(_man_term term section out)
  if(section MATCHES "^(COMMANDS|OPTIONS|SYNOPSIS)$")
    string(REPLACE " " ";" tokens "${term}")
    set(result "")
    foreach(token IN LISTS tokens)
      if(token MATCHES "\"")
        # part of a quoted example such as "yyyy-MM-dd HH:mm:ss": as it is
      elseif(token MATCHES "^((%LB%|[(|])*)(--?[A-Za-z][A-Za-z0-9-]*)(.*)$")
        set(token "${CMAKE_MATCH_1}\\fB${CMAKE_MATCH_3}\\fR${CMAKE_MATCH_4}")
      elseif(token MATCHES "^((%LB%|[(|])*)([A-Z][A-Z0-9_@:]*)(.*)$")
        set(token "${CMAKE_MATCH_1}\\fI${CMAKE_MATCH_3}\\fR${CMAKE_MATCH_4}")
      elseif(token MATCHES "^([a-z][a-z0-9-]*)(,?)$")
        set(token "\\fB${CMAKE_MATCH_1}\\fR${CMAKE_MATCH_2}")
      endif()
      string(APPEND result " ${token}")
    endforeach()
    string(STRIP "${result}" result)
  else()
    set(result "\\fB${term}\\fR")
  endif()
  string(REPLACE "-" "\\-" result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Running text: options and references to other pages in bold, a leading dot or quote guarded.
function(_man_text line out)
  string(REPLACE " " ";" tokens "${line}")
  set(result "")
  foreach(token IN LISTS tokens)
    if(token MATCHES "^((%LB%|[(,])*)(--?[a-z][a-z0-9-]*)(.*)$")
      string(REPLACE "-" "\\-" option "${CMAKE_MATCH_3}")
      set(token "${CMAKE_MATCH_1}\\fB${option}\\fR${CMAKE_MATCH_4}")
    elseif(token MATCHES "^([a-z][a-z0-9-]*)\\(([1-8])\\)(.*)$")
      string(REPLACE "-" "\\-" page "${CMAKE_MATCH_1}")
      set(token "\\fB${page}\\fR(${CMAKE_MATCH_2})${CMAKE_MATCH_3}")
    endif()
    string(APPEND result " ${token}")
  endforeach()
  string(STRIP "${result}" line)
  if(line MATCHES "^[.']")
    set(line "\\&${line}")
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

list(GET lines 0 usage)
list(GET lines 1 summary)
if(NOT usage MATCHES "^Usage: ([^ ]+)(.*)$")
  message(FATAL_ERROR "MirvaleManPage: the help of ${NAME} does not start with 'Usage:'")
endif()
set(program "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" usage_args)
string(TOUPPER "${NAME}" upper_name)
string(REPLACE "-" "\\-" name_roff "${NAME}")
string(REPLACE "-" "\\-" program_roff "${program}")

set(page ".\\\" Generated from the help text of ${NAME}; do not edit.\n")
string(APPEND page ".TH \"${upper_name}\" 1 \"${DATE}\" \"Mirvale ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".nh\n.ad l\n.SH NAME\n${name_roff} \\- ${summary}\n")
_man_term("${usage_args}" SYNOPSIS synopsis)
string(APPEND page ".SH SYNOPSIS\n.B ${program_roff}\n${synopsis}\n.SH DESCRIPTION\n")

set(section DESCRIPTION)
set(state start) # start, text, item, body
list(LENGTH lines count)
math(EXPR last "${count} - 1")
foreach(i RANGE 2 ${last})
  list(GET lines ${i} line)
  if(line STREQUAL "")
    if(state STREQUAL "text")
      set(state gap)
    endif()
    continue()
  endif()
  if(line MATCHES "^([A-Z][A-Za-z ]*):$")
    string(TOUPPER "${CMAKE_MATCH_1}" section)
    string(APPEND page ".SH ${section}\n")
    set(state start)
  elseif(line MATCHES "^      +(.*)$")
    _man_text("${CMAKE_MATCH_1}" body)
    string(APPEND page "${body}\n")
    set(state body)
  elseif(line MATCHES "^  ([^ ].*)$")
    _man_term("${CMAKE_MATCH_1}" "${section}" term)
    string(APPEND page ".TP\n${term}\n")
    set(state item)
  else()
    string(STRIP "${line}" line)
    if(NOT state STREQUAL "text" AND NOT state STREQUAL "start")
      string(APPEND page ".PP\n")
    endif()
    _man_text("${line}" body)
    string(APPEND page "${body}\n")
    set(state text)
  endif()
endforeach()

string(REPLACE "%SEMI%" ";" page "${page}")
string(REPLACE "%LB%" "[" page "${page}")
string(REPLACE "%RB%" "]" page "${page}")

get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
string(REGEX REPLACE "\\.gz$" "" plain ${OUTPUT})
file(WRITE ${plain} "${page}")
execute_process(COMMAND gzip -9nf ${plain} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "MirvaleManPage: gzip failed for ${plain}")
endif()
