/*
 * Restores the peer tabs' visibility, order and current index from stored options, then makes sure
 * that the current index is one of the shown tabs if there are any. Each option is checked on its
 * own and falls back to its default when it does not fit, so one bad value does not spoil the
 * others. The rest of the code relies on the order being a permutation of the tab indices.
 */
#include "models/peers/peer_tab_model.h"

#include "context/json_fields.h"
#include "context/native_model.h"
#include "generated_bridge.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <algorithm>

namespace lv {

Q_LOGGING_CATEGORY(lcPeerTab, "lumivane.peertab")

namespace {

const QString kPeerTabVisible = QStringLiteral("peer-tab-visible");
const QString kPeerTabOrder = QStringLiteral("peer-tab-order");
const QString kPeerTabIndex = QStringLiteral("peer-tab-index");

} // namespace

PeerTabModel::PeerTabModel(PlatformFFI &platform, QObject *parent)
    : QObject(parent)
{
    try {
        // The options are applied one after another, so those read before an exception keep their
        // effect.
        readOptions(platform.ffiBind());
    } catch (const std::exception &e) {
        // Without the core's options the tabs keep their defaults.
        qCWarning(lcPeerTab) << "reading the peer tab options failed:" << e.what();
    }
    // Must follow the reading, as it depends on the visibility, the order and the index together.
    trySetCurrentTabToFirstVisibleEnabled();
}

void PeerTabModel::readOptions(bridge::LumivaneImpl &core)
{
    const QString visible = core.getLocalVellumOption(kPeerTabVisible);
    if (!visible.isEmpty()) {
        QString why;
        const std::optional<QJsonArray> list = arrayFromText(visible, &why);
        if (!list) {
            // A list that parses but does not have one element per tab is ignored without a log
            // line.
            qCDebug(lcPeerTab).noquote() << "failed to get peer tab visible list:" + why;
        } else if (list->size() == kTabCount) {
            // An element that is not a boolean leaves its own tab at the default: [true, false, 1,
            // true, true] hides tab 1 and leaves tab 2 visible.
            for (int i = 0; i < kTabCount; ++i)
                if (list->at(i).isBool())
                    m_visibleTabs[size_t(i)] = list->at(i).toBool();
        }
    }
    const QString order = core.getLocalVellumOption(kPeerTabOrder);
    if (!order.isEmpty()) {
        QString why;
        const std::optional<QJsonArray> list = arrayFromText(order, &why);
        if (!list) {
            qCDebug(lcPeerTab).noquote() << "failed to get peer tab order list: " + why;
        } else if (list->size() == kTabCount) {
            std::array<int, kTabCount> indices{};
            bool allIntegers = true;
            for (int i = 0; i < kTabCount; ++i) {
                const std::optional<int> index = exactInteger<int>(list->at(i));
                allIntegers = allIntegers && index.has_value();
                // The -1 only fills the slot; one failed element clears allIntegers and the whole
                // order is refused.
                indices[size_t(i)] = index.value_or(-1);
            }
            if (!allIntegers) {
                qCDebug(lcPeerTab).noquote()
                    << "failed to get peer tab order list: an element is not an integer";
            } else {
                // Sorting a copy shows whether each index occurs exactly once. [4, 0, 1, 2, 3]
                // sorts to 0 to 4 and is taken; [0, 0, 1, 2, 3] does not and is refused. This also
                // keeps the indices in range for the array access in
                // visibleEnabledOrderedIndexs().
                std::array<int, kTabCount> sorted = indices;
                std::sort(sorted.begin(), sorted.end());
                if (sorted == std::array<int, kTabCount>{0, 1, 2, 3, 4})
                    m_tabOrder = indices;
            }
        }
    }
    bool parsed = false;
    const int index = core.getLocalVellumOption(kPeerTabIndex).toInt(&parsed);
    // Text that is not a number, or a number outside 0 to 4, selects tab 0.
    m_currentTabIndex = parsed && index >= 0 && index < kTabCount ? index : 0;
}

std::array<bool, PeerTabModel::kTabCount> PeerTabModel::isVisibleEnabled() const
{
    std::array<bool, kTabCount> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = m_visibleTabs[i] && m_enabledTabs[i];
    return out;
}

QList<int> PeerTabModel::visibleEnabledOrderedIndexs() const
{
    const std::array<bool, kTabCount> shown = isVisibleEnabled();
    QList<int> out;
    // Walks the order, not the indices: with the order 2, 0, 1, 3, 4 and only tabs 0 and 2 shown,
    // the result is 2, 0.
    for (int index : m_tabOrder)
        if (shown[size_t(index)])
            out.append(index);
    return out;
}

void PeerTabModel::setShiftDown(bool down)
{
    if (down == m_shiftHeld)
        return;
    m_shiftHeld = down;
    if (m_selectingMany)
        emit changed();
}

void PeerTabModel::trySetCurrentTabToFirstVisibleEnabled()
{
    const QList<int> shown = visibleEnabledOrderedIndexs();
    // The replacement is the first tab in the stored order, not the lowest index. When no tab is
    // shown the index stays as it was.
    if (!shown.contains(m_currentTabIndex) && !shown.isEmpty())
        m_currentTabIndex = shown.first();
}

} // namespace lv
