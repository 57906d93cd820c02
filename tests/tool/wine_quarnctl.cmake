# quarnctl.exe under Wine: the demonstration and single commands against the
# native simulator in both port modes, the ports list and its probe, and the
# tool's own exit statuses.
#
#   cmake -DTOOL=quarnctl.exe -DSIM=quarn-sim -DWITH_PEER=wine-with-peer.sh -DEMULATOR=wine-run.sh -DVERSION=1.1.0 -P wine_quarnctl.cmake

# Runs quarnctl.exe with ARGS; with a simulator on COM1 and COM3 unless NO_PEER.
function(quarnctl expected_exit)
  cmake_parse_arguments(PARSE_ARGV 1 opt "NO_PEER" "" "ARGS;EXPECT")
  if(opt_NO_PEER)
    set(command ${EMULATOR} ${TOOL} ${opt_ARGS})
  else()
    set(command ${WITH_PEER} --com 1 --com 3 ${SIM} --link @LINK@ --quiet -- ${TOOL} ${opt_ARGS})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE ";" " " line "${opt_ARGS}")
  if(NOT rc EQUAL expected_exit)
    message(FATAL_ERROR "quarnctl.exe ${line}: exit ${rc}, want ${expected_exit}\n${out}\n${err}")
  endif()
  foreach(piece ${opt_EXPECT})
    string(FIND "${out}${err}" "${piece}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "quarnctl.exe ${line}: no \"${piece}\" in\n${out}\n${err}")
    endif()
  endforeach()
  message(STATUS "quarnctl.exe ${line}: exit ${rc}")
endfunction()

quarnctl(0 ARGS --port 1 demo EXPECT "summary: 17 of 17 steps, 40 of 40 calls succeeded"
         "[ 4/17] take the card in on its front side")
quarnctl(0 ARGS --port 3 request-rom-status EXPECT "RequestROMStatus: 13 data bytes" "\"QSIM-ROM 1.00\"")
quarnctl(0 ARGS --port 1 --trace send-command hex:02530350
         EXPECT "host> frame 53 CardFrontSide; BCC ok" "SendCommand: 2 payload bytes" "dev>  ACK" "host> ACK")
quarnctl(1 ARGS --port 1 setting-print-char 4 0 0 x EXPECT "CMD_ERR_DIRECTION (0x9085)")
quarnctl(0 NO_PEER ARGS --version EXPECT "quarnctl ${VERSION}\nlibrary ${VERSION} (" "QuarnDll.dll)")
quarnctl(0 NO_PEER ARGS xor-check hex:41312C03 EXPECT "XorCheck: 0x5F (95)")
quarnctl(1 NO_PEER ARGS card-front-side EXPECT "no built-in simulator; give --port N")
quarnctl(2 NO_PEER ARGS card-front-side extra EXPECT "not expected: extra")
# The ports the test maps, from the registry and the DOS device names; the
# probe finds the simulator on both.
quarnctl(0 ARGS ports --probe EXPECT "COM1: built-in UART, \\Device\\Serial0, COM1 by system name; our device answers: ROM \"QSIM-ROM 1.00\""
         "COM3 by system name; our device answers: ROM \"QSIM-ROM 1.00\"")
quarnctl(0 NO_PEER ARGS ports --json EXPECT "\"device\": \"COM1\"" "\"by\": \"system name\"")
quarnctl(2 NO_PEER ARGS ports --map 1 EXPECT "there is no ports file")
