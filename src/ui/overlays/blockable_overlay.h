#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace lv {

class BlockableOverlayState;

// A session page's overlay host: the page content at the bottom, above it the middle mask, above
// both the inserted entries (dialogs, the chat window, floating bars), newest on top. While the
// state's middle-blocked flag is set the mask takes every press over the page (nothing reaches
// the page) and calls the state's callback; otherwise it lets every press through. One exception:
// when the callback frees the page, a press over a part of the page marked with
// kTakesFreeingPressProperty (the session toolbar) goes on to it with the rest of its click, so
// that the first click on a toolbar button after typing in the chat acts.
class BlockableOverlay : public QWidget
{
    Q_OBJECT
public:
    BlockableOverlay(QWidget *content, std::shared_ptr<BlockableOverlayState> state,
                     QWidget *parent = nullptr);
    ~BlockableOverlay() override;

    QWidget *content() const { return m_content; }
    QWidget *mask() const { return m_mask; }
    const std::shared_ptr<BlockableOverlayState> &overlayState() const { return m_state; }

    // Inserts entry above everything shown so far. A filling entry always covers the whole
    // overlay (dialog masks); others keep the geometry they set themselves (floating frames).
    void insertEntry(QWidget *entry, bool fill = false);
    static constexpr const char *kFillProperty = "lvOverlayFill";
    // Set (true) on a part of the page that takes the press that frees the page.
    static constexpr const char *kTakesFreeingPressProperty = "lvOverlayTakesFreeingPress";

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyBlocked(bool blocked);

    QPointer<QWidget> m_content;
    QWidget *m_mask = nullptr;
    std::shared_ptr<BlockableOverlayState> m_state;
};

} // namespace lv
