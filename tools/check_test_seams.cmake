# Looks for the test seams' names in built programs: their texts, symbols and debug names.
#
#   cmake -DEXPECT=absent  -DPROGRAMS="<program>;…" -P check_test_seams.cmake
#       fails when any program holds any of the names: the shipped program is built without the
#       seams (TAVRINE_TEST_SEAMS off), so none may be there.
#   cmake -DEXPECT=present -DPROGRAMS="<program>;…" -P check_test_seams.cmake
#       fails when a name is in none of the programs: run over a development build, it keeps the
#       list below true to the code, so the absent check cannot pass because a seam was renamed.
#
# Every name is one a build with the seams keeps even without debug information: a text the
# program holds, or a function that is never inlined away (virtual, or called from the tests).
cmake_minimum_required(VERSION 3.25)

set(seam_names
  TAVRINE_TEST_PROBE       # the window's test probe: the variable naming its script,
  tavrineProbe             # the page channel the script answers through,
  on_test_probe_message    # the delegate that reads what the script sends
  save_test_screenshot     # and the window pictures it asks for
  TAVRINE_TEST_FAULTS      # the headless host's test faults, through the dispatcher's hook
  set_test_fault_hook
  TAVRINE_TEST_HTTP_STALL_MS  # the headless host's account stall limit
  TAVRINE_TEST_FRAMES      # the folder the window writes its first frames to
  hold_quick_add_for_test  # the Quick Add test hold
  quick_add_held_for_test
)

if(NOT EXPECT MATCHES "^(absent|present)$" OR NOT PROGRAMS)
  message(FATAL_ERROR "usage: cmake -DEXPECT=absent|present -DPROGRAMS=<program>[;…] -P check_test_seams.cmake")
endif()

list(JOIN seam_names "|" any_name)
set(found_names)
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS "${program}")
    message(FATAL_ERROR "check_test_seams: ${program} does not exist")
  endif()
  file(STRINGS "${program}" texts REGEX "${any_name}")
  foreach(name IN LISTS seam_names)
    foreach(text IN LISTS texts)
      string(FIND "${text}" "${name}" at)
      if(NOT at EQUAL -1)
        list(APPEND found_names ${name})
        if(EXPECT STREQUAL "absent")
          message(SEND_ERROR "check_test_seams: ${program} holds the test seam ${name}")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(EXPECT STREQUAL "present")
  foreach(name IN LISTS seam_names)
    if(NOT name IN_LIST found_names)
      message(SEND_ERROR "check_test_seams: no program holds ${name}; is the list above out of date?")
    endif()
  endforeach()
endif()
