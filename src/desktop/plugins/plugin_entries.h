#pragma once

// The home page's entries that native code of the plug-ins registered: one row per entry, in
// the order of registration, the column hidden while there is none.

#include <QPointer>
#include <QWidget>

class QLabel;

namespace lv {

class PluginUiManager;

// A row 25 high: the title, taking the width left, and a chevron pointing right. It answers a
// press with its ink; the native callback the request carried is never called.
class PluginEntryRow : public QWidget
{
    Q_OBJECT
public:
    PluginEntryRow(const QString &title, QWidget *parent = nullptr);

    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_title;
    bool m_hovered = false;
    bool m_pressed = false;
};

class PluginEntryColumn : public QWidget
{
    Q_OBJECT
public:
    explicit PluginEntryColumn(PluginUiManager &manager, QWidget *parent = nullptr);

private:
    void rebuild();

    QPointer<PluginUiManager> m_manager;
    QWidget *m_content = nullptr;
};

} // namespace lv
