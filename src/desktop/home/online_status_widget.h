#pragma once

#include "reactive/coro_task.h"
#include "reactive/rx.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace lv {

class WindowContext;

// The home page's status line: whether the local service is stopped, and otherwise the state of
// its connection to the server, polled from the core once a second.
class OnlineStatusWidget : public QWidget
{
    Q_OBJECT
public:
    // The registry tag of the "stop-service" flag the home page keeps while it lives and this line
    // follows.
    static constexpr const char *kStopServiceTag = "stop-service";

    // Throws reactive::RegistryLookupError when the window has no "stop-service" flag.
    // onSvcStatusChanged runs at every rebuild of the line.
    OnlineStatusWidget(WindowContext &context, std::function<void()> onSvcStatusChanged,
                       QWidget *parent = nullptr);
    ~OnlineStatusWidget() override;

    QLabel *chip() const { return m_chip; }
    QLabel *text() const { return m_text; }
    QPushButton *startButton() const { return m_startButton; }

    // One poll of the core's connection state.
    QCoro::Task<void> updateStatus();

private:
    void rebuild();
    QCoro::Task<void> startServiceAgain();

    WindowContext &m_context;
    std::function<void()> m_onSvcStatusChanged;
    std::shared_ptr<reactive::Rx<bool>> m_stopService;
    QTimer *m_statusTimer = nullptr;
    QLabel *m_chip = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_startButton = nullptr;
};

} // namespace lv
