# Writes OUTPUT, a C++ source that holds the text of INPUT as one string.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT}
"#include <cstddef>\n#include <string_view>\n\n"
"namespace bip39 {\n"
"namespace {\nconstexpr char kText[] = {${bytes}};\n}\n"
"extern const std::string_view english_word_list_text{kText, ${size}};\n"
"}  // namespace bip39\n")
