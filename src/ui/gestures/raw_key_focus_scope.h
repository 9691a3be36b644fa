#pragma once

// Catches every key event over the remote session and hands it to the session's input model.
// Every key is answered as handled, so none reaches an enclosing widget, a shortcut or focus
// navigation (Tab belongs to the peer).

#include <QPointer>
#include <QWidget>

namespace lv {

class InputModel;

class RawKeyFocusScope : public QWidget
{
    Q_OBJECT
public:
    // The scope is the focus node: it takes the keyboard focus when shown.
    RawKeyFocusScope(InputModel *inputModel, QWidget *child, QWidget *parent = nullptr);

    QWidget *focusNode() { return this; }
    QWidget *child() const { return m_child; }

signals:
    // The scope gained (true) or lost (false) the keyboard focus.
    void focusChanged(bool hasFocus);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<InputModel> m_inputModel;
    QPointer<QWidget> m_child;
};

} // namespace lv
