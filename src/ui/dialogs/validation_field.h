#pragma once

#include <QString>
#include <QWidget>

namespace lv {

// A code input that knows when its code is complete; a dialog enables its OK button by it.
class ValidationField : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~ValidationField() override;

    virtual QString text() const = 0;
    virtual bool isReady() const = 0;

signals:
    // The trimmed code changed; sent before the code is checked.
    void codeChanged();
    // A change made the code complete and valid.
    void codeCompleted();
};

} // namespace lv
