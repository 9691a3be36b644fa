#pragma once

// The content of one tab of the terminal window: one terminal emulator view bound to one
// TerminalModel, on the peer's shared terminal connection. It takes the connection when made and
// lets go of it when it goes, shows "Connecting..." while the shared connection is new, gives the
// keyboard focus to the view when its tab is selected, keeps the rows vertically centred in the
// space it gets, and copies or pastes on the right mouse button.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace lv {

class BlockableOverlay;
class BlockableOverlayState;
class DesktopTabController;
class FFI;
class TerminalModel;
class TerminalView;
class WindowContext;

class TerminalPage : public QWidget
{
    Q_OBJECT
public:
    struct Args
    {
        QString id;
        std::optional<QString> password;
        DesktopTabController *tabController = nullptr;
        std::optional<bool> forceRelay;
        std::optional<bool> isSharedPassword;
        std::optional<QString> connToken;
        int terminalId = 1;
        QString tabKey;
    };

    // The padding that centres whole rows of cellHeight in height (none known: 5 by 2).
    static QMarginsF paddingFor(std::optional<int> cellHeight, double height);

    TerminalPage(WindowContext &context, Args args, QWidget *parent = nullptr);
    ~TerminalPage() override;

    const Args &args() const { return m_args; }
    FFI *ffi() const;
    TerminalModel *terminalModel() const { return m_model.get(); }
    TerminalView *view() const { return m_view; }
    std::optional<int> cellHeight() const { return m_cellHeight; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void afterFirstFrame();
    // Opens the remote terminal once the view has its shown size.
    void openWhenLaidOut();
    void onViewResized(int columns, int rows, int cellWidth, int cellHeight);
    void requestFocus();
    void onTabStateChanged();
    void onSecondaryPressed();
    void updatePadding();
    bool isSelectedTab() const;

    QPointer<WindowContext> m_context;
    Args m_args;
    std::shared_ptr<FFI> m_ffi;
    std::shared_ptr<TerminalModel> m_model;
    QPointer<DesktopTabController> m_tabController;
    TerminalView *m_view = nullptr;
    BlockableOverlay *m_overlay = nullptr;
    std::shared_ptr<BlockableOverlayState> m_overlayState;
    std::optional<int> m_cellHeight;
    bool m_shown = false;
    bool m_openWhenShown = false;
};

} // namespace lv
