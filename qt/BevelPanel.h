#pragma once
// A panel drawn with a raised outer bevel and a lowered inner one, each a pixel wide.

#include <QFrame>

namespace tkx::qt {

class BevelPanel : public QFrame {
    Q_OBJECT
  public:
    explicit BevelPanel(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tkx::qt
