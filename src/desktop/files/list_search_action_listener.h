#pragma once

#include "desktop/files/timeout_string_buffer.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace lv {

// Type-ahead over a list widget: every typed character goes to the buffer, which answers whether
// to search for its text or move to the next match. The list takes the focus when shown while
// nothing else holds it. The buffer belongs to the caller, so typed text survives rebuilds.
class ListSearchActionListener : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(const QString &buffer)>;

    ListSearchActionListener(QWidget *list, TimeoutStringBuffer &buffer, Callback onNext,
                             Callback onSearch);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_list;
    TimeoutStringBuffer &m_buffer;
    Callback m_onNext;
    Callback m_onSearch;
};

} // namespace lv
