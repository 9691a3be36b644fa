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
};

} // namespace lv
