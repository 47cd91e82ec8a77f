#pragma once
// WrapButton: a check box or radio button whose caption wraps at word
// boundaries when it is given less width than one line needs. Its size hint
// is the one-line caption (the window grows to it where the screen allows);
// its height follows the width it gets. The whole button takes clicks.
//
// GUI thread only.
#include <QCheckBox>
#include <QFontMetrics>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QSizePolicy>
#include <algorithm>
#include <type_traits>
#include <utility>

template <class Button>
class WrapButton : public Button {
 public:
  template <class... Args>
  explicit WrapButton(Args&&... args) : Button(std::forward<Args>(args)...) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    this->setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const QRect text = textRect(QRect(0, 0, width, 10000));
    const int needed = textBounds(text.width()).height();
    return std::max(Button::sizeHint().height(), needed + (Button::sizeHint().height() - lineHeight()));
  }
  QSize minimumSizeHint() const override {
    // Some ten characters beside the indicator.
    const int least = indicatorWidth() + 10 * this->fontMetrics().averageCharWidth();
    return {std::min(least, Button::sizeHint().width()), Button::sizeHint().height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionButton opt;
    this->initStyleOption(&opt);
    const QString caption = opt.text;
    opt.text.clear();
    const QRect text = textRect(this->rect());
    // The indicator on the first line, as a one-line button draws it.
    opt.rect.setHeight(std::min(this->height(), Button::sizeHint().height()));
    p.drawControl(indicatorElement(), opt);
    int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
    if (!this->style()->styleHint(QStyle::SH_UnderlineShortcut, &opt, this)) flags |= Qt::TextHideMnemonic;
    const int top = std::max(0, (opt.rect.height() - lineHeight()) / 2);
    p.drawItemText(text.adjusted(0, top, 0, 0), flags, this->palette(), this->isEnabled(), caption,
                   QPalette::WindowText);
    if (this->hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = textBounds(text.width()).translated(text.topLeft() + QPoint(0, top)).adjusted(-1, -1, 1, 1);
      p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }
  bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }

 private:
  static constexpr bool kRadio = std::is_base_of_v<QRadioButton, Button>;
  static QStyle::ControlElement indicatorElement() { return kRadio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox; }
  int indicatorWidth() const {
    const QStyle* s = this->style();
    return kRadio ? s->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this) +
                        s->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, this)
                  : s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
                        s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
  }
  int lineHeight() const { return this->fontMetrics().height(); }
  QRect textRect(const QRect& whole) const {
    QRect r = whole.adjusted(indicatorWidth(), 0, 0, 0);
    if (r.width() < 1) r.setWidth(1);
    return r;
  }
  QRect textBounds(int width) const {
    return this->fontMetrics().boundingRect(QRect(0, 0, std::max(1, width), 100000),
                                            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic,
                                            this->text());
  }
};

using WrapCheckBox = WrapButton<QCheckBox>;
using WrapRadioButton = WrapButton<QRadioButton>;
