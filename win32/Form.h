/* The form: the ids of its resources and its layout in pixels at 96 dots per inch. Both the
 * dialog template (MainUnit.rc, which counts in dialog units) and the code that places every
 * control exactly (MainUnit.cpp) take them from here. */
#ifndef TKX_WIN32_FORM_H
#define TKX_WIN32_FORM_H

#define IDI_TKX 1
#define IDD_MAINFORM 100
#define IDD_PANEL 104
#define IDC_PANEL 101
#define IDC_MECHLIST 102
/* Not IDOK: the button is neither the window's default button nor its cancel button. */
#define IDC_OK 103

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
