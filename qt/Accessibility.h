#pragma once
// What screen readers are told about a window, beyond Qt's defaults.

class QComboBox;
class QWidget;

namespace platform {

// From now on window is presented as a frame (Qt's default for a plain widget is a filler).
void PresentAsFrame(QWidget& window);

// From now on list is presented with its own name and description, not its text as its name;
// its actions open and close the list.
void PresentAsNamedList(QComboBox& list);

}  // namespace platform
