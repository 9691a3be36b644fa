#pragma once

// The state of the five peer tabs: which are visible, their order, the current one, and whether
// the Shift key is held (for selecting several peers). Read from interface-side local options
// when made; only the Shift flag changes afterwards.

#include <QList>
#include <QObject>

#include <array>

namespace lv {

class PlatformFFI;
namespace bridge {
class LumivaneImpl;
}

class PeerTabModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTabCount = 5;

    explicit PeerTabModel(PlatformFFI &platform, QObject *parent = nullptr);

    int currentTabIndex() const { return m_currentTabIndex; }
    const std::array<bool, kTabCount> &enabledTabs() const { return m_enabledTabs; }
    const std::array<bool, kTabCount> &visibleTabs() const { return m_visibleTabs; }
    const std::array<int, kTabCount> &tabOrder() const { return m_tabOrder; }
    bool selectingMany() const { return m_selectingMany; }
    bool shiftHeld() const { return m_shiftHeld; }

    std::array<bool, kTabCount> isVisibleEnabled() const;
    QList<int> visibleEnabledOrderedIndexs() const;

    // Listeners hear of it only while several peers are being selected.
    void setShiftDown(bool down);

signals:
    void changed();

private:
    void readOptions(bridge::LumivaneImpl &core);
    void trySetCurrentTabToFirstVisibleEnabled();

    int m_currentTabIndex = 0;
    std::array<bool, kTabCount> m_enabledTabs{};
    std::array<bool, kTabCount> m_visibleTabs{true, true, true, true, true};
    std::array<int, kTabCount> m_tabOrder{0, 1, 2, 3, 4};
    bool m_selectingMany = false;
    bool m_shiftHeld = false;
};

} // namespace lv
