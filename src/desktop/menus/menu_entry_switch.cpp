/*
 * Connects a check-box entry to an option reached through asynchronous getter and setter calls.
 * The constructor starts a first read, and m_curOption stays false until it answers. Later writes
 * go through setOption, which stores what the getter reports and not the value it was asked to
 * write.
 */
#include "desktop/menus/menu_entry_switch.h"

#include <QPointer>

namespace lv {

MenuEntrySwitch::MenuEntrySwitch(Getter getter, Setter setter, QString text, QMargins padding,
                                 bool dismissOnClicked, std::function<void()> dismissCallback,
                                 EnabledFlag enabled)
    : MenuEntrySwitchBase(SwitchType::scheckbox, std::move(text), padding, dismissOnClicked,
                          std::move(dismissCallback), std::move(enabled))
    , m_getter(std::move(getter))
    , m_setter(std::move(setter))
{
    reactive::spawn(readOption(), "menu switch read");
}

MenuEntrySwitch::~MenuEntrySwitch() = default;

QCoro::Task<void> MenuEntrySwitch::readOption()
{
    if (!m_getter)
        co_return;
    QPointer<MenuEntrySwitch> self(this);
    // The local copy keeps the callable and its captures alive while its coroutine is suspended,
    // even if the entry is destroyed.
    const Getter getter = m_getter;
    const bool value = co_await getter();
    if (self)
        self->m_curOption.set(value);
}

QCoro::Task<void> MenuEntrySwitch::setOption(std::optional<bool> value)
{
    if (!value)
        co_return;
    QPointer<MenuEntrySwitch> self(this);
    // Copies: the entry may go while the owner answers.
    const Setter setter = m_setter;
    const Getter getter = m_getter;
    if (setter)
        co_await setter(*value);
    // With the entry gone there is nothing to update, so the second read is skipped; the write has
    // already finished.
    if (!self || !getter)
        co_return;
    const bool now = co_await getter();
    if (self)
        self->m_curOption.set(now);
}

} // namespace lv
