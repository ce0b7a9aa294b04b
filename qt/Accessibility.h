#pragma once
// What screen readers are told about a window, beyond Qt's defaults.

#include <QString>

class QComboBox;
class QLineEdit;
class QObject;
class QWidget;

namespace tkx::qt {

// From now on window is presented as a frame (Qt's default for a plain widget is a filler).
void PresentAsFrame(QWidget& window);

// From now on list is presented with its own name and description, not its text as its name;
// its actions open and close the list.
void PresentAsNamedList(QComboBox& list);

// While it lives, the text changes of one object are not told to screen readers: for a change
// that is undone before the scope ends, which they would otherwise hear twice.
class QuietText {
  public:
    explicit QuietText(const QObject& object);
    ~QuietText();
    QuietText(const QuietText&) = delete;
    QuietText& operator=(const QuietText&) = delete;

  private:
    const QObject* outer_;
};

// While it lives, the caret's and the selection's moves in field are not told: Qt tells them
// before the text change that caused them, and a screen reader, reading the field as it is by
// then, hears the new text selected or unselected besides the text itself. Once the scope ends,
// the field's selection is told once, after its text.
class ReplacedText {
  public:
    explicit ReplacedText(QLineEdit& field);
    ~ReplacedText();
    ReplacedText(const ReplacedText&) = delete;
    ReplacedText& operator=(const ReplacedText&) = delete;

  private:
    QLineEdit& field_;
    const QObject* outer_;
};

// While it lives, nothing of field's text, caret or selection is told: Qt tells a typed key's
// change and the completion after it as several changes of each kind, and a screen reader,
// which passes over a change where a later one of its kind is waiting and reads the field as it
// is by then, hears the name twice, or a part of it unselected, depending on how soon it looks.
// Once the scope ends, a changed text is told as one change, from where the key took effect (the
// selection it replaced, or the caret) to the end, even where it is the same letters again; then
// the field's selection once.
class TypedText {
  public:
    explicit TypedText(QLineEdit& field);
    ~TypedText();
    TypedText(const TypedText&) = delete;
    TypedText& operator=(const TypedText&) = delete;

  private:
    QLineEdit& field_;
    QString before_;
    int from_;
    bool outerChanged_;
    const QObject* outer_;
};

}  // namespace tkx::qt
