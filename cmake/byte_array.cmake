# byte_array(FILE BYTES SIZE): the bytes of FILE as the body of a C++ char array initializer
# ("0x7b,0x22,..." in lines of 24) in BYTES, and their count in SIZE. A byte array rather than a
# string literal keeps every compiler's literal-length limit out of play.
function(byte_array file bytes_out size_out)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(${bytes_out} "${bytes}" PARENT_SCOPE)
  set(${size_out} "${size}" PARENT_SCOPE)
endfunction()
