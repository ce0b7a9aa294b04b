/*
 * LocalFont looks in Qt's application-wide substitution table, so UseSubstituteFonts has to fill
 * it first.
 */
#include "Fonts.h"

#include <QFontInfo>
#include <QString>
#include <QStringList>

namespace tkx::qt {

QFont LocalFont(const QFont& asked) {
    for (const QString& face : QFont::substitutes(asked.family())) {
        QFont font = asked;
        font.setFamilies({face});
        // QFontInfo names the face actually matched; another name means this one is missing.
        if (QFontInfo(font).family().compare(face, Qt::CaseInsensitive) == 0) return font;
    }
    return asked;
}

void UseSubstituteFonts() {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
}

}  // namespace tkx::qt
