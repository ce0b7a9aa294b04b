# How many 'Mechs the catalogue holds, read from config/Mechs.h, for the texts made at build time
# that count them or give the range of indexes; a change of Mechs.h configures the build again.
set(tkx_mechs ${CMAKE_CURRENT_LIST_DIR}/../config/Mechs.h)
file(STRINGS ${tkx_mechs} tkx_mechs_line REGEX "std::array<MechEntry, [0-9]+> Mechs")
if(NOT tkx_mechs_line MATCHES "std::array<MechEntry, ([0-9]+)> Mechs")
    message(FATAL_ERROR "${tkx_mechs} has no std::array<MechEntry, N> Mechs on one line")
endif()
set(TKX_MECH_COUNT ${CMAKE_MATCH_1})
math(EXPR TKX_LAST_MECH "${TKX_MECH_COUNT} - 1")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tkx_mechs})
