# require_png(FILE DESCRIPTION): stops the test script unless FILE exists and starts with
# the PNG signature; DESCRIPTION names it in the message.
function(require_png file description)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${description} was not written")
  endif()
  file(READ "${file}" signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${description} is not a PNG file")
  endif()
endfunction()
