/*
 * Filters the list's events: a printable key press goes to the caller's buffer, whose answer picks
 * the search or the next-match callback, and the press is then consumed.
 */
#include "desktop/files/list_search_action_listener.h"

#include <QApplication>
#include <QKeyEvent>

namespace lv {

ListSearchActionListener::ListSearchActionListener(QWidget *list, TimeoutStringBuffer &buffer,
                                                   Callback onNext, Callback onSearch)
    : QObject(list)
    , m_list(list)
    , m_buffer(buffer)
    , m_onNext(std::move(onNext))
    , m_onSearch(std::move(onSearch))
{
    // With NoFocus neither Tab nor a click could bring the keys here.
    if (list->focusPolicy() == Qt::NoFocus)
        list->setFocusPolicy(Qt::StrongFocus);
    list->installEventFilter(this);
    // A list that is already visible has had its Show event, so the focus is taken here.
    if (list->isVisible() && !QApplication::focusWidget())
        list->setFocus(Qt::OtherFocusReason);
}

bool ListSearchActionListener::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_list)
        return false;
    if (event->type() == QEvent::Show && !QApplication::focusWidget()) {
        m_list->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const QString text = static_cast<QKeyEvent *>(event)->text();
    // Only keys that type a character (presses and repeats); controls like Enter or Tab do not.
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    const ListSearchAction action = m_buffer.input(text.at(0));
    const QString word = m_buffer.buffer();
    if (action == ListSearchAction::next) {
        if (m_onNext)
            m_onNext(word);
    } else if (m_onSearch) {
        m_onSearch(word);
    }
    // Consumed even without a callback, so the list's own keyboard search does not run as well.
    return true;
}

} // namespace lv
