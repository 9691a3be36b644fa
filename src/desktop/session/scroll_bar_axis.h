#pragma once

// A scroll bar of the remote page as the canvas's scroll axis. The axis is the bar's child: it
// goes with the bar, and the canvas's hold on it with it.

#include "models/display/scroll_axis.h"

#include <QAbstractSlider>

namespace lv {

class ScrollBarAxis final : public ScrollAxis
{
public:
    explicit ScrollBarAxis(QAbstractSlider *bar)
        : ScrollAxis(bar)
        , m_bar(bar)
    {}

    int value() const override { return m_bar->value(); }
    int minimum() const override { return m_bar->minimum(); }
    int maximum() const override { return m_bar->maximum(); }
    int pageStep() const override { return m_bar->pageStep(); }
    void setValue(int value) override { m_bar->setValue(value); }

private:
    QAbstractSlider *m_bar;
};

} // namespace lv
