# The layers of src/ and which way their includes may run:
#
#   app -> subsystems -> ports <- adapters;  base and url depend on nothing of ours.
#
# Every header and source under src/ is scanned. A file may include project
# headers only from the folders its own folder may reach, and everything but
# the GTK and Linux adapters (and the composition root, app/main.cpp) must
# stay portable: no GTK, GLib, WebKit, X11, libsecret, PulseAudio or PipeWire header.
#
# Runs at configure time (include this file) and, through the `layer_check`
# target, again at build time whenever a file under src/ changes
# (cmake -DKESTROVA_SRC=<src> -P Layers.cmake).

# Subsystems from the bottom up: each may include those before it.
set(KESTROVA_SUBSYSTEMS config catalogue desktop levels lockdown environment running_apps watch secure_store shell)

set(KESTROVA_PLATFORM_INCLUDE_REGEX
  "#[ \t]*include[ \t]*<(gtk/|gdk/|glib|gio/|glib-object|webkit|jsc/|X11/|xcb/|libsecret/|pulse/|pipewire/|spa/)")

# Folders of src/ that FOLDER may include from (itself included).
function(kestrova_allowed_folders folder out)
  set(allowed base)
  if(folder STREQUAL "base")
  elseif(folder STREQUAL "url")
    list(APPEND allowed url)
  elseif(folder STREQUAL "ports")
    list(APPEND allowed url ports)
  elseif(folder MATCHES "^adapters/")
    list(APPEND allowed url ports ${folder})
  elseif(folder STREQUAL "app")
    list(APPEND allowed url ports ${KESTROVA_SUBSYSTEMS} app adapters/gtk adapters/linux adapters/macos)
  else()
    list(FIND KESTROVA_SUBSYSTEMS "${folder}" index)
    if(index LESS 0)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    list(APPEND allowed url ports)
    foreach(i RANGE ${index})
      list(GET KESTROVA_SUBSYSTEMS ${i} below)
      list(APPEND allowed ${below})
    endforeach()
  endif()
  set(${out} "${allowed}" PARENT_SCOPE)
endfunction()

function(kestrova_check_layers src_dir)
  file(GLOB_RECURSE files RELATIVE "${src_dir}" "${src_dir}/*.h" "${src_dir}/*.cpp" "${src_dir}/*.in")
  set(failures "")
  foreach(rel IN LISTS files)
    get_filename_component(dir "${rel}" DIRECTORY)
    string(REGEX MATCH "^(adapters/[^/]+|[^/]+)" folder "${dir}")
    if(folder STREQUAL "")
      continue()
    endif()
    kestrova_allowed_folders("${folder}" allowed)
    if(NOT allowed)
      string(APPEND failures "  ${rel}: src/${folder} is not a known layer\n")
      continue()
    endif()
    file(STRINGS "${src_dir}/${rel}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()  # a file beside it, or a generated header
      endif()
      string(REGEX MATCH "^(adapters/[^/]+|[^/]+)" target "${header}")
      if(NOT EXISTS "${src_dir}/${header}")
        continue()  # not one of ours (a library header included with quotes)
      endif()
      list(FIND allowed "${target}" ok)
      if(ok LESS 0)
        string(APPEND failures "  ${rel}: src/${folder} may not include ${header}\n")
      endif()
    endforeach()
    set(portable TRUE)
    if(folder MATCHES "^adapters/(gtk|linux)$" OR rel STREQUAL "app/main.cpp")
      set(portable FALSE)
    endif()
    if(portable)
      file(STRINGS "${src_dir}/${rel}" platform_includes REGEX "${KESTROVA_PLATFORM_INCLUDE_REGEX}")
      if(platform_includes)
        string(APPEND failures "  ${rel}: portable code may not include ${platform_includes}\n")
      endif()
    endif()
  endforeach()
  if(failures)
    message(FATAL_ERROR "Includes that run against the layers (app -> subsystems -> ports <- adapters):\n${failures}")
  endif()
endfunction()

# Portable libraries may not link a platform library either.
set(KESTROVA_PLATFORM_LINK_REGEX "(gtk|gdk|glib|gio|gobject|webkit|javascriptcore|X11|Xres|XRes|Xrandr|xcb|secret|pulse|pipewire)")
function(kestrova_require_portable target)
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ${target} ${prop})
    foreach(lib IN LISTS libs)
      if(lib MATCHES "${KESTROVA_PLATFORM_LINK_REGEX}")
        message(FATAL_ERROR "${target} must stay portable but links ${lib}")
      endif()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  kestrova_check_layers("${KESTROVA_SRC}")
  if(KESTROVA_STAMP)
    file(TOUCH "${KESTROVA_STAMP}")
  endif()
endif()
