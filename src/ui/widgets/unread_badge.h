#pragma once

#include "reactive/rx.h"

#include <QIcon>
#include <QWidget>

#include <memory>

namespace lv {

// A red circle with the count in white, following the count; hidden while it is below 1 (no
// count counts as 0).
class UnreadBadge : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb kColour = 0xFFF44336;

    UnreadBadge(std::shared_ptr<reactive::Rx<int>> count, int size = 16, int fontSize = 10,
                QWidget *parent = nullptr);

    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    std::shared_ptr<reactive::Rx<int>> m_count;
    int m_size;
    int m_fontSize;
};

QWidget *unreadMessageCountBuilder(std::shared_ptr<reactive::Rx<int>> count, int size = 16,
                                   int fontSize = 10, QWidget *parent = nullptr);

// The icon (the chat icon when none is given) with a small badge of the count over its top-right
// corner.
QWidget *unreadTopRightBuilder(std::shared_ptr<reactive::Rx<int>> count, QIcon icon = {},
                               QWidget *parent = nullptr);

} // namespace lv
