cmake_minimum_required(VERSION 3.25)
# The floating-point instructions in an object's code. A core without an
# FPU (405, 440 without its FPU, 8xx, e500v2 whose kernel does not emulate
# them) stops the program with SIGILL at the first one it meets, wherever it
# lies, so a soft-float object must hold none at all.
#
# Included: kv_fp_instructions(FILE OBJDUMP FOUND) sets FOUND to the
# instructions that read or write a floating-point register or the FP status
# register ("address: mnemonic operands", at most the first eight, the first
# with the function it lies in), or to "" when there are none.
# Run with -P: -DFILE=path -DOBJDUMP=objdump fails when FILE holds any;
# with -DEXPECT=found, when it holds none (the check's own proof on a
# hard-float object).

# objdump -d prints "address:<TAB>bytes<TAB>mnemonic operands". Every
# mnemonic that starts with f works on FPRs (fadd, fmr, fcmpu, fctiwz, frsp,
# fmadd, ...), as do the FPR loads and stores (lfs, lfd, lfiwax, stfs, stfd,
# stfiwx, with their update and indexed forms), the moves to and from the
# FPSCR (mffs, mtfsf, mtfsfi, mtfsb0, mtfsb1, mcrfs) and the VSX
# instructions, whose first 32 registers are the FPRs (lxv, stxsd, xsadddp,
# xvmuldp, xxlor, mfvsrwz, ...).
set(KV_FP_INSTRUCTION
    "\n *([0-9a-f]+):\t[0-9a-f ]+\t((lf|stf|mffs|mtfs|mcrfs|f|lxs|lxv|stxs|stxv|xs|xv|xx|mfvsr|mtvsr)[a-z0-9]*[.]? +[^\n]*)")

function(kv_fp_instructions file objdump found_var)
  execute_process(COMMAND ${objdump} -d ${file} OUTPUT_VARIABLE code RESULT_VARIABLE rc ERROR_VARIABLE error)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${objdump} -d failed on ${file}: ${error}")
  endif()
  string(REGEX MATCHALL "${KV_FP_INSTRUCTION}" hits "${code}")
  set(found "")
  foreach(hit IN LISTS hits)
    string(REGEX REPLACE "^${KV_FP_INSTRUCTION}$" "\\1: \\2" line "${hit}")
    string(REGEX REPLACE " +" " " line "${line}")
    if(NOT found)
      # The function: the last label before the first hit.
      string(FIND "${code}" "${hit}" at)
      string(SUBSTRING "${code}" 0 ${at} before)
      string(REGEX MATCHALL "\n[0-9a-f]+ <[^>\n]+>:" labels "${before}")
      list(POP_BACK labels label)
      string(REGEX REPLACE ".*<([^>]+)>:$" " (in \\1)" label "${label}")
      string(APPEND line "${label}")
    endif()
    list(APPEND found "${line}")
    list(LENGTH found count)
    if(count EQUAL 8)
      break()
    endif()
  endforeach()
  set(${found_var} "${found}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT FILE OR NOT OBJDUMP)
    message(FATAL_ERROR "usage: cmake -DFILE=path -DOBJDUMP=objdump -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  kv_fp_instructions(${FILE} ${OBJDUMP} found)
  list(JOIN found "\n  " listed)
  if(EXPECT STREQUAL "found")
    if(NOT found)
      message(FATAL_ERROR "${FILE}: no floating-point instruction found")
    endif()
    message(STATUS "${FILE} holds floating-point instructions:\n  ${listed}")
  elseif(found)
    message(FATAL_ERROR "${FILE} holds floating-point instructions:\n  ${listed}")
  else()
    message(STATUS "${FILE}: no floating-point instruction")
  endif()
endif()
