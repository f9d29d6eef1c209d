# Loopback ports for the local test sites of the end-to-end suites and
# benchmarks. The test copies of the application have their site's URL, port
# included, built in, so the ports are picked at configure time: each build
# folder gets its own, free when picked, kept in the cache so a reconfigure
# does not rebuild the copies. Two build folders on one machine therefore do
# not meet on a port. Set KESTROVA_TEST_PORTS_<SUITE> (a list) to choose them.
#
#   kestrova_test_ports(<suite> <variable>...)
#
# sets each <variable> to a port, distinct across every suite of the folder.
# They are taken between 20000 and 32767, below the range Linux hands out to
# outgoing connections, so a connection of another program does not take one
# between configure and test.

set_property(GLOBAL PROPERTY KESTROVA_TEST_PORTS_TAKEN "")

function(kestrova_test_ports suite)
  set(names ${ARGN})
  list(LENGTH names count)
  set(cache_name "KESTROVA_TEST_PORTS_${suite}")
  get_property(taken GLOBAL PROPERTY KESTROVA_TEST_PORTS_TAKEN)
  set(ports "${${cache_name}}")
  list(LENGTH ports have)
  if(NOT have EQUAL count)
    find_program(KESTROVA_PORT_PYTHON NAMES python3)
    if(NOT KESTROVA_PORT_PYTHON)
      message(FATAL_ERROR "kestrova_test_ports: python3 is needed to find free ports for the test sites")
    endif()
    string(REPLACE ";" "," taken_text "${taken}")
    execute_process(
      COMMAND "${KESTROVA_PORT_PYTHON}" -c [[
import random, socket, sys
count, taken = int(sys.argv[1]), {int(p) for p in sys.argv[2].split(",") if p}
held, ports = [], []
for port in random.sample(range(20000, 32768), 2000):
    if port in taken:
        continue
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        s.close()
        continue
    held.append(s)
    ports.append(port)
    if len(ports) == count:
        break
print(";".join(map(str, ports)), end="")
]] "${count}" "${taken_text}"
      OUTPUT_VARIABLE ports RESULT_VARIABLE status)
    list(LENGTH ports have)
    if(NOT status EQUAL 0 OR NOT have EQUAL count)
      message(FATAL_ERROR "kestrova_test_ports: found no ${count} free loopback ports for ${suite}")
    endif()
    set(${cache_name} "${ports}" CACHE STRING "Loopback ports of the ${suite} test site (picked at first configure)" FORCE)
  endif()
  foreach(name port IN ZIP_LISTS names ports)
    set(${name} ${port} PARENT_SCOPE)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KESTROVA_TEST_PORTS_TAKEN ${ports})
endfunction()
