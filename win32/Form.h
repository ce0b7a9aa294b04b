/* The form: the ids of its resources, and its layout (config/FormDescription.h). Both the dialog
 * template (MainUnit.rc, which counts in dialog units) and the code that places every control
 * exactly (MainUnit.cpp) take them from here. */
#ifndef TKX_WIN32_FORM_H
#define TKX_WIN32_FORM_H

#include "FormDescription.h"

#define IDI_TKX 1
#define IDD_MAINFORM 100
#define IDD_PANEL 104
#define IDC_PANEL 101
#define IDC_MECHLIST 102
/* Not IDOK: the button is neither the window's default button nor its cancel button. */
#define IDC_OK 103

#endif
