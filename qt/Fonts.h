#pragma once
// The form's fonts on Qt.

#include <QFont>

namespace tkx::qt {

// The Windows faces the form asks for have metric-compatible stand-ins ("MS Sans Serif" is drawn
// in Liberation Sans, else Arial, rather than fontconfig's wider default).
void UseSubstituteFonts();

// asked in the first of its stand-ins that is installed, as the only family named: a font that
// names a missing face, or several, costs Qt a fallback search through every installed font
// before anything is drawn. asked itself where it has no stand-in installed.
[[nodiscard]] QFont LocalFont(const QFont& asked);

}  // namespace tkx::qt
