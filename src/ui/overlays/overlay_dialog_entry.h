#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace lv {

// Runs a change of a dialog's own state and then builds the dialog's component again.
using DialogSetState = std::function<void(const std::function<void()> &change)>;

// One dialog on an overlay: a mask over the whole overlay host with the dialog's component
// centred on it. It follows the host's size, swallows the pointer so nothing underneath reacts,
// and reports the clicks that land on the mask itself and the platform's back action.
class OverlayDialogEntry : public QWidget
{
    Q_OBJECT
public:
    // Builds the dialog's component; its parent becomes the entry.
    using Build = std::function<QWidget *(const DialogSetState &setState, QWidget *context)>;

    // Space kept free around the component, so that a dialog never touches the window's edges.
    static constexpr int kHorizontalInset = 40;
    static constexpr int kVerticalInset = 24;

    OverlayDialogEntry(QWidget *host, QString tag, Build build);
    ~OverlayDialogEntry() override;

    const QString &tag() const { return m_tag; }
    QWidget *content() const { return m_content; }
    // The mask colour for the theme the entry is drawn with.
    QColor maskColor() const;

    // Called when a press and release both land on the mask outside the component.
    std::function<void()> onMaskClick;
    // Called when the platform's back action reaches this entry; answers whether it was consumed.
    std::function<bool()> onBack;

    // Builds the component again, replacing the current one.
    void rebuild();

    // Whether upper lies above lower on screen: in one window, drawn later in the stacking of
    // the widgets that hold them (a window's own entry over the entries of the pages within it).
    static bool liesAbove(const OverlayDialogEntry *upper, const OverlayDialogEntry *lower);
    // Whether a dialog on screen in widget's window lies above widget: widget must not take the
    // keys from it. widget is then kept as where the keys go once nothing lies above it, unless
    // something else takes them meanwhile. Within an entry, that entry keeps widget (unless it
    // keeps something within widget already); beneath the dialogs (a page's chat or remote view),
    // the dialogs over widget give it the keys when they go, as to what had them before.
    static bool keysHeldAbove(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void placeContent();
    bool isOnMask(const QPointF &pos) const;
    void giveFocusBack();
    // Keeps focus as what gets the keys back, unless it is within the entry, another window or
    // an entry that lies above this one.
    void rememberFocusBefore(QWidget *focus);
    // Gives the keys to what had them last within the entry, else to the entry itself.
    void takeKeys();
    // The uppermost entry on screen in this entry's window, this one left out; nullptr if none.
    OverlayDialogEntry *uppermostOther() const;
    // Whether entry lies above widget: an entry, or a widget within no entry, which an entry
    // lies above when its host holds widget and it is drawn over it.
    static bool liesOver(const OverlayDialogEntry *entry, const QWidget *widget);
    // The lowest entry on screen that lies above widget; nullptr if none.
    static OverlayDialogEntry *lowestAbove(const QWidget *widget);
    // Whether upper is drawn over lower in their window (liesAbove for any two widgets).
    static bool drawnOver(const QWidget *upper, const QWidget *lower);
    // The entry widget is in, if any.
    static OverlayDialogEntry *entryHolding(const QWidget *widget);

    QString m_tag;
    Build m_build;
    QPointer<QWidget> m_content;
    bool m_pressOnMask = false;
    // What had the keys before the dialog took them: it gets them back when the dialog goes.
    QPointer<QWidget> m_focusBefore;
    // What within the entry had the keys last, or asked for them while an entry lay above this
    // one: it gets them when the entries above go.
    QPointer<QWidget> m_keysWithin;
};

} // namespace lv
