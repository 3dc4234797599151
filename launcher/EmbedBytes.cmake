# Writes the file INPUT as a C array, quire_launcher_bytes, into OUTPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.part "#include <stddef.h>\nconst unsigned char quire_launcher_bytes[] = {\n${bytes}\n};\nconst size_t quire_launcher_size = ${size};\n")
file(RENAME ${OUTPUT}.part ${OUTPUT})
