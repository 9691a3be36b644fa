#pragma once

#include <QLabel>

namespace lv {

// A label in the text colour of the theme its window shows, also after the theme changes (the
// window's style changes with it).
class InkLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyInk();
};

} // namespace lv
