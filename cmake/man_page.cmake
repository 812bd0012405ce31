# Writes a manual page with the version and date of the release it ships with: the .TH line's date
# becomes that of the newest entry of the package's changelog (as YYYY-MM-DD), and its
# "Quenlow VERSION" the project's version.
# Usage: cmake -DPAGE=in.1 -DCHANGELOG=changelog -DVERSION=x.y.z -DOUTPUT=out.1 -P man_page.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${CHANGELOG}" trailers REGEX "^ -- ")
list(LENGTH trailers entries)
if(entries EQUAL 0)
  message(FATAL_ERROR "${CHANGELOG} has no entry with a date")
endif()
list(GET trailers 0 newest)
# " -- Name <address>  Fri, 18 Dec 2026 12:00:00 +0000"
if(NOT newest MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "no date in the newest entry of ${CHANGELOG}: ${newest}")
endif()
set(day ${CMAKE_MATCH_1})
set(month_name ${CMAKE_MATCH_2})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${month_name} month)
if(month LESS 0)
  message(FATAL_ERROR "no month '${month_name}' in the newest entry of ${CHANGELOG}")
endif()
math(EXPR month "${month} + 1")
string(LENGTH "${day}" day_digits)
if(day_digits EQUAL 1)
  set(day 0${day})
endif()
if(month LESS 10)
  set(month 0${month})
endif()

file(READ "${PAGE}" text)
# .TH TITLE SECTION DATE "Quenlow VERSION" "User Commands"
set(heading "\n\\.TH ([^ \n]+) ([0-9]) [^ \n]+ \"Quenlow [^\"\n]*\"")
if(NOT text MATCHES "${heading}")
  message(FATAL_ERROR "${PAGE} has no .TH line with a date and \"Quenlow VERSION\"")
endif()
string(REGEX REPLACE "${heading}" "\n.TH \\1 \\2 ${year}-${month}-${day} \"Quenlow ${VERSION}\"" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
