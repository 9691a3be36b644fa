#pragma once

#include <QObject>

#include <type_traits>
#include <utility>

namespace lv::reactive {

// The signal half of an observable value. It is not a template, so widgets and models can connect
// to changed() with Qt's ordinary mechanisms and moc sees one class for every value type.
class RxBase : public QObject
{
    Q_OBJECT

public:
    explicit RxBase(QObject *parent = nullptr);
    ~RxBase() override;

    // Disconnects a subscription made with subscribe(); harmless when it is already gone.
    static bool unsubscribe(const QMetaObject::Connection &connection);

signals:
    // Emitted after the value has changed (or on a forced refresh); value() is already the new one.
    void changed();
};

// An observable value: set() notifies only when the value really changes (operator==), refresh()
// notifies unconditionally for listeners that must redraw anyway.
template <typename T> class Rx : public RxBase
{
public:
    explicit Rx(T initial = T{}, QObject *parent = nullptr)
        : RxBase(parent)
        , m_value(std::move(initial))
    {}

    const T &value() const { return m_value; }

    // Stores the value and notifies when it differs from the current one. Answers whether it did.
    bool set(T value)
    {
        if (m_value == value)
            return false;
        m_value = std::move(value);
        emit changed();
        return true;
    }

    // Notifies every listener even though the value may be unchanged.
    void refresh() { emit changed(); }

    // Changes the value in place (for containers and records) and notifies unconditionally: an
    // in-place change cannot be compared with what was there before.
    template <typename F> void modify(F &&change)
    {
        std::forward<F>(change)(m_value);
        emit changed();
    }

    // Calls listener on every notification, with the value when it takes one, until the returned
    // connection is unsubscribed or context is destroyed (a widget passes itself).
    template <typename F> QMetaObject::Connection subscribe(const QObject *context, F listener)
    {
        return QObject::connect(this, &RxBase::changed, context,
                                [this, listener = std::move(listener)]() mutable {
                                    if constexpr (std::is_invocable_v<F &, const T &>)
                                        listener(m_value);
                                    else
                                        listener();
                                });
    }

    // Subscription that lives as long as this value or until unsubscribed.
    template <typename F> QMetaObject::Connection subscribe(F listener)
    {
        return subscribe(this, std::move(listener));
    }

private:
    T m_value;
};

} // namespace lv::reactive
