# The window's caption, read from config/Texts.h, where the program's texts are: the project's
# description too, and so the programs' name in their version resources and on the desktop. Read
# before project(), which takes it; a change of Texts.h configures the build again.
set(tkx_texts ${CMAKE_CURRENT_LIST_DIR}/../config/Texts.h)
file(STRINGS ${tkx_texts} tkx_caption_line REGEX "FormCaption = ")
# Without escapes: the same characters stand for themselves in C++, in a resource script and in
# the desktop's files.
if(NOT tkx_caption_line MATCHES "FormCaption = \"([^\"\\\\]*)\"")
    message(FATAL_ERROR "${tkx_texts} has no FormCaption = \"...\" on one line, without escapes")
endif()
set(TKX_CAPTION "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tkx_texts})
