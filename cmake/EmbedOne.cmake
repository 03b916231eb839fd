# Script mode: writes IN as a byte array named NS::IDENT into OUT (NUL-terminated
# so text resources can be used as C strings; the size excludes the NUL).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "#include <cstddef>\nnamespace ${NS} {\nextern const unsigned char ${IDENT}[];\nextern const std::size_t ${IDENT}_size;\nconst unsigned char ${IDENT}[] = {\n${bytes}0x00};\nconst std::size_t ${IDENT}_size = ${size};\n}\n")
