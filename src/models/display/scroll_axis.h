#pragma once

// One scroll axis of the view a session is drawn in, as the canvas reads and moves it: a range
// from minimum() to maximum() of which pageStep() is in view, the view's start at value(). The
// page that draws the session implements it around its scroll bars; the canvas holds it weakly,
// so an axis that goes (with its page) reads as no axis.

#include <QObject>

namespace lv {

class ScrollAxis : public QObject
{
public:
    using QObject::QObject;

    virtual int value() const = 0;
    virtual int minimum() const = 0;
    virtual int maximum() const = 0;
    virtual int pageStep() const = 0;
    // A value outside minimum()..maximum() is taken to the nearer end.
    virtual void setValue(int value) = 0;
};

} // namespace lv
