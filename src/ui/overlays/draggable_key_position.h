#pragma once

#include "reactive/debouncer.h"

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <memory>

namespace lv {

class WindowContext;

// The position of one kind of floating window, kept in memory for the window's life and stored
// as the interface-side option `key` ("x,y") 500 ms after the last change, so a burst of drag
// moves writes once.
class DraggableKeyPosition
{
public:
    static constexpr QPointF kInvalid{-999999, -999999};
    static constexpr int kStoreDelayMs = 500;
    // Left free at the bottom of the screen by tryAdjust.
    static constexpr double kBottomReserve = 28;

    explicit DraggableKeyPosition(QString key);
    ~DraggableKeyPosition();

    const QString &key() const { return m_key; }
    QPointF pos() const { return m_pos; }
    bool isInvalid() const { return m_pos == kInvalid; }

    // Reads the stored position (invalid when there is none or it is malformed) and makes the
    // store debouncer. Must come before update().
    void load(WindowContext &context);
    // Takes offset as the position and stores it once the updates have been quiet for 500 ms.
    void update(QPointF offset);
    // Keeps a frame of width x height (times scale) inside screen, 28 pixels clear of its
    // bottom; updates only when that moves it.
    void tryAdjust(double width, double height, double scale, QSizeF screen);

    bool isStorePending() const;
    // Parses a stored value: "x,y" in decimal; anything else is invalid.
    static QPointF parsePosition(const QString &text);
    static QString formatPosition(QPointF pos);

private:
    void triggerStore();
    void store();

    QString m_key;
    QPointF m_pos = kInvalid;
    QPointer<WindowContext> m_context;
    int m_storeCounter = 0;
    std::unique_ptr<reactive::ValueDebouncer<int>> m_debouncerStore;
};

} // namespace lv
