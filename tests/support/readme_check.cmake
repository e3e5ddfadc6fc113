# cmake -DREADME=... -DPAGE=... -DHEADER=... -DCRLF=ON|OFF -P readme_check.cmake
#
# The archives' README.txt as the build wrote it from docs/operators.md
# (packaging/readme-from-markdown.py): it opens with the page's title and
# HEADER, the archive's own line with its values in place; it holds every
# section of the page, each title underlined; no Markdown mark and no
# unreplaced @NAME@ is left; and every line ends in CR LF when CRLF is ON
# (the Windows archive, for older Notepad), in LF alone otherwise.
cmake_minimum_required(VERSION 3.24)
file(READ ${README} text)
file(READ ${PAGE} page)
set(failures)

# The line ends from the bytes: a text read drops every CR.  One byte a
# token, so that a match cannot straddle two bytes.
file(READ ${README} bytes HEX)
string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
string(REGEX MATCHALL "0a " ends "${bytes}")
string(REGEX MATCHALL "0d 0a " crlf_ends "${bytes}")
string(REGEX MATCHALL "0d " crs "${bytes}")
list(LENGTH ends n_ends)
list(LENGTH crlf_ends n_crlf)
list(LENGTH crs n_cr)
if(CRLF AND NOT (n_crlf EQUAL n_ends AND n_cr EQUAL n_ends))
  list(APPEND failures "${n_crlf} of ${n_ends} lines end in CR LF, not all")
elseif(NOT CRLF AND NOT n_cr EQUAL 0)
  list(APPEND failures "${n_cr} CRs in a file whose lines must end in LF alone")
endif()

string(FIND "${text}" "Quellgate for operators\n=======================\n${HEADER}" at)
if(NOT at EQUAL 0)
  list(APPEND failures "it does not open with the title and \"${HEADER}\"")
endif()

string(REGEX MATCHALL "\n## [^\n]+" headings "\n${page}")
foreach(heading ${headings})
  string(REGEX REPLACE "^\n## " "" title "${heading}")
  string(LENGTH "${title}" length)
  string(REPEAT "-" ${length} rule)
  string(FIND "${text}" "\n${title}\n${rule}\n" at)
  if(at EQUAL -1)
    list(APPEND failures "the section \"${title}\" is missing or not underlined")
  endif()
endforeach()

foreach(mark "```" "](" "**" "<!--" "-->")
  string(FIND "${text}" "${mark}" at)
  if(NOT at EQUAL -1)
    list(APPEND failures "a Markdown mark is left: ${mark}")
  endif()
endforeach()
if(text MATCHES "@[A-Z_]+@")
  list(APPEND failures "a value was not replaced: ${CMAKE_MATCH_0}")
endif()

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "${README}:\n  ${failures}")
endif()
