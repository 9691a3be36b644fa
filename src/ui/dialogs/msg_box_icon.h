#pragma once

#include <QColor>
#include <QWidget>

namespace lv {

// The icons a message box can carry.
enum class MsgBoxIconKind { none, cancel, hourglassTop, checkCircle, adminPanelSettings, info };

// A message box's icon drawn as a vector shape in one colour, 50 pixels large.
class MsgBoxIcon : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSize = 50;

    MsgBoxIcon(MsgBoxIconKind kind, QColor color, QWidget *parent = nullptr);

    MsgBoxIconKind kind() const { return m_kind; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MsgBoxIconKind m_kind;
    QColor m_color;
};

} // namespace lv
