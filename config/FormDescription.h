/* The form description of the selector window, which both windows are made from: the window's
 * place and outer size, its fonts and its controls, in pixels at 96 dots per inch. Plain numbers
 * for the preprocessor, since Windows' resource compiler reads them too (win32/MainUnit.rc);
 * qt/MainUnit.ui, which Qt's form compiler reads, repeats them, and a test holds it to these. */
#ifndef TKX_CONFIG_FORM_DESCRIPTION_H
#define TKX_CONFIG_FORM_DESCRIPTION_H

/* The window's outer rectangle, frame included. */
#define FORM_LEFT 518
#define FORM_TOP 406
#define FORM_WIDTH 268
#define FORM_HEIGHT 89
/* Points: the form's font, and the list's and the button's. */
#define FORM_FONT_POINTS 8
#define CONTROL_FONT_POINTS 10

/* Inside the window's client area. */
#define PANEL_LEFT 10
#define PANEL_TOP 8
#define PANEL_WIDTH 241
#define PANEL_HEIGHT 41

/* Inside the panel. */
#define MECHLIST_LEFT 11
#define MECHLIST_TOP 10
#define MECHLIST_WIDTH 109
#define MECHLIST_HEIGHT 24
#define MECHLIST_ITEM_HEIGHT 16
#define MECHLIST_VISIBLE_ITEMS 8
#define OK_LEFT 131
#define OK_TOP 10
#define OK_WIDTH 97
#define OK_HEIGHT 25

#endif
