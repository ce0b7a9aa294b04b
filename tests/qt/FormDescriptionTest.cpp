// Qt's form file repeats the form description, since Qt's form compiler reads only numbers:
// each of its numbers is the description's.

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QXmlStreamReader>
#include <map>
#include <string>
#include <vector>

#include "FormDescription.h"

namespace {

// Collects six numbers for each widget from the form's XML and compares them with the constants of
// the form description. ReadUi goes through the file once, keeping a stack of open widgets and the
// current property's name, so that a number lands in the record of the innermost widget. Describe
// turns a record into one line of text, so a single failed assertion shows all six numbers of both
// sides. A number the file leaves out keeps its default, -1 for geometry and 0 for the font size
// and the rows, and Panel's expected zeros rely on that.
struct UiWidget {
    int x = -1, y = -1, width = -1, height = -1;
    int points = 0;        // its own font's size, where it has one
    int visibleItems = 0;  // a list's rows shown at a time, where set
};

std::string Describe(const UiWidget& w) {
    return std::to_string(w.x) + ',' + std::to_string(w.y) + ' ' + std::to_string(w.width) + 'x' +
           std::to_string(w.height) + ", " + std::to_string(w.points) + " points, " +
           std::to_string(w.visibleItems) + " rows";
}

// The geometry, font size and visible rows of every widget in the form file, by name.
std::map<QString, UiWidget> ReadUi(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::map<QString, UiWidget> widgets;
    std::vector<QString> open;  // the widgets the reader is in, innermost last
    QString property;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"widget") {
            open.push_back(xml.attributes().value(QLatin1String("name")).toString());
        } else if (xml.isEndElement() && xml.name() == u"widget") {
            open.pop_back();
        } else if (xml.isStartElement() && xml.name() == u"property") {
            property = xml.attributes().value(QLatin1String("name")).toString();
        } else if (xml.isEndElement() && xml.name() == u"property") {
            property.clear();
        } else if (xml.isStartElement() && !open.empty()) {
            // The record is made here, at the first element inside a widget other than a property
            // or another widget, so even a widget whose numbers are all left out is counted in the
            // map's size.
            UiWidget& widget = widgets[open.back()];
            const QString element = xml.name().toString();
            int* field = nullptr;
            if (property == u"geometry" && element == u"x") field = &widget.x;
            if (property == u"geometry" && element == u"y") field = &widget.y;
            if (property == u"geometry" && element == u"width") field = &widget.width;
            if (property == u"geometry" && element == u"height") field = &widget.height;
            if (property == u"font" && element == u"pointsize") field = &widget.points;
            if (property == u"maxVisibleItems" && element == u"number")
                field = &widget.visibleItems;
            // readElementText moves the reader on to this element's own end tag, so the end tags
            // of the property and the widget still reach the branches above.
            if (field != nullptr) *field = xml.readElementText().toInt();
        }
    }
    // A broken file gives an empty map, not half a form, so the caller's one check for empty
    // covers both this and a file that does not open.
    if (xml.hasError()) return {};
    return widgets;
}

TEST(FormDescription, QtsFormFileHasTheFormsNumbers) {
    const std::map<QString, UiWidget> ui = ReadUi(QStringLiteral(TKX_MAIN_UNIT_UI));
    ASSERT_FALSE(ui.empty()) << "cannot read " << TKX_MAIN_UNIT_UI;
    const struct {
        const char* name;
        UiWidget expected;
    } cases[] = {
        {"TMainForm", {FORM_LEFT, FORM_TOP, FORM_WIDTH, FORM_HEIGHT, FORM_FONT_POINTS, 0}},
        {"Panel", {PANEL_LEFT, PANEL_TOP, PANEL_WIDTH, PANEL_HEIGHT, 0, 0}},
        {"MechList",
         {MECHLIST_LEFT, MECHLIST_TOP, MECHLIST_WIDTH, MECHLIST_HEIGHT, CONTROL_FONT_POINTS,
          MECHLIST_VISIBLE_ITEMS}},
        {"OK", {OK_LEFT, OK_TOP, OK_WIDTH, OK_HEIGHT, CONTROL_FONT_POINTS, 0}},
    };
    // The loop below finds only widgets missing from the file; the count also catches one the file
    // has and the table lacks.
    ASSERT_EQ(ui.size(), std::size(cases)) << "widgets in " << TKX_MAIN_UNIT_UI;
    for (const auto& c : cases) {
        const auto found = ui.find(QString::fromLatin1(c.name));
        ASSERT_NE(found, ui.end()) << c.name << " is not in " << TKX_MAIN_UNIT_UI;
        ASSERT_EQ(Describe(found->second), Describe(c.expected)) << c.name;
    }
}

}  // namespace
