# The benchmark's smoke test, run with cmake -P: makes a small zlib stream,
# runs inflate-bench on it with a short time budget in each output format and
# checks the exit status and the output; then checks that a file that is not
# a zlib stream is reported and the files after it are still measured.
# Needs BENCH, SAMPLE (the two programs) and WORK (a scratch folder); in a
# cross build, EMULATOR is the command that runs them.

# Runs the command after the three arguments and checks its exit status and
# that its standard output and error match the two patterns; the output is
# left in last_out.
function(run expected_status out_pattern err_pattern)
  execute_process(COMMAND ${EMULATOR} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(what "${ARGN}\nstdout:\n${out}\nstderr:\n${err}")
  set(last_out "${out}" PARENT_SCOPE)
  if(NOT status STREQUAL expected_status)
    message(FATAL_ERROR "exited ${status}, expected ${expected_status}: ${what}")
  endif()
  if(NOT out MATCHES "${out_pattern}" OR NOT err MATCHES "${err_pattern}")
    message(FATAL_ERROR "output does not match '${out_pattern}' / '${err_pattern}': ${what}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
set(sample ${WORK}/sample.zz)
set(chart ${WORK}/chart.svg)
set(bad ${WORK}/not-zlib.zz)
file(REMOVE ${chart} ${bad})
run(0 "" "^$" ${SAMPLE} ${sample})

set(budget --rounds 2 --min-time 0.01)
# The default table: the Inflater's speed and its ratios to the peers, in 100
# columns; --wide: every engine's speed and every ratio.
run(0 "^file +MB +Inflater MB/s +vs zlib +vs libdeflate +vs isa-l +vs libdeflate-raw\nsample.zz +0.049 [^\n]*\ngeomean " "^$"
    ${BENCH} ${budget} --svg ${chart} ${sample})
string(REGEX MATCHALL "[^\n]+" lines "${last_out}")
foreach(line IN LISTS lines)
  string(LENGTH "${line}" length)
  if(length GREATER 100)
    message(FATAL_ERROR "a line of the default table is ${length} characters wide:\n${line}")
  endif()
endforeach()
# The library's engines are timed only with --library.
run(0 "^file +MB +Inflater MB/s +zlib MB/s +libdeflate MB/s +isa-l MB/s +libdeflate-raw MB/s +Inflater \\+ check MB/s +memcpy MB/s +vs zlib +vs libdeflate +vs isa-l +vs libdeflate-raw +vs Inflater \\+ check +vs memcpy\nsample.zz +0.049 .*\ngeomean " "^$"
    ${BENCH} ${budget} --wide ${sample})

# The chart: the peers alone, not the Inflater's own checked decode or memcpy.
file(READ ${chart} svg)
if(NOT svg MATCHES "^<svg .*>sample.zz</text>.*</svg>\n$" OR NOT svg MATCHES ">vs libdeflate-raw<"
   OR svg MATCHES "check|memcpy")
  message(FATAL_ERROR "${chart} is not the expected chart:\n${svg}")
endif()

run(0 "^file,decoded_bytes,rounds,Inflater_mb_per_s,zlib_mb_per_s,libdeflate_mb_per_s,isa-l_mb_per_s,libdeflate-raw_mb_per_s,Inflater \\+ check_mb_per_s,tarrow_mb_per_s,tarrow-gzip_mb_per_s,libdeflate-gzip_mb_per_s,tarrow-raw_mb_per_s,memcpy_mb_per_s,ratio_vs_zlib,ratio_vs_libdeflate,ratio_vs_isa-l,ratio_vs_libdeflate-raw,ratio_vs_Inflater \\+ check,ratio_vs_tarrow,ratio_vs_tarrow-gzip,ratio_vs_libdeflate-gzip,ratio_vs_tarrow-raw,ratio_vs_memcpy\n[^\n]*sample.zz,49152,[0-9]+,[^\n]*\ngeomean," "^$"
    ${BENCH} ${budget} --csv --library ${sample})

# --readme rewrites only the lines between the markers, from the same run as
# the chart it links to; the files, every .zz of one folder, show as a glob.
set(readme ${WORK}/README.md)
set(outside_before "# Title\n\nText before.\n<!-- bench-table -->\n")
set(outside_after "<!-- /bench-table -->\n\nText after.\n")
file(WRITE ${readme} "${outside_before}old table\n${outside_after}")
file(REMOVE ${chart})
run(0 "" "^$" ${BENCH} ${budget} --svg ${chart} --readme ${readme} ${sample})
file(READ ${readme} text)
string(FIND "${text}" "${outside_before}" begin)
string(FIND "${text}" "${outside_after}" end)
string(LENGTH "${text}" text_length)
string(LENGTH "${outside_after}" after_length)
math(EXPR end_expected "${text_length} - ${after_length}")
if(NOT begin EQUAL 0 OR NOT end EQUAL end_expected OR text MATCHES "old table"
   OR NOT text MATCHES "\n    [^\n]*inflate-bench[^\n]* --rounds 2 --min-time 0.01 --svg [^\n]*chart.svg --readme [^\n]*/\\*.zz\n"
   OR NOT text MATCHES "\n```\nfile +MB +Inflater MB/s[^\n]*\nsample.zz +0.049 [^\n]*\ngeomean [^\n]*\n```\n"
   OR NOT text MATCHES "!\\[[^]]*\\]\\(chart.svg\\)\n<!-- /bench-table -->")
  message(FATAL_ERROR "${readme} is not the expected rewrite:\n${text}")
endif()
file(READ ${chart} svg)
if(NOT svg MATCHES ">sample.zz</text>")
  message(FATAL_ERROR "--readme wrote no chart beside it:\n${svg}")
endif()

# A file that fails is reported, the next is still measured, and the README
# is left as it was, not rewritten from part of the corpus.
file(WRITE ${bad} "this is not a zlib stream\n")
run(1 "\nsample.zz .*\ngeomean [^\n]*\n\\(left out of the geomean, since they failed: not-zlib.zz\\)\n"
    "not-zlib.zz: zlib cannot decode it: incorrect header check\n.*1 of 2 files failed; the README is unchanged\n$"
    ${BENCH} ${budget} --svg ${chart} --readme ${readme} ${bad} ${sample})
file(READ ${readme} after_failure)
if(NOT after_failure STREQUAL text)
  message(FATAL_ERROR "a run with a failed file rewrote ${readme}:\n${after_failure}")
endif()

# The library's table: each of its rows over its yardstick.
run(0 "\nlibrary +tarrow MB/s +vs ldeflate +tarrow-gzip MB/s +vs ld-gzip +tarrow-raw MB/s +vs Infl.\nsample.zz [^\n]*\ngeomean " "^$"
    ${BENCH} ${budget} --library ${sample})

# Either fast loop can be chosen; an unknown one is bad usage.
run(0 "\nsample.zz .*\ngeomean " "^$" ${BENCH} ${budget} --loop generic ${sample})
run(2 "" "^usage: inflate-bench" ${BENCH} ${budget} --loop fastest ${sample})
run(2 "" "^usage: inflate-bench" ${BENCH} ${budget} --readme ${readme} ${sample})
